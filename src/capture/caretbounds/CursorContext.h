#pragma once

#include "Browser.h"
#include "ContentContext.h"
#include "CursorBoundsError.h"
#include "WindowInfo.h"
#include "platform/Accessibility.h"

#include <QSet>
#include <QString>

#include <optional>

namespace quillmark {

class Workspace;

// What the user is typing into: the application in front, its focused window and element, and the page
// when that application is an enabled browser.
//
// `browsers` has no lock: a caller that changes it while another thread reads it serialises the two itself.
class CursorContext {
public:
    // How deep below the front window the address field is looked for.
    static constexpr int urlSearchMaxDepth = 12;

    CursorContext(Accessibility& accessibility, const Workspace& workspace, QSet<Browser> browsers = defaultBrowsers());
    virtual ~CursorContext() = default;

    const QSet<Browser>& browsers() const { return browsers_; }
    QSet<Browser>& browsers() { return browsers_; }
    void setBrowsers(QSet<Browser> browsers) { browsers_ = std::move(browsers); }

    // Throws CursorBoundsError: accessibilityPermissionDenied, noFocusedElement.
    virtual WindowInfo getWindowInfo();
    // The content of getWindowInfo.
    virtual std::optional<ContentContext> getContentContext();
    // Whether `browsers` holds an enabled record with exactly this bundle identifier.
    virtual bool isEnabledBrowser(const QString& bundleIdentifier) const;
    // The value of the first address field in the element or its descendants, `depth` levels down, no deeper
    // than `maxDepth`.
    virtual std::optional<QString> findURLText(const AccessibilityElement& element, int depth, int maxDepth);

private:
    Accessibility& accessibility_;
    const Workspace& workspace_;
    QSet<Browser> browsers_;
};

// The address shown in the application's first window (searched to urlSearchMaxDepth levels).
std::optional<QString> frontWindowURL(Accessibility& accessibility, const AccessibilityElement& application);

// The address-field search itself; reads nothing but the accessibility tree.
std::optional<QString> findURLText(Accessibility& accessibility, const AccessibilityElement& element, int depth,
                                   int maxDepth);

} // namespace quillmark
