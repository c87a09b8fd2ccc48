#pragma once

#include <QLocale>
#include <QString>

#include <functional>

namespace quillmark {

class UserDefaults;

// What the shell's widgets need from the application around them. The application fills it once.
struct ShellEnvironment {
    // Where "settings.selectedTab" is written; null: nothing is written.
    UserDefaults* defaults = nullptr;
    // Opens (or brings forward) the settings window on the tab stored in "settings.selectedTab".
    std::function<void()> showSettingsWindow;
    // Ends the application; QCoreApplication::quit when unset.
    std::function<void()> quit;
    // Chooses the language of the policy message ("ko": Korean).
    QLocale locale;
    // Ends the notice's texts that ask the user to get in touch; this build's address when empty.
    QString supportAddress;
};

} // namespace quillmark
