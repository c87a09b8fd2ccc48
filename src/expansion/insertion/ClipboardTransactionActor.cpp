#include "expansion/insertion/ClipboardTransactionActor.h"

#include "expansion/insertion/InsertionSleeper.h"
#include "expansion/insertion/TextInserter.h"
#include "expansion/insertion/TypeThrough.h"
#include "support/Log.h"

#include <optional>

namespace quillmark {

ClipboardTransactionActor::ClipboardTransactionActor(TextInserter& inserter, InsertionSleeper& sleeper)
    : inserter_(inserter), sleeper_(sleeper) {}

QCoro::Task<bool> ClipboardTransactionActor::performPaste(PasteContent content, std::chrono::milliseconds restoreDelay,
                                                          qint32 targetProcess, std::function<bool()> guard) {
    std::function<bool(const ClipboardStep&)> stepping = [guard = std::move(guard)](const ClipboardStep&) {
        return guard();
    };
    const bool result = co_await performPaste(std::move(content), restoreDelay, targetProcess, std::move(stepping));
    co_return result;
}

QCoro::Task<bool> ClipboardTransactionActor::performPaste(PasteContent content, std::chrono::milliseconds restoreDelay,
                                                          qint32 targetProcess,
                                                          std::function<bool(const ClipboardStep&)> guard,
                                                          std::shared_ptr<TypeThrough> typeThrough) {
    // The work refers to this frame's arguments, which live until the gate's task has finished.
    const auto exclusive = gate_.withExclusiveAccess([&] {
        return transaction(std::move(content), restoreDelay, targetProcess, std::move(guard), std::move(typeThrough));
    });
    const bool result = co_await exclusive;
    co_return result;
}

QCoro::Task<bool> ClipboardTransactionActor::transaction(PasteContent content, std::chrono::milliseconds restoreDelay,
                                                         qint32 targetProcess,
                                                         std::function<bool(const ClipboardStep&)> guard,
                                                         std::shared_ptr<TypeThrough> typeThrough) {
    // Guard (which may erase the abbreviation), write and paste chord form one stretch: nothing else of ours
    // runs on the main thread between the erasing and the paste. The content goes on the selection the
    // target's chord reads, found once, so that the chord posted is the one the write was for.
    const PasteChord chord = inserter_.pasteShortcut(targetProcess);
    // Where the copy of the user's content can run off the main thread, it starts now, before the guard's
    // checks: reading changes nothing, a refusal just drops it, and a clipboard that changes meanwhile is
    // copied again before our write. It runs while the guard checks and posts its keys; our write follows in
    // the first gap that finds it done, and never waits for it there.
    std::optional<TextInserter::Snapshot> snapshot = inserter_.beginSnapshotElsewhere(chord.reads);
    std::optional<TextInserter::SavedPasteboard> written;
    const ClipboardStep step = [&] {
        if (!snapshot) {
            snapshot = inserter_.beginSnapshot(chord.reads);
            return true;
        }
        if (!written && TextInserter::isSnapshotReady(*snapshot))
            written = inserter_.writeOver(std::move(*snapshot), content);
        return !written;
    };
    if (!guard(step)) {
        if (written) // a guard that wrote and then refused: the user's content goes back at once
            inserter_.restorePasteboard(*written);
        co_return false;
    }
    if (!snapshot)
        snapshot = inserter_.beginSnapshot(chord.reads);
    if (!written)
        written = inserter_.writeOver(std::move(*snapshot), content);
    const TextInserter::SavedPasteboard saved = std::move(*written);
    // The user's keys that landed among the Deletes go out too, and the display takes no other client's keys
    // until the chord is posted; those that come after the chord are seen to when the content is fetched.
    const auto postChord = [&] {
        if (typeThrough && typeThrough->beforePasteChord()) {
            std::weak_ptr<TypeThrough> weak = typeThrough;
            inserter_.setBeforeServe(chord.reads, [weak] {
                if (const auto keeping = weak.lock())
                    keeping->beforeServe();
            });
        }
        const bool chordPosted = inserter_.postPasteShortcut(chord);
        if (!chordPosted)
            qCDebug(lcExpansionCoordinator, "The paste chord could not be posted");
        if (typeThrough)
            typeThrough->afterPasteChord();
        return chordPosted;
    };
    bool posted = postChord();

    // The application reads our content while we wait; our event loop answers its requests meanwhile. Some
    // ask more than once for one paste, and the content stays until they have fetched it as often as their
    // paste chord says and then stopped asking for a while (as long as the chord says):
    // Chromium fetches it once, asks for the formats again with every key it takes meanwhile, and inserts
    // what a second fetch gets, which a busy page makes seconds later. Even a cancelled wait restores.
    bool completed = co_await sleeper_.sleep(restoreDelay);
    bool mayPostAgain = chord.formatsKeptFor.count() > 0;
    for (auto waited = restoreDelay; completed && posted && waited < chord.longestFetchWait;
         waited += readPollInterval) {
        const int fetches = inserter_.pastedContentFetches(chord.reads);
        const auto asked = inserter_.lastRequestForPaste(chord.reads);
        if (fetches >= chord.fetchesPerPaste && (!asked || sleeper_.now() - *asked >= chord.fetchQuiet))
            break;
        if (mayPostAgain && fetches == 0 && inserter_.pastedContentRefusals(chord.reads) > 0) {
            // It chose a format from a list it read before our write and pasted nothing. Once that list is out
            // of date it reads ours, if the user is still typing in it.
            mayPostAgain = false;
            qCInfo(lcExpansionCoordinator,
                   "The application asked for a format the pasted content lacks; the paste goes again once it "
                   "reads the formats anew");
            completed = co_await sleeper_.sleep(chord.formatsKeptFor);
            if (!completed || !inserter_.isFrontmost(targetProcess) || (typeThrough && typeThrough->movedOn()))
                break;
            // A fetch meanwhile was the paste after all (one that fell back on another format): never twice.
            if (inserter_.pastedContentFetches(chord.reads) == 0)
                posted = postChord();
            waited = restoreDelay - readPollInterval;
        }
        completed = co_await sleeper_.sleep(readPollInterval);
    }
    if (posted && inserter_.pastedContentFetches(chord.reads) == 0 && inserter_.pastedContentRefusals(chord.reads) > 0)
        qCWarning(lcExpansionCoordinator,
                  "The application asked for a format the pasted content lacks and pasted nothing");
    if (typeThrough) {
        inserter_.setBeforeServe(chord.reads, {});
        typeThrough->finish();
    }
    inserter_.restorePasteboard(saved);
    co_return posted;
}

} // namespace quillmark
