#include "expansion/insertion/ExpansionDestinationState.h"

#include "support/Text.h"

#include <algorithm>

namespace quillmark {

namespace {

bool sameText(const QString& a, const QString& b) {
    return a == b || text::nfc(a) == text::nfc(b);
}

bool sameValue(const std::optional<QString>& a, const std::optional<QString>& b) {
    if (!a || !b)
        return !a && !b;
    return sameText(*a, *b);
}

} // namespace

bool operator==(const ExpansionDestinationState& a, const ExpansionDestinationState& b) {
    return a.processID == b.processID && a.selection == b.selection && sameValue(a.value, b.value);
}

bool ExpansionDestinationState::matches(const ExpansionDestinationState& current, bool isSameElement,
                                        const std::optional<QString>& pendingTrigger, const QString& typedAfter) const {
    if (processID != current.processID || !isSameElement)
        return false;

    const bool selectionUnchanged = !selection || (current.selection && *current.selection == *selection);
    const bool valueUnchanged = !value || (current.value && sameText(*current.value, *value));
    if (selectionUnchanged && valueUnchanged)
        return true;

    // The last keys of the trigger reached the application after the capture: the captured selection was
    // replaced by them and the caret sits right after them.
    const QString trigger = pendingTrigger.value_or(QString());
    if (trigger.isEmpty() && typedAfter.isEmpty())
        return false;
    if (!selection || selection->location < 0 || selection->length < 0)
        return false;
    if (!value || value->size() < selection->location || value->size() - selection->location < selection->length)
        return false;
    if (!current.selection || current.selection->length != 0 || !current.value)
        return false;
    for (qsizetype arrived = 1; arrived <= trigger.size(); ++arrived) {
        if (current.selection->location != selection->location + arrived)
            continue;
        QString expected = *value;
        expected.replace(selection->location, selection->length, trigger.right(arrived));
        if (sameText(*current.value, expected))
            return true;
    }
    // The capture may have seen the trigger only in part, or already some of the keys typed after it; the
    // application now shows more of that one sequence.
    const QString sequence = trigger + typedAfter;
    const qsizetype caret = selection->location;
    for (qsizetype seen = 0; seen <= std::min(sequence.size(), caret); ++seen) {
        if (QStringView(*value).mid(caret - seen, seen) != QStringView(sequence).left(seen))
            continue;
        for (qsizetype shown = seen + 1; shown <= sequence.size(); ++shown) {
            if (current.selection->location != caret - seen + shown)
                continue;
            QString expected = *value;
            expected.replace(caret - seen, seen + selection->length, sequence.left(shown));
            if (sameText(*current.value, expected))
                return true;
        }
    }
    return false;
}

} // namespace quillmark
