#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

namespace quillmark {

class SettingsView;

// The one settings window: made on first use around the view the factory builds, 520 × 460, and only hidden
// when closed, so it comes back as it was.
class SettingsWindowController {
public:
    using ViewFactory = std::function<SettingsView*()>;

    explicit SettingsWindowController(ViewFactory makeView);
    ~SettingsWindowController();
    SettingsWindowController(const SettingsWindowController&) = delete;
    SettingsWindowController& operator=(const SettingsWindowController&) = delete;

    // Shows the window on the stored tab and brings it to the front.
    void showWindow();

    // None before the first showWindow.
    QWidget* window() const { return window_; }
    SettingsView* view() const;

private:
    ViewFactory makeView_;
    QPointer<QWidget> window_;
    QPointer<SettingsView> view_;
};

} // namespace quillmark
