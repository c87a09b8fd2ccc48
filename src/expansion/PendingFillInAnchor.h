#pragma once

#include "capture/CaretAnchor.h"

#include <mutex>
#include <optional>

namespace quillmark {

// Where the fill-in form of the expansion being prepared should open. Content preparation writes it on its
// own thread just before it asks for the values; the form reads it on the main thread for every step. Holds
// one value for the whole process; absent means that no caret position is known.
class PendingFillInAnchorSlot {
public:
    void set(std::optional<CaretAnchor> anchor) {
        std::lock_guard lock(mutex_);
        anchor_ = std::move(anchor);
    }

    std::optional<CaretAnchor> get() const {
        std::lock_guard lock(mutex_);
        return anchor_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<CaretAnchor> anchor_;
};

// The one slot of the process.
inline PendingFillInAnchorSlot& pendingFillInAnchor() {
    static PendingFillInAnchorSlot slot;
    return slot;
}

} // namespace quillmark
