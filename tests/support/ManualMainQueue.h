#pragma once

#include "support/MainQueue.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace quillmark {

// A main queue that holds the work until the test runs it, remembering each item's delay.
class ManualMainQueue final : public MainQueue {
public:
    struct Item {
        int delayMs;
        std::function<void()> work;
    };

    void post(std::function<void()> work) override { postDelayed(0, std::move(work)); }
    void postDelayed(int milliseconds, std::function<void()> work) override {
        std::lock_guard lock(mutex_);
        items_.push_back({milliseconds, std::move(work)});
        changed_.notify_all();
    }

    // Waits (up to the deadline) until at least `count` items wait; for work posted from other threads.
    bool waitForPending(size_t count, int timeoutMs = 10000) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return items_.size() >= count; });
    }

    // The delays of what waits, in order.
    std::vector<int> pendingDelays() const {
        std::lock_guard lock(mutex_);
        std::vector<int> delays;
        for (const auto& item : items_)
            delays.push_back(item.delayMs);
        return delays;
    }

    // Runs everything queued so far (and what that queues), in order. Returns how many items ran.
    int runAll() {
        int ran = 0;
        while (runOne())
            ++ran;
        return ran;
    }

    // Runs the first item queued; false when none waits.
    bool runOne() {
        Item item;
        {
            std::lock_guard lock(mutex_);
            if (items_.empty())
                return false;
            item = std::move(items_.front());
            items_.pop_front();
        }
        item.work();
        return true;
    }

    void discardAll() {
        std::lock_guard lock(mutex_);
        items_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Item> items_;
};

} // namespace quillmark
