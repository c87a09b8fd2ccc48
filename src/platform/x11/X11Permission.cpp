#include "platform/x11/X11Permission.h"

#include "platform/x11/AtspiAccessibility.h"
#include "platform/x11/X11Session.h"

#include <QProcess>
#include <QStandardPaths>

#include <xcb/record.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace quillmark {

X11Permission::X11Permission(std::shared_ptr<X11Session> session, std::function<bool()> accessibilityReachable,
                             std::function<void()> openSettings)
    : session_(std::move(session)), accessibilityReachable_(std::move(accessibilityReachable)),
      openSettings_(std::move(openSettings)) {
    // Asked once here, at launch, so that a trust check only reads the answer.
    displayHasExtensions();
}

bool X11Permission::displayHasExtensions() {
    if (extensionsPresent_)
        return *extensionsPresent_;
    xcb_connection_t* connection = xcb_connect(session_->displayNameOrNull(), nullptr);
    if (!xcb_connection_has_error(connection)) {
        const xcb_query_extension_reply_t* record = xcb_get_extension_data(connection, &xcb_record_id);
        const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(connection, &xcb_test_id);
        extensionsPresent_ = record && record->present && xtest && xtest->present;
    }
    xcb_disconnect(connection);
    return extensionsPresent_.value_or(false);
}

bool X11Permission::isProcessTrusted() {
    return displayHasExtensions();
}

bool X11Permission::accessibilityReachable() const {
    return !accessibilityReachable_ || accessibilityReachable_();
}

void X11Permission::prompt() {
    switchOnAccessibilityBus();
}

void X11Permission::openAccessibilitySettings() {
    if (openSettings_) {
        openSettings_();
        return;
    }
    // GNOME's panel is the one desktop settings program whose accessibility page can be named; elsewhere
    // the accessibility bus is switched on, as the prompt does.
    const QString gnome = QStandardPaths::findExecutable(QStringLiteral("gnome-control-center"));
    if (!gnome.isEmpty() && QProcess::startDetached(gnome, {QStringLiteral("universal-access")}))
        return;
    switchOnAccessibilityBus();
}

} // namespace quillmark
