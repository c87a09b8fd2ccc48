#include "ui/panels/SharedSuggestionPanelPresenter.h"

#include "ui/panels/SuggestionPanel.h"

namespace quillmark {

void SharedSuggestionPanelPresenter::show(const QList<Suggestion>& suggestions,
                                          const std::optional<CaretAnchor>& anchor) {
    if (SuggestionPanel* panel = SuggestionPanel::shared())
        panel->show(suggestions, anchor);
}

void SharedSuggestionPanelPresenter::dismiss() {
    if (SuggestionPanel* panel = SuggestionPanel::shared())
        panel->dismiss();
}

} // namespace quillmark
