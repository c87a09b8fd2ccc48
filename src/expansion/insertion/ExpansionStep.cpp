#include "expansion/insertion/ExpansionStep.h"

#include "support/Text.h"

#include <algorithm>

namespace quillmark {

QList<ExpansionStep> ExpansionStep::makeSteps(const QString& text, const QList<KeyAction>& keyActions) {
    QList<ExpansionStep> steps;
    if (keyActions.isEmpty()) {
        if (!text.isEmpty())
            steps.append(ExpansionStep::text(text));
        return steps;
    }
    const std::vector<qsizetype> bounds = text::graphemeBoundaries(text); // 0, ..., size: n + 1 entries
    const qsizetype n = qsizetype(bounds.size()) - 1;
    qsizetype cut = 0;
    for (const KeyAction& action : keyActions) {
        const qsizetype place = std::clamp(action.position, cut, n);
        if (cut < place)
            steps.append(ExpansionStep::text(text.mid(bounds[cut], bounds[place] - bounds[cut])));
        steps.append(ExpansionStep::key(action.key));
        cut = place;
    }
    if (cut < n)
        steps.append(ExpansionStep::text(text.mid(bounds[cut])));
    return steps;
}

} // namespace quillmark
