#pragma once

#include <QString>

#include <optional>

namespace quillmark {

// A page shown by a browser in front.
struct WebsiteInfo {
    std::optional<QString> url;       // the address text found in the front window, as shown
    std::optional<QString> pageTitle; // the focused window's title
    std::optional<QString> domain;    // the host of `url` without a leading "www."
    bool isSearchField = false;       // whether the focused element is a search field

    WebsiteInfo(std::optional<QString> url, std::optional<QString> pageTitle, std::optional<QString> domain,
                bool isSearchField);

    // The host of `url` when it parses as a URL (absent when that URL has no host); otherwise `domain`.
    std::optional<QString> host() const;

    bool operator==(const WebsiteInfo&) const = default;
};

// The host of the address with a leading "www." (lower case, exactly) dropped; none when the text does not
// parse as a URL or has no host.
std::optional<QString> extractDomain(const QString& address);

} // namespace quillmark
