#pragma once

#include <QByteArray>

#include <atomic>
#include <memory>
#include <thread>

namespace quillmark::test {

// The desktop's clipboard manager, as small as the freedesktop convention allows: it owns the
// CLIPBOARD_MANAGER selection, and when a program about to quit asks it to SAVE_TARGETS, it fetches every
// target of the clipboard from that program, takes the clipboard over and serves the saved bytes from then
// on. It runs on a thread of its own, so it answers while the test waits for the program to end.
class ClipboardManagerStandIn {
public:
    explicit ClipboardManagerStandIn(QByteArray display);
    ~ClipboardManagerStandIn();
    ClipboardManagerStandIn(const ClipboardManagerStandIn&) = delete;
    ClipboardManagerStandIn& operator=(const ClipboardManagerStandIn&) = delete;

    // True once it owns CLIPBOARD_MANAGER and listens.
    bool start();
    // How many save requests it answered with the clipboard saved.
    int savesDone() const { return saves_.load(); }

private:
    struct State;
    void run();

    QByteArray display_;
    std::unique_ptr<State> state_;
    std::thread thread_;
    int wakeFd_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<int> saves_{0};
};

} // namespace quillmark::test
