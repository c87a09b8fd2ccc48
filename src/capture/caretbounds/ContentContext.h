#pragma once

#include "WebsiteInfo.h"

namespace quillmark {

// What the user is typing into, beyond the application: for now only a browser page.
class ContentContext {
public:
    enum class Case { website };

    static ContentContext website(WebsiteInfo info) { return ContentContext(std::move(info)); }

    Case kind() const { return Case::website; }
    const WebsiteInfo& websiteInfo() const { return website_; }

    bool operator==(const ContentContext&) const = default;

private:
    explicit ContentContext(WebsiteInfo info) : website_(std::move(info)) {}

    WebsiteInfo website_;
};

} // namespace quillmark
