#include "expansion/ExpansionReadiness.h"

#include <QCoreApplication>

namespace quillmark {

namespace {
QString tr(const char* text) { return QCoreApplication::translate("ExpansionReadiness", text); }
} // namespace

QString readinessTitle(ExpansionReadiness readiness) {
    switch (readiness) {
    case ExpansionReadiness::checking:
        return tr("Checking text expansion…");
    case ExpansionReadiness::accessibilityRequired:
        return tr("Text expansion needs Accessibility permission");
    case ExpansionReadiness::paused:
        return tr("Text expansion is turned off");
    case ExpansionReadiness::secureInput:
        return tr("Secure Input is blocking text expansion");
    case ExpansionReadiness::monitorUnavailable:
        return tr("Text expansion could not start");
    case ExpansionReadiness::ready:
        return tr("Text expansion is ready");
    }
    return {};
}

// The details name the Linux places a user can act on: the desktop's accessibility setting (which Quillmark
// can also switch on itself), the prompt that holds the keyboard, and the X extensions the listener needs.
QString readinessDetail(ExpansionReadiness readiness) {
    switch (readiness) {
    case ExpansionReadiness::checking:
        return tr("Checking permissions and starting the keyboard listener.");
    case ExpansionReadiness::accessibilityRequired:
        return tr("Turn on assistive technologies in your desktop's Settings → Accessibility, or let Quillmark "
                  "switch the accessibility bus on.");
    case ExpansionReadiness::paused:
        return tr("Enable text expansion to use your shortcuts. Your snippets are still available to edit.");
    case ExpansionReadiness::secureInput:
        return tr("The system is protecting keyboard input. Leave the password field or close the prompt that "
                  "holds the keyboard. Quillmark will resume automatically.");
    case ExpansionReadiness::monitorUnavailable:
        return tr("Accessibility is on, but the keyboard listener is not running. Retry, or check that the X "
                  "server offers the RECORD and XTEST extensions.");
    case ExpansionReadiness::ready:
        return tr("Accessibility is allowed and the keyboard listener is running.");
    }
    return {};
}

} // namespace quillmark
