#include "expansion/insertion/ClipboardTransactionGate.h"

namespace quillmark {

bool ClipboardTransactionGate::Acquisition::await_ready() noexcept {
    if (gate_.isOccupied_)
        return false;
    gate_.isOccupied_ = true;
    return true;
}

void ClipboardTransactionGate::release() {
    if (waiters_.empty()) {
        isOccupied_ = false;
        return;
    }
    const std::coroutine_handle<> next = waiters_.front();
    waiters_.pop_front();
    next.resume(); // the gate stays occupied: it now belongs to `next`
}

QCoro::Task<bool> ClipboardTransactionGate::withExclusiveAccess(std::function<QCoro::Task<bool>()> work) {
    co_await acquire();
    bool result = false;
    try {
        result = co_await work();
    } catch (...) {
        release();
        throw;
    }
    release();
    co_return result;
}

} // namespace quillmark
