#pragma once

#include <QPointer>
#include <QWidget>

namespace quillmark {

// The statistics window: 540 × 440, titled "Statistics", made once and brought forward on every request.
// Its content (the statistics view) is handed in when it exists; until then the window is empty.
class StatsWindowController {
public:
    StatsWindowController();
    ~StatsWindowController();
    StatsWindowController(const StatsWindowController&) = delete;
    StatsWindowController& operator=(const StatsWindowController&) = delete;

    // The one controller of the process, made on first use; main thread only.
    static StatsWindowController& shared();

    // Shows the window (the same one every time), brings it to the front and gives it the focus.
    void showWindow();

    // Replaces the window's content; the window takes ownership.
    void setContentWidget(QWidget* content);

    QWidget* window() const { return window_; }

private:
    QPointer<QWidget> window_;
};

} // namespace quillmark
