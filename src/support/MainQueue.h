#pragma once

#include <functional>
#include <memory>

namespace quillmark {

// Work handed to the main thread: "queue it on the main queue" now or after a delay. Injected so tests can
// see what was queued, with which delay, and run it when they choose.
class MainQueue {
public:
    virtual ~MainQueue() = default;

    // Any thread. Runs `work` on the main thread on a later turn of its event loop.
    virtual void post(std::function<void()> work) = 0;

    // Any thread. Runs `work` on the main thread no earlier than `milliseconds` from now.
    virtual void postDelayed(int milliseconds, std::function<void()> work) = 0;

    // The Qt event loop of the application's main thread.
    static std::shared_ptr<MainQueue> qt();
};

} // namespace quillmark
