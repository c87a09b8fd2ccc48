#pragma once

#include "capture/CaretAnchor.h"

#include <mutex>
#include <optional>

namespace quillmark {

// Where the next fill-in form should appear: content preparation puts the caret it captured here right before
// it asks for values, and the form reads it to place itself. One slot for the process; any thread.
class PendingFillInAnchor {
public:
    void set(std::optional<CaretAnchor> anchor) {
        std::lock_guard guard(lock_);
        anchor_ = std::move(anchor);
    }

    std::optional<CaretAnchor> get() const {
        std::lock_guard guard(lock_);
        return anchor_;
    }

    static PendingFillInAnchor& shared() {
        static PendingFillInAnchor slot;
        return slot;
    }

private:
    mutable std::mutex lock_;
    std::optional<CaretAnchor> anchor_;
};

inline PendingFillInAnchor& pendingFillInAnchor() {
    return PendingFillInAnchor::shared();
}

} // namespace quillmark
