#pragma once

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <deque>
#include <functional>

namespace quillmark {

// Lets clipboard transactions through one at a time, first come, first served. A releasing holder hands the
// gate straight to the next waiter, so it never looks free while someone waits. Main thread only.
class ClipboardTransactionGate {
public:
    class Acquisition {
    public:
        explicit Acquisition(ClipboardTransactionGate& gate) : gate_(gate) {}
        bool await_ready() noexcept;
        void await_suspend(std::coroutine_handle<> handle) { gate_.waiters_.push_back(handle); }
        void await_resume() const noexcept {}

    private:
        ClipboardTransactionGate& gate_;
    };

    // co_await gate.acquire(): holds the gate when it resumes. Pair every acquisition with one release().
    Acquisition acquire() { return Acquisition(*this); }
    void release();

    // Runs `work` with the gate held and releases it afterwards, whatever the work's outcome.
    QCoro::Task<bool> withExclusiveAccess(std::function<QCoro::Task<bool>()> work);

    bool isOccupied() const { return isOccupied_; }
    std::size_t waiterCount() const { return waiters_.size(); }

private:
    bool isOccupied_ = false;
    std::deque<std::coroutine_handle<>> waiters_;
};

} // namespace quillmark
