#pragma once

#include "expansion/SuggestionPresenter.h"

#include <vector>

namespace quillmark {

// Records what would have been shown in the suggestion panel, and how often it was dismissed.
class FakeSuggestionPresenter final : public SuggestionPresenter {
public:
    struct Shown {
        QList<Suggestion> suggestions;
        std::optional<CaretAnchor> anchor;
    };

    void show(const QList<Suggestion>& suggestions, const std::optional<CaretAnchor>& anchor) override {
        shown.push_back({suggestions, anchor});
    }
    void dismiss() override { ++dismissals; }

    std::vector<Shown> shown;
    int dismissals = 0;
};

} // namespace quillmark
