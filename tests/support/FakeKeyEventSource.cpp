#include "FakeKeyEventSource.h"

#include <chrono>

namespace quillmark {

FakeKeyEventSource::~FakeKeyEventSource() {
    stop();
}

bool FakeKeyEventSource::start(Callback callback) {
    std::lock_guard lock(mutex_);
    ++startCalls_;
    if (!startSucceeds_)
        return false;
    if (thread_.joinable())
        return true;
    stopping_ = false;
    enabled_ = true;
    threadRan_ = false;
    ++listenersCreated_;
    thread_ = std::thread([this, callback = std::move(callback)] { run(callback); });
    return true;
}

void FakeKeyEventSource::stop() {
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        ++stopCalls_;
        if (!thread_.joinable())
            return;
        stopping_ = true;
        enabled_ = false;
        thread = std::move(thread_);
    }
    changed_.notify_all();
    thread.join();
    std::lock_guard lock(mutex_);
    queue_.clear();
    changed_.notify_all();
}

bool FakeKeyEventSource::isEnabled() const {
    std::lock_guard lock(mutex_);
    return thread_.joinable() && !stopping_ && enabled_;
}

void FakeKeyEventSource::reenable() {
    std::lock_guard lock(mutex_);
    ++reenableCalls_;
    if (thread_.joinable() && !stopping_)
        enabled_ = true;
}

void FakeKeyEventSource::inject(const InputEvent& event) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(event);
    }
    changed_.notify_all();
}

bool FakeKeyEventSource::waitUntilIdle(int timeoutMs) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [this] { return !thread_.joinable() || (queue_.empty() && !delivering_); });
}

void FakeKeyEventSource::holdCaptureThread() {
    std::lock_guard lock(mutex_);
    held_ = true;
}

void FakeKeyEventSource::releaseCaptureThread() {
    {
        std::lock_guard lock(mutex_);
        held_ = false;
    }
    changed_.notify_all();
}

void FakeKeyEventSource::loseCapture() {
    std::lock_guard lock(mutex_);
    enabled_ = false;
}

void FakeKeyEventSource::setStartSucceeds(bool succeeds) {
    std::lock_guard lock(mutex_);
    startSucceeds_ = succeeds;
}

int FakeKeyEventSource::startCalls() const {
    std::lock_guard lock(mutex_);
    return startCalls_;
}

int FakeKeyEventSource::stopCalls() const {
    std::lock_guard lock(mutex_);
    return stopCalls_;
}

int FakeKeyEventSource::reenableCalls() const {
    std::lock_guard lock(mutex_);
    return reenableCalls_;
}

int FakeKeyEventSource::listenersCreated() const {
    std::lock_guard lock(mutex_);
    return listenersCreated_;
}

int FakeKeyEventSource::deliveredCount() const {
    std::lock_guard lock(mutex_);
    return delivered_;
}

bool FakeKeyEventSource::captureThreadRan() const {
    std::lock_guard lock(mutex_);
    return threadRan_;
}

bool FakeKeyEventSource::isCapturing() const {
    std::lock_guard lock(mutex_);
    return thread_.joinable() && !stopping_;
}

void FakeKeyEventSource::run(Callback callback) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return stopping_ || !held_; });
    if (stopping_)
        return;
    threadRan_ = true;
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_)
            return;
        const InputEvent event = queue_.front();
        queue_.pop_front();
        if (event.type == InputEventType::tapDisabled)
            enabled_ = false;
        delivering_ = true;
        lock.unlock();
        callback(event);
        lock.lock();
        delivering_ = false;
        ++delivered_;
        changed_.notify_all();
    }
}

} // namespace quillmark
