#pragma once

#include "expansion/SuggestionPresenter.h"

namespace quillmark {

// The suggestion panel the application installed (SuggestionPanel::shared()), looked up at each call; does
// nothing while none is installed.
class SharedSuggestionPanelPresenter final : public SuggestionPresenter {
public:
    void show(const QList<Suggestion>& suggestions, const std::optional<CaretAnchor>& anchor) override;
    void dismiss() override;
};

} // namespace quillmark
