#include "CursorContext.h"

#include "CursorBounds.h"
#include "platform/Workspace.h"
#include "support/Text.h"

namespace quillmark {

using cursorbounds::copyStringAttribute;

namespace {

AccessibilityElement elementAttribute(Accessibility& accessibility, const AccessibilityElement& element,
                                      const QString& attribute) {
    return accessibility.copyAttributeValue(element, attribute).toElement().value_or(AccessibilityElement());
}

bool looksLikeAddressLabel(const QString& label) {
    const QString lower = text::lowerDefault(label);
    return lower.contains(QLatin1String("address")) || lower.contains(QLatin1String("url")) ||
           lower.contains(QLatin1String("search box"));
}

} // namespace

std::optional<QString> findURLText(Accessibility& accessibility, const AccessibilityElement& element, int depth,
                                   int maxDepth) {
    if (depth > maxDepth || element.isNull())
        return std::nullopt;

    if (const auto role = copyStringAttribute(accessibility, element, ax::role)) {
        auto label = copyStringAttribute(accessibility, element, ax::title);
        if (!label)
            label = copyStringAttribute(accessibility, element, ax::description);
        if (!label)
            label = copyStringAttribute(accessibility, element, ax::label);
        const auto value = copyStringAttribute(accessibility, element, ax::value);
        if (value && (*role == ax::roleTextField || *role == ax::roleComboBox)) {
            const bool isAddressField = label && looksLikeAddressLabel(*label);
            if (value->startsWith(QLatin1String("http://")) || value->startsWith(QLatin1String("https://")))
                return value;
            if (isAddressField)
                return value;
            if (value->contains(QLatin1Char('.')) && text::graphemeCount(*value) >= 4)
                return value;
        }
    }

    const auto children = accessibility.copyAttributeValue(element, ax::children).toElements();
    if (!children)
        return std::nullopt;
    for (const AccessibilityElement& child : *children)
        if (auto found = findURLText(accessibility, child, depth + 1, maxDepth))
            return found;
    return std::nullopt;
}

std::optional<QString> frontWindowURL(Accessibility& accessibility, const AccessibilityElement& application) {
    const auto windows = accessibility.copyAttributeValue(application, ax::windows).toArray();
    if (!windows || windows->empty())
        return std::nullopt;
    const auto first = windows->front().toElement();
    if (!first)
        return std::nullopt;
    return findURLText(accessibility, *first, 0, CursorContext::urlSearchMaxDepth);
}

CursorContext::CursorContext(Accessibility& accessibility, const Workspace& workspace, QSet<Browser> browsers)
    : accessibility_(accessibility), workspace_(workspace), browsers_(std::move(browsers)) {}

WindowInfo CursorContext::getWindowInfo() {
    if (!accessibility_.isProcessTrusted())
        throw CursorBoundsError::accessibilityPermissionDenied();
    const AccessibilityElement application =
        elementAttribute(accessibility_, accessibility_.systemWideElement(), ax::focusedApplication);
    if (application.isNull())
        throw CursorBoundsError::noFocusedElement();

    const auto appName = copyStringAttribute(accessibility_, application, ax::title);

    auto bundleIdentifier = copyStringAttribute(accessibility_, application, ax::bundleIdentifier);
    const auto processID = accessibility_.processIdentifier(application);
    if (!bundleIdentifier && processID) {
        if (const auto running = workspace_.runningApplication(*processID);
            running && !running->bundleIdentifier.isEmpty())
            bundleIdentifier = running->bundleIdentifier;
    }

    std::optional<QString> windowTitle;
    if (const auto window = elementAttribute(accessibility_, application, ax::focusedWindow); !window.isNull())
        windowTitle = copyStringAttribute(accessibility_, window, ax::title);

    std::optional<QString> elementRole;
    if (const auto focused = elementAttribute(accessibility_, application, ax::focusedUIElement); !focused.isNull())
        elementRole = copyStringAttribute(accessibility_, focused, ax::role);

    std::optional<ContentContext> content;
    if (bundleIdentifier && windowTitle && isEnabledBrowser(*bundleIdentifier)) {
        const bool isSearchField = elementRole == ax::roleSearchField;
        if (const auto url = frontWindowURL(accessibility_, application)) {
            const auto domain = url->isEmpty() ? std::nullopt : extractDomain(*url);
            content = ContentContext::website(WebsiteInfo(url, windowTitle, domain, isSearchField));
        } else if (!windowTitle->isEmpty() || isSearchField) {
            content = ContentContext::website(WebsiteInfo(std::nullopt, windowTitle, std::nullopt, isSearchField));
        }
    }

    return WindowInfo(appName, bundleIdentifier, processID, windowTitle, elementRole, content);
}

std::optional<ContentContext> CursorContext::getContentContext() {
    return getWindowInfo().content;
}

bool CursorContext::isEnabledBrowser(const QString& bundleIdentifier) const {
    for (const Browser& browser : browsers_)
        if (browser.bundleID == bundleIdentifier && browser.isEnabled)
            return true;
    return false;
}

std::optional<QString> CursorContext::findURLText(const AccessibilityElement& element, int depth, int maxDepth) {
    return quillmark::findURLText(accessibility_, element, depth, maxDepth);
}

} // namespace quillmark
