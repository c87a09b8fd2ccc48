#pragma once

#include "capture/CaretAnchor.h"

#include <optional>

namespace quillmark {

// The caret search and its cache of the last located caret, as the coordinator uses them. The real one
// forwards to CaretAnchor; tests script it. Main thread only.
class CaretLocator {
public:
    virtual ~CaretLocator() = default;

    virtual std::optional<CaretAnchor> captureBeforeActivatingPanel(int columnHint) = 0;
    // One more key typed since the cached caret was taken (nothing when none is cached).
    virtual void noteKeystroke() = 0;
    virtual void clearRecentAnchor() = 0;
};

// Forwards to CaretAnchor and the services installed there.
class CaretAnchorLocator final : public CaretLocator {
public:
    std::optional<CaretAnchor> captureBeforeActivatingPanel(int columnHint) override {
        return CaretAnchor::captureBeforeActivatingPanel(columnHint);
    }
    void noteKeystroke() override { CaretAnchor::noteKeystroke(); }
    void clearRecentAnchor() override { CaretAnchor::clearRecentAnchor(); }
};

} // namespace quillmark
