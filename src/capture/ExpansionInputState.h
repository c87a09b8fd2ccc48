#pragma once

#include <QtGlobal>

namespace quillmark {

// The part of the coordinator's expansion state that the capture thread reaches through noteInputEvent. The
// coordinator guards it with its stateLock; nothing here locks.
struct ExpansionInputState {
    // Raised by every input event the user made, so an expansion that was prepared before the user went on
    // typing or clicking can tell it is stale.
    quint64 revision = 0;
    // True while a fill-in form is showing; input then belongs to the form and does not raise the revision.
    bool isPresentingFillIn = false;

    // One input event: raises the revision unless a fill-in form shows, and returns the revision afterwards.
    // The caller holds the lock that guards this state.
    quint64 noteInputEvent() {
        if (!isPresentingFillIn)
            ++revision;
        return revision;
    }
};

} // namespace quillmark
