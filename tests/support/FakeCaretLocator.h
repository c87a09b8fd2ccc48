#pragma once

#include "expansion/CaretLocator.h"

#include <vector>

namespace quillmark {

// A caret search that answers a scripted anchor and counts what the coordinator asked of it.
class FakeCaretLocator final : public CaretLocator {
public:
    std::optional<CaretAnchor> captureBeforeActivatingPanel(int columnHint) override {
        columnHints.push_back(columnHint);
        return anchor;
    }
    void noteKeystroke() override { ++keystrokesNoted; }
    void clearRecentAnchor() override { ++clears; }

    std::optional<CaretAnchor> anchor;
    std::vector<int> columnHints;
    int keystrokesNoted = 0;
    int clears = 0;
};

} // namespace quillmark
