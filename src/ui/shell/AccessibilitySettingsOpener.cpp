#include "ui/shell/AccessibilitySettingsOpener.h"

#include <QProcess>
#include <QStandardPaths>

namespace quillmark {

namespace {

struct DesktopSettings {
    const char* desktop; // as XDG_CURRENT_DESKTOP names it, compared case-insensitively
    const char* program;
    QStringList arguments;
};

const QList<DesktopSettings>& knownSettings() {
    static const QList<DesktopSettings> settings = {
        {"GNOME", "gnome-control-center", {QStringLiteral("universal-access")}},
        {"Unity", "gnome-control-center", {QStringLiteral("universal-access")}},
        {"KDE", "systemsettings", {QStringLiteral("kcm_access")}},
        {"XFCE", "xfce4-accessibility-settings", {}},
        {"MATE", "mate-at-properties", {}},
        {"Cinnamon", "cinnamon-settings", {QStringLiteral("universal-access")}},
        {"LXQt", "lxqt-config-accessibility", {}},
    };
    return settings;
}

} // namespace

AccessibilitySettingsOpener::AccessibilitySettingsOpener(std::function<void()> switchOnAccessibilityBus,
                                                         FindExecutable findExecutable, Launch launch)
    : switchOnAccessibilityBus_(std::move(switchOnAccessibilityBus)), findExecutable_(std::move(findExecutable)),
      launch_(std::move(launch)) {
    if (!findExecutable_)
        findExecutable_ = [](const QString& name) { return QStandardPaths::findExecutable(name); };
    if (!launch_) {
        // A fixed program with fixed arguments, no shell in between.
        launch_ = [](const SettingsCommand& command) {
            return QProcess::startDetached(command.program, command.arguments);
        };
    }
}

std::optional<SettingsCommand> AccessibilitySettingsOpener::commandFor(const QString& currentDesktops,
                                                                       const FindExecutable& findExecutable) {
    const QStringList desktops = currentDesktops.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& desktop : desktops) {
        for (const DesktopSettings& known : knownSettings()) {
            if (desktop.trimmed().compare(QLatin1String(known.desktop), Qt::CaseInsensitive) != 0)
                continue;
            const QString path = findExecutable(QString::fromLatin1(known.program));
            if (!path.isEmpty())
                return SettingsCommand{path, known.arguments};
        }
    }
    return std::nullopt;
}

void AccessibilitySettingsOpener::open(const QString& currentDesktops) {
    if (const auto command = commandFor(currentDesktops, findExecutable_)) {
        if (launch_(*command))
            return;
    }
    if (switchOnAccessibilityBus_)
        switchOnAccessibilityBus_();
}

} // namespace quillmark
