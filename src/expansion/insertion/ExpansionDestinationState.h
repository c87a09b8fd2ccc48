#pragma once

#include "platform/Accessibility.h"

#include <QString>

#include <optional>

namespace quillmark {

// What can change in the place the user types into: the selection and the text of the focused element.
struct ExpansionDestinationState {
    qint32 processID = 0;
    // UTF-16 units of `value`; none when the element has no selection to tell.
    std::optional<AccessibilityTextRange> selection;
    // None when the element's value is not text.
    std::optional<QString> value;

    // Texts compare as Unicode text: canonically equivalent strings are equal.
    friend bool operator==(const ExpansionDestinationState& a, const ExpansionDestinationState& b);

    // Whether `current` (read now) still shows the place this state (captured) described: unchanged, or
    // changed only by the last keys of the pending trigger (the typed text that completed it) having arrived
    // after the capture, followed by some of `typedAfter` (keys the user typed after the trigger, which the
    // expansion keeps after its text).
    bool matches(const ExpansionDestinationState& current, bool isSameElement,
                 const std::optional<QString>& pendingTrigger, const QString& typedAfter = {}) const;
};

} // namespace quillmark
