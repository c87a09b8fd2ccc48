#include "expansion/ClipboardTransactionActor.h"

#include "expansion/InsertionSleeper.h"
#include "expansion/TextInserter.h"

namespace quillmark {

ClipboardTransactionActor::ClipboardTransactionActor(TextInserter& inserter, InsertionSleeper& sleeper)
    : inserter_(inserter), sleeper_(sleeper) {}

QCoro::Task<bool> ClipboardTransactionActor::performPaste(PasteContent content, std::chrono::milliseconds restoreDelay,
                                                          qint32 targetProcess, std::function<bool()> guard) {
    co_await gate_.acquire();
    bool result = false;
    try {
        result = co_await transaction(std::move(content), restoreDelay, targetProcess, std::move(guard));
    } catch (...) {
        gate_.release();
        throw;
    }
    gate_.release();
    co_return result;
}

QCoro::Task<bool> ClipboardTransactionActor::transaction(PasteContent content, std::chrono::milliseconds restoreDelay,
                                                         qint32 targetProcess, std::function<bool()> guard) {
    // Guard (which may erase the abbreviation), write and paste chord form one stretch: nothing else of ours
    // runs on the main thread between the erasing and the paste.
    if (!guard())
        co_return false;
    const TextInserter::SavedPasteboard saved = inserter_.saveAndWritePasteboard(content);
    const bool posted = inserter_.postPasteShortcut(targetProcess);

    // The application reads our content while we wait; our event loop answers its requests meanwhile. Even
    // a cancelled wait restores.
    bool completed = co_await sleeper_.sleep(restoreDelay);
    for (auto waited = restoreDelay;
         completed && posted && !inserter_.pastedContentWasRead() && waited < longestReadWait;
         waited += readPollInterval)
        completed = co_await sleeper_.sleep(readPollInterval);
    inserter_.restorePasteboard(saved.items, saved.changeCountAfterWrite);
    co_return posted;
}

} // namespace quillmark
