#pragma once

#include "capture/CaretAnchor.h"
#include "capture/SuggestionEngine.h"

#include <QList>

#include <optional>

namespace quillmark {

// Where the coordinator shows and hides completions. Main thread only.
class SuggestionPresenter {
public:
    virtual ~SuggestionPresenter() = default;
    virtual void show(const QList<Suggestion>& suggestions, const std::optional<CaretAnchor>& anchor) = 0;
    virtual void dismiss() = 0;
};

} // namespace quillmark
