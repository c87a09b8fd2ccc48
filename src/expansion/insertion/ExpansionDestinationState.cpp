#include "expansion/insertion/ExpansionDestinationState.h"

#include "support/Text.h"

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
    // The application may show the keys typed after the trigger, all or the first of them, or none yet.
    for (qsizetype typed = 0; typed <= typedAfter.size(); ++typed) {
        for (qsizetype arrived = typed == 0 ? 1 : 0; arrived <= trigger.size(); ++arrived) {
            if (current.selection->location != selection->location + arrived + typed)
                continue;
            QString expected = *value;
            expected.replace(selection->location, selection->length, trigger.right(arrived) + typedAfter.left(typed));
            if (sameText(*current.value, expected))
                return true;
        }
    }
    return false;
}

} // namespace quillmark
