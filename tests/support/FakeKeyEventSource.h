#pragma once

#include "platform/KeyEventSource.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace quillmark {

// An event source with a real capture thread, like the real one: tests inject events, the thread delivers them
// to the callback in order, and waitUntilIdle tells when every injected event has been handled.
class FakeKeyEventSource final : public KeyEventSource {
public:
    ~FakeKeyEventSource() override;

    bool start(Callback callback) override;
    void stop() override;
    bool isEnabled() const override;
    void reenable() override;

    // Queues one event for the capture thread. A tapDisabled event marks the source disabled when it is
    // delivered, as an interrupted capture would.
    void inject(const InputEvent& event);
    // Waits until every injected event has been delivered and its callback returned (or capture ended).
    bool waitUntilIdle(int timeoutMs = 5000);

    // The next capture thread waits before running until releaseCaptureThread (or stop).
    void holdCaptureThread();
    void releaseCaptureThread();
    // Capture dies without a notice (the connection dropped); only isEnabled tells.
    void loseCapture();
    void setStartSucceeds(bool succeeds);

    int startCalls() const;
    int stopCalls() const;
    int reenableCalls() const;
    // Capture threads created so far.
    int listenersCreated() const;
    int deliveredCount() const;
    bool captureThreadRan() const;
    bool isCapturing() const;

private:
    void run(Callback callback);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
    std::deque<InputEvent> queue_;
    bool stopping_ = false;
    bool enabled_ = false;
    bool held_ = false;
    bool delivering_ = false;
    bool startSucceeds_ = true;
    bool threadRan_ = false;
    int startCalls_ = 0;
    int stopCalls_ = 0;
    int reenableCalls_ = 0;
    int listenersCreated_ = 0;
    int delivered_ = 0;
};

} // namespace quillmark
