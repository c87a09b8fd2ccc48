#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace quillmark {

// The windows that other parts of the program fill: the library view and onboarding shown in the main
// window, the settings window and the statistics window. Main thread.
class WindowHost {
public:
    virtual ~WindowHost() = default;

    // A new view for the main window; the window takes ownership.
    virtual QWidget* makeLibraryView() = 0;
    // `onComplete` is called when the user finishes the last step.
    virtual QWidget* makeOnboardingView(std::function<void()> onComplete) = 0;
    // Brings the settings window forward (building it on first use).
    virtual void showSettingsWindow() = 0;
    // Brings the one statistics window forward (building it on first use).
    virtual void showStatisticsWindow() = 0;
};

// The inline search panel as the shell uses it. Main thread.
struct Snippet;

class InlineSearch {
public:
    using SelectionHandler = std::function<void(const Snippet& snippet)>;
    virtual ~InlineSearch() = default;
    virtual void show() = 0;
    virtual void setOnSelect(SelectionHandler handler) = 0;
};

// The notices the launch may show. Main thread; neither waits for the user.
class Notices {
public:
    virtual ~Notices() = default;
    virtual void showUnexpectedQuit(const QString& message, const QString& informativeText) = 0;
    virtual void showReadOnlyRecovery(const QString& message, const QString& informativeText) = 0;
};

} // namespace quillmark
