#pragma once

#include "expansion/CaretLocator.h"

#include <deque>
#include <vector>

namespace quillmark {

// A caret search that answers a scripted anchor and counts what the coordinator asked of it.
class FakeCaretLocator final : public CaretLocator {
public:
    std::optional<CaretAnchor> captureBeforeActivatingPanel(int columnHint) override {
        columnHints.push_back(columnHint);
        if (!next.empty()) {
            auto answer = next.front();
            next.pop_front();
            return answer;
        }
        return anchor;
    }
    void noteKeystroke() override { ++keystrokesNoted; }
    void clearRecentAnchor() override { ++clears; }

    // Answered in turn before `anchor`, one a capture.
    std::deque<std::optional<CaretAnchor>> next;
    std::optional<CaretAnchor> anchor;
    std::vector<int> columnHints;
    int keystrokesNoted = 0;
    int clears = 0;
};

} // namespace quillmark
