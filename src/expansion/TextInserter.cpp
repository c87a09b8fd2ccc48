#include "expansion/TextInserter.h"

#include "platform/KeyInjector.h"
#include "platform/Workspace.h"

namespace quillmark {

TextInserter::TextInserter(Pasteboard& pasteboard, KeyInjector& injector, Workspace& workspace,
                           PasteChordLookup pasteChord)
    : pasteboard_(pasteboard), injector_(injector), workspace_(workspace), pasteChord_(std::move(pasteChord)) {}

TextInserter::SavedPasteboard TextInserter::saveAndWritePasteboard(const PasteContent& content) {
    return writeOver(takeSnapshot(), content);
}

TextInserter::Snapshot TextInserter::takeSnapshot() {
    Snapshot snapshot;
    snapshot.changeCount = pasteboard_.changeCount();
    snapshot.items = pasteboard_.snapshot();
    return snapshot;
}

TextInserter::SavedPasteboard TextInserter::writeOver(Snapshot snapshot, const PasteContent& content) {
    if (pasteboard_.changeCount() != snapshot.changeCount)
        snapshot = takeSnapshot(); // someone copied since: the user's clipboard is now theirs
    SavedPasteboard saved;
    saved.items = std::move(snapshot.items);
    saved.changeCountAfterWrite = pasteboard_.clearAndWrite({content.item()});
    return saved;
}

KeyChord TextInserter::pasteShortcut(qint32 targetProcess) const {
    if (!pasteChord_)
        return KeyChord{};
    const auto app = workspace_.runningApplication(targetProcess);
    return pasteChord_(app ? app->bundleIdentifier : QString());
}

bool TextInserter::canPostPasteShortcut(qint32 targetProcess) {
    const KeyChord chord = pasteShortcut(targetProcess);
    return injector_.canPost(chord.keyCode, chord.modifiers);
}

bool TextInserter::postPasteShortcut(qint32 targetProcess) {
    const KeyChord chord = pasteShortcut(targetProcess);
    return injector_.postKey(chord.keyCode, chord.modifiers);
}

bool TextInserter::pastedContentWasRead() const {
    return pasteboard_.ownWriteWasRead();
}

void TextInserter::restorePasteboard(const QList<PasteboardItem>& saved, quint64 changeCountAfterWrite) {
    if (!pasteboard_.holdsOwnWrite(changeCountAfterWrite))
        return; // someone copied during the wait: their content wins
    pasteboard_.clearAndWrite(saved);
}

} // namespace quillmark
