#include "ui/shell/ExpansionReadiness.h"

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
QString readinessDetail(ExpansionReadiness readiness, bool accessibilityBusSwitchedOn) {
    QString detail;
    switch (readiness) {
    case ExpansionReadiness::checking:
        detail = tr("Checking permissions and starting the keyboard listener.");
        break;
    case ExpansionReadiness::accessibilityRequired:
        detail = tr("Turn on assistive technologies in your desktop's Settings → Accessibility, or let Quillmark "
                    "switch the accessibility bus on.");
        break;
    case ExpansionReadiness::paused:
        detail = tr("Enable text expansion to use your shortcuts. Your snippets are still available to edit.");
        break;
    case ExpansionReadiness::secureInput:
        detail = tr("The system is protecting keyboard input. Leave the password field or close the prompt that "
                    "holds the keyboard. Quillmark will resume automatically.");
        break;
    case ExpansionReadiness::monitorUnavailable:
        detail = tr("Accessibility is on, but the keyboard listener is not running. Retry, or check that the X "
                    "server offers the RECORD and XTEST extensions.");
        break;
    case ExpansionReadiness::ready:
        detail = tr("Accessibility is allowed and the keyboard listener is running.");
        break;
    }
    // Applications load their accessibility bridge only when they start while the bus is on.
    if (accessibilityBusSwitchedOn)
        detail += QLatin1Char(' ') +
                  tr("The accessibility bus was off and Quillmark switched it on: applications that were already "
                     "running must be restarted before Quillmark can find their text caret.");
    return detail;
}

} // namespace quillmark
