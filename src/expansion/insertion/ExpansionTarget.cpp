#include "expansion/insertion/ExpansionTarget.h"

#include "platform/Workspace.h"
#include "support/Log.h"

namespace quillmark {

namespace {

constexpr int maxFocusDescents = 8;
// Reads of the caret and the text before a snapshot is taken as it came, however the application moves on.
constexpr int maxStateReads = 3;

} // namespace

std::optional<ExpansionTarget> ExpansionTarget::capture(Workspace& workspace, Accessibility& accessibility,
                                                        std::optional<QString> pendingTrigger) {
    // A typed abbreviation goes to the application its keys went to, known by then without asking the desktop:
    // asked now, the question would wait behind the drawing of the key just typed.
    const bool typed = pendingTrigger && !pendingTrigger->isEmpty();
    const auto frontmost = typed ? workspace.frontmostApplicationAtTypedKey() : workspace.frontmostApplication();
    if (!frontmost)
        return std::nullopt;
    ExpansionTarget target;
    target.processID = qint32(frontmost->processIdentifier);
    target.element = focusedElement(accessibility, target.processID);
    target.state = ExpansionDestinationState{target.processID, std::nullopt, std::nullopt};
    if (target.element) {
        // The application answers once it has taken in the trigger key, often a millisecond later: meanwhile the
        // run reads its snippet and prepares the text, and the check before the erasing asks its own read right
        // behind this one, so that both cost one wait.
        auto pending = std::make_shared<PendingState>(accessibility, target.element, target.processID);
        if (pending->isReady())
            target.state = pending->state();
        else
            target.pendingState = std::move(pending);
    }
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

ExpansionTarget::PendingState::PendingState(Accessibility& accessibility, AccessibilityElement element,
                                            qint32 processID)
    : accessibility_(accessibility), element_(std::move(element)),
      firstRound_(
          accessibility.beginAttributeValues(element_, {ax::selectedTextRange, ax::value, ax::selectedTextRange})),
      processID_(processID) {}

bool ExpansionTarget::PendingState::isReady() const {
    return state_ || firstRound_->isReady();
}

const ExpansionDestinationState& ExpansionTarget::PendingState::state() {
    if (!state_)
        state_ = finishDestinationState(accessibility_, element_, processID_, firstRound_->take());
    return *state_;
}

const ExpansionDestinationState& ExpansionTarget::destinationState() const {
    return pendingState ? pendingState->state() : state;
}

ExpansionDestinationState ExpansionTarget::readDestinationState(Accessibility& accessibility,
                                                                const AccessibilityElement& element, qint32 processID) {
    return PendingState(accessibility, element, processID).state();
}

ExpansionDestinationState ExpansionTarget::finishDestinationState(Accessibility& accessibility,
                                                                  const AccessibilityElement& element, qint32 processID,
                                                                  std::vector<AccessibilityValue> values) {
    // The caret and the text are two separate requests, and the application may take in a key between them
    // (the trigger key itself, at the capture): the caret from before the key with the text from after it
    // matches neither state, and the expansion would be refused. The text is read between two reads of the
    // caret; when the caret stayed, the application changed nothing in between and both belong together.
    // Each round's reads are asked together, so a round costs one trip to the application, not three.
    ExpansionDestinationState state{processID, std::nullopt, std::nullopt};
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

bool ExpansionTarget::isStillValid(Workspace& workspace, Accessibility& accessibility,
                                   const TypedAfter& typedAfter) const {
    // An element with a caret holds no focus of its own below it: when the application still names it, the walk
    // down (a round trip per step) can only end there.
    AccessibilityElement now;
    std::optional<PendingState> current;
    const bool askedEarly = element && pendingState && !pendingState->isReady();
    if (askedEarly) {
        // The capture's answer is still on its way. The field is taken to have the caret it most often has, and
        // the read of what it shows now is asked right behind the capture's: the application answers both in
        // one go, instead of one wait after the other. Both are asked before the window system is, whose
        // answer then comes while the application's are on their way.
        now = focusedElement(accessibility, processID, element);
        if (now)
            current.emplace(accessibility, now, processID);
    }
    const auto frontmost = workspace.frontmostApplication();
    if (!frontmost || frontmost->processIdentifier != processID) {
        qCDebug(lcExpansionCoordinator, "The target is no longer in front");
        return false;
    }
    if (!element)
        return true;
    if (askedEarly && !now) {
        qCDebug(lcExpansionCoordinator, "The target names no focused field any more");
        return false;
    }
    const ExpansionDestinationState& captured = destinationState();
    if (!current || !captured.selection) {
        now = focusedElement(accessibility, processID, captured.selection ? element : AccessibilityElement());
        if (!now) {
            qCDebug(lcExpansionCoordinator, "The target names no focused field any more");
            return false;
        }
    }
    const bool sameElement = now == element;
    if (!captured.selection)
        return sameElement;
    // What the field shows, once it has answered, against the capture: the trigger alone may have arrived since,
    // or keys typed after it too. Those are asked only after the answer (all the field can show was typed
    // before it), and only as far as needed: the keys this program has taken in first, then every key the
    // display had taken, which costs a trip through the display but counts the keys still on their way here.
    const auto shows = [&](const ExpansionDestinationState& shown) {
        if (captured.matches(shown, sameElement, pendingTrigger))
            return true;
        if (typedAfter.known && captured.matches(shown, sameElement, pendingTrigger, typedAfter.known()))
            return true;
        return typedAfter.settled && captured.matches(shown, sameElement, pendingTrigger, typedAfter.settled());
    };
    // The read asked early was answered before the capture's last one when the capture had to read again (the
    // caret moved while it read): the field it shows is older than the captured one. A read of now decides.
    if ((current && shows(current->state())) || shows(readDestinationState(accessibility, now, processID)))
        return true;
    qCDebug(lcExpansionCoordinator, "The focused field is another one, or shows other text than the abbreviation left");
    return false;
}

} // namespace quillmark
