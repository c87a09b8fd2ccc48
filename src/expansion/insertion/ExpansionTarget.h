#pragma once

#include "expansion/insertion/ExpansionDestinationState.h"
#include "platform/Accessibility.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quillmark {

class Workspace;

// Where the user was typing when an abbreviation completed: the application in front, its focused element and
// what that element showed. Checked again right before the abbreviation is erased, so that nothing lands in
// another application, another field, or a field that changed meanwhile. Immutable once captured.
// Main thread only.
struct ExpansionTarget {
    qint32 processID = 0;
    // The focused element; null when it could not be read.
    AccessibilityElement element;
    // What the element showed; while `pendingState` is still on its way, read destinationState() instead.
    ExpansionDestinationState state;
    // The typed text that completed the trigger (the abbreviation as typed, or the delimiter), whose last keys
    // the application may not have shown yet at the capture; none for an inline-search insertion.
    std::optional<QString> pendingTrigger;

    // None only when no application is in front.
    static std::optional<ExpansionTarget> capture(Workspace& workspace, Accessibility& accessibility,
                                                  std::optional<QString> pendingTrigger);

    // The focused element of the application, followed down through nested focus at most eight times; not
    // followed when the application names `leaf`, an element known to hold no focus below it.
    static AccessibilityElement focusedElement(Accessibility& accessibility, qint32 processID,
                                               const AccessibilityElement& leaf = {});

    static ExpansionDestinationState readDestinationState(Accessibility& accessibility,
                                                          const AccessibilityElement& element, qint32 processID);

    // The rest of a read of what an element shows, once the first round's answers are in.
    static ExpansionDestinationState finishDestinationState(Accessibility& accessibility,
                                                            const AccessibilityElement& element, qint32 processID,
                                                            std::vector<AccessibilityValue> values);

    // A read of what an element shows, asked and not yet answered.
    class PendingState {
    public:
        PendingState(Accessibility& accessibility, AccessibilityElement element, qint32 processID);
        bool isReady() const;
        // The state, read to the end on the first call (waiting for the answers); the same state afterwards.
        const ExpansionDestinationState& state();

    private:
        Accessibility& accessibility_;
        AccessibilityElement element_;
        std::unique_ptr<Accessibility::PendingValues> firstRound_;
        std::optional<ExpansionDestinationState> state_;
        qint32 processID_;
    };

    // The state as captured, waiting for its answers if they are still on their way.
    const ExpansionDestinationState& destinationState() const;

    // The capture's read when it had not been answered by the end of the capture; shared by the copies of the
    // target, which all see the one answer.
    std::shared_ptr<PendingState> pendingState;

    // The keys the user typed after the trigger, which the field may show after it; asked once the field has
    // answered.
    struct TypedAfter {
        // As far as this program has taken them in: at once, but a key the display passed to the application
        // may still be on its way here, and the field may already show it.
        std::function<QString()> known;
        // Every key the display had taken when asked (a trip through the display): asked only when the known
        // keys leave what the field shows unexplained.
        std::function<QString()> settled;
    };

    // Whether the user is still where the target was captured (having typed at most `typedAfter` after the
    // trigger).
    bool isStillValid(Workspace& workspace, Accessibility& accessibility, const TypedAfter& typedAfter = {}) const;
};

} // namespace quillmark
