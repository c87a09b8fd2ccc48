#include "WebsiteInfo.h"

#include <QUrl>

namespace quillmark {

namespace {

// Strict parsing: text a URL parser would refuse (spaces, stray characters) is not a URL here either.
std::optional<QUrl> parseUrl(const QString& text) {
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

std::optional<QString> hostOf(const QUrl& url) {
    const QString host = url.host();
    if (host.isEmpty())
        return std::nullopt;
    return host;
}

} // namespace

WebsiteInfo::WebsiteInfo(std::optional<QString> url_, std::optional<QString> pageTitle_, std::optional<QString> domain_,
                         bool isSearchField_)
    : url(std::move(url_)), pageTitle(std::move(pageTitle_)), domain(std::move(domain_)),
      isSearchField(isSearchField_) {}

std::optional<QString> WebsiteInfo::host() const {
    if (url)
        if (const auto parsed = parseUrl(*url))
            return hostOf(*parsed);
    return domain;
}

std::optional<QString> extractDomain(const QString& address) {
    const auto parsed = parseUrl(address);
    if (!parsed)
        return std::nullopt;
    auto host = hostOf(*parsed);
    if (host && host->startsWith(QLatin1String("www.")))
        host = host->mid(4);
    return host;
}

} // namespace quillmark
