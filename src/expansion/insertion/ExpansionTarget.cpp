#include "expansion/insertion/ExpansionTarget.h"

#include "platform/Workspace.h"

namespace quillmark {

namespace {

constexpr int maxFocusDescents = 8;
// Reads of the caret and the text before a snapshot is taken as it came, however the application moves on.
constexpr int maxStateReads = 3;

} // namespace

std::optional<ExpansionTarget> ExpansionTarget::capture(Workspace& workspace, Accessibility& accessibility,
                                                        std::optional<QString> pendingTrigger) {
    const auto frontmost = workspace.frontmostApplication();
    if (!frontmost)
        return std::nullopt;
    ExpansionTarget target;
    target.processID = qint32(frontmost->processIdentifier);
    target.element = focusedElement(accessibility, target.processID);
    target.state = target.element ? readDestinationState(accessibility, target.element, target.processID)
                                  : ExpansionDestinationState{target.processID, std::nullopt, std::nullopt};
    target.pendingTrigger = std::move(pendingTrigger);
    return target;
}

AccessibilityElement ExpansionTarget::focusedElement(Accessibility& accessibility, qint32 processID,
                                                     const AccessibilityElement& leaf) {
    const auto first =
        accessibility.copyAttributeValue(accessibility.applicationElement(processID), ax::focusedUIElement).toElement();
    if (!first)
        return {};
    if (leaf && *first == leaf)
        return leaf;
    AccessibilityElement current = *first;
    for (int descent = 0; descent < maxFocusDescents; ++descent) {
        const auto next = accessibility.copyAttributeValue(current, ax::focusedUIElement).toElement();
        if (!next || *next == current)
            break;
        current = *next;
    }
    return current;
}

ExpansionDestinationState ExpansionTarget::readDestinationState(Accessibility& accessibility,
                                                                const AccessibilityElement& element, qint32 processID) {
    // The caret and the text are two separate requests, and the application may take in a key between them
    // (the trigger key itself, at the capture): the caret from before the key with the text from after it
    // matches neither state, and the expansion would be refused. The text is read between two reads of the
    // caret; when the caret stayed, the application changed nothing in between and both belong together.
    // Each round's reads are asked together, so a round costs one trip to the application, not three.
    ExpansionDestinationState state{processID, std::nullopt, std::nullopt};
    auto values = accessibility.copyAttributeValues(element, {ax::selectedTextRange, ax::value, ax::selectedTextRange});
    state.selection = values.at(0).toRange();
    for (int read = 0; read < maxStateReads; ++read) {
        state.value = values.at(1).toString();
        const std::optional<AccessibilityTextRange> after = values.at(2).toRange();
        if (after == state.selection)
            break;
        state.selection = after;
        if (read + 1 < maxStateReads) {
            // The caret just read is the one before the next text.
            values = accessibility.copyAttributeValues(element, {ax::value, ax::selectedTextRange});
            values.insert(values.begin(), AccessibilityValue());
        }
    }
    return state;
}

bool ExpansionTarget::isStillValid(Workspace& workspace, Accessibility& accessibility) const {
    const auto frontmost = workspace.frontmostApplication();
    if (!frontmost || frontmost->processIdentifier != processID)
        return false;
    if (!element)
        return true;
    // An element with a caret holds no focus of its own below it: when the application still names it, the walk
    // down (a round trip per step) can only end there.
    const AccessibilityElement now =
        focusedElement(accessibility, processID, state.selection ? element : AccessibilityElement());
    if (!now)
        return false;
    const bool sameElement = now == element;
    if (!state.selection)
        return sameElement;
    return state.matches(readDestinationState(accessibility, now, processID), sameElement, pendingTrigger);
}

} // namespace quillmark
