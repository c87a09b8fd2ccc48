#pragma once

#include "capture/CaretAnchor.h"
#include "capture/SuggestionEngine.h"

#include <QList>

#include <optional>

namespace quillmark {

class SuggestionPanel;

// Where the coordinator shows and hides completions. Main thread only.
class SuggestionPresenter {
public:
    virtual ~SuggestionPresenter() = default;
    virtual void show(const QList<Suggestion>& suggestions, const std::optional<CaretAnchor>& anchor) = 0;
    virtual void dismiss() = 0;
};

// The suggestion panel the application installed (SuggestionPanel::shared()), looked up at each call; does
// nothing while none is installed.
class SharedSuggestionPanelPresenter final : public SuggestionPresenter {
public:
    void show(const QList<Suggestion>& suggestions, const std::optional<CaretAnchor>& anchor) override;
    void dismiss() override;
};

} // namespace quillmark
