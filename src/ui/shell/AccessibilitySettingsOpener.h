#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quillmark {

// A desktop's own accessibility settings: a program and its fixed arguments.
struct SettingsCommand {
    QString program;
    QStringList arguments;
    friend bool operator==(const SettingsCommand&, const SettingsCommand&) = default;
};

// "Open Accessibility Settings" on Linux: the desktop's accessibility settings where we know them, otherwise
// the same step the permission prompt takes, switching the accessibility bus on.
class AccessibilitySettingsOpener {
public:
    // Finds a program on PATH (empty when there is none).
    using FindExecutable = std::function<QString(const QString& name)>;
    // Starts a program detached; true when it started.
    using Launch = std::function<bool(const SettingsCommand& command)>;

    // `switchOnAccessibilityBus` is the fallback (the application hands in the platform's).
    explicit AccessibilitySettingsOpener(std::function<void()> switchOnAccessibilityBus,
                                         FindExecutable findExecutable = {}, Launch launch = {});

    // The settings program for the desktops named in XDG_CURRENT_DESKTOP (colon-separated), if one is
    // installed. Pure apart from `findExecutable`.
    static std::optional<SettingsCommand> commandFor(const QString& currentDesktops,
                                                     const FindExecutable& findExecutable);

    // Opens the settings, or switches the bus on when no settings program is known or it fails to start.
    void open(const QString& currentDesktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP"));

private:
    std::function<void()> switchOnAccessibilityBus_;
    FindExecutable findExecutable_;
    Launch launch_;
};

} // namespace quillmark
