#pragma once

#include "expansion/insertion/ClipboardTransactionGate.h"
#include "expansion/insertion/PasteContent.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

namespace quillmark {

class InsertionSleeper;
class TextInserter;
class TypeThrough;

// Pastes content into another application through the clipboard without losing what the user had there:
// save, write, paste chord, wait for the application to read it, put the old content back. An application
// whose paste chord reads the primary selection gets the content there instead, with the same care for what
// the user had selected, and the clipboard is not touched. One transaction at a time in the whole program, in
// arrival order. The application makes one and shares it.
class ClipboardTransactionActor {
public:
    // Text and rich text get this long to be read; images get imageRestoreDelay.
    static constexpr std::chrono::milliseconds textRestoreDelay{120};
    static constexpr std::chrono::milliseconds imageRestoreDelay{180};
    // A target that has not fetched the content when the delay is over (a slow or busy application) gets more
    // time, in steps of this, up to its paste chord's longestFetchWait in all; restoring before it reads
    // would paste the old clipboard.
    static constexpr std::chrono::milliseconds readPollInterval{10};

    ClipboardTransactionActor(TextInserter& inserter, InsertionSleeper& sleeper);

    // Waits for the gate, then runs `guard` on the main thread and, when it allows, writes the content and
    // posts the paste chord in the same stretch, waits `restoreDelay` (longer while the content has not been
    // fetched as often as the chord says or was asked about less than the chord's fetchQuiet ago, up to the
    // chord's longestFetchWait; a cancelled wait ends early) and restores. True only when the guard allowed and
    // the paste chord was posted; a refusing guard leaves the clipboard untouched.
    QCoro::Task<bool> performPaste(PasteContent content, std::chrono::milliseconds restoreDelay, qint32 targetProcess,
                                   std::function<bool()> guard);

    // Does the next clipboard step of the transaction that need not wait (starting the copy of the user's
    // clipboard, then our write once the copy is done); true while a step is left. Handed to a guard that
    // erases, to fill the pauses between its key presses.
    using ClipboardStep = std::function<bool()>;
    // As above, but the guard may run the clipboard steps itself once it has allowed and begun to erase (never
    // before: a refusal leaves the clipboard untouched). The steps it leaves run after it.
    // With `typeThrough`, the keys the user types meanwhile are kept after the pasted content (see TypeThrough).
    QCoro::Task<bool> performPaste(PasteContent content, std::chrono::milliseconds restoreDelay, qint32 targetProcess,
                                   std::function<bool(const ClipboardStep&)> guard,
                                   std::shared_ptr<TypeThrough> typeThrough = nullptr);

    ClipboardTransactionGate& transactionGate() { return gate_; }
    TextInserter& textInserter() { return inserter_; }

private:
    QCoro::Task<bool> transaction(PasteContent content, std::chrono::milliseconds restoreDelay, qint32 targetProcess,
                                  std::function<bool(const ClipboardStep&)> guard,
                                  std::shared_ptr<TypeThrough> typeThrough);

    TextInserter& inserter_;
    InsertionSleeper& sleeper_;
    ClipboardTransactionGate gate_;
};

} // namespace quillmark
