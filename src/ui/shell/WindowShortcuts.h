#pragma once

#include "ui/shell/MenuModel.h"

#include <QObject>

#include <functional>

namespace quillmark {

// The menu's Ctrl+, (Settings…) and Ctrl+Q (Quit Quillmark) in every window of the program: the tray menu shows
// them, but a tray menu's shortcuts reach no window. Watches the key presses the focused widget leaves unused,
// so a window whose own menu bar carries the same items still sees them once, and nothing happens while a
// modal dialog is open. Main thread; one per application.
class WindowShortcuts final : public QObject {
public:
    explicit WindowShortcuts(std::function<void(MenuAction)> perform, QObject* parent = nullptr);
    ~WindowShortcuts() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(MenuAction)> perform_;
};

} // namespace quillmark
