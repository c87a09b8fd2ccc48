#include "expansion/TextInserter.h"

#include "platform/KeyInjector.h"
#include "platform/Workspace.h"

namespace quillmark {

TextInserter::TextInserter(Pasteboard& pasteboard, KeyInjector& injector, Workspace& workspace,
                           PasteChordLookup pasteChord)
    : pasteboard_(pasteboard), injector_(injector), workspace_(workspace), pasteChord_(std::move(pasteChord)) {}

TextInserter::SavedPasteboard TextInserter::saveAndWritePasteboard(const PasteContent& content) {
    SavedPasteboard saved;
    saved.items = pasteboard_.snapshot();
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
