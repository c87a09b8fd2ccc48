#pragma once

#include <QObject>

#include <chrono>
#include <functional>

namespace quillmark {

class Workspace;

// On X11 a panel that takes typed keys takes the focus from the window the user was typing in. This notes
// that window when a panel opens and gives the focus back when it closes, waiting (bounded) until the window
// has it again, so that whatever runs next (an insertion) reaches the right window. Main thread only.
class PanelFocusReturn : public QObject {
    Q_OBJECT
public:
    explicit PanelFocusReturn(Workspace* workspace, QObject* parent = nullptr);

    // Notes the window that has the keyboard now as the one to return to.
    void noteTarget();
    quint64 target() const { return target_; }

    // Asks for the noted window to have the focus again and calls `then` once it has it, or once `timeout`
    // has passed; at once when no window was noted. `then` runs on the main thread, exactly once.
    void restore(std::function<void()> then);

    // Generous: the wait ends as soon as the window has the keyboard, and a window manager on a busy machine can
    // take some hundreds of milliseconds to give it back; going on before then sends the insertion elsewhere.
    std::chrono::milliseconds timeout{1000};
    std::chrono::milliseconds pollInterval{10};

private:
    Workspace* workspace_;
    quint64 target_ = 0;
};

} // namespace quillmark
