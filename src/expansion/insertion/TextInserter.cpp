#include "expansion/insertion/TextInserter.h"

#include "platform/KeyInjector.h"
#include "platform/Workspace.h"

namespace quillmark {

TextInserter::TextInserter(Pasteboard& clipboard, KeyInjector& injector, Workspace& workspace)
    : clipboard_(clipboard), injector_(injector), workspace_(workspace) {}

TextInserter::TextInserter(Pasteboard& clipboard, Pasteboard& primarySelection, KeyInjector& injector,
                           Workspace& workspace, PasteChordLookup pasteChord)
    : clipboard_(clipboard), primarySelection_(&primarySelection), injector_(injector), workspace_(workspace),
      pasteChord_(std::move(pasteChord)) {}

Pasteboard& TextInserter::pasteboard(PasteSelection selection) const {
    // Without a lookup every chord reads the clipboard; with one, both selections are there.
    return selection == PasteSelection::primary && primarySelection_ ? *primarySelection_ : clipboard_;
}

TextInserter::Snapshot TextInserter::takeSnapshot(PasteSelection selection) {
    Pasteboard& board = pasteboard(selection);
    Snapshot snapshot;
    snapshot.selection = selection;
    snapshot.changeCount = board.changeCount();
    snapshot.items = board.snapshot();
    return snapshot;
}

TextInserter::Snapshot TextInserter::beginSnapshot(PasteSelection selection) {
    Pasteboard& board = pasteboard(selection);
    Snapshot snapshot;
    snapshot.selection = selection;
    snapshot.changeCount = board.changeCount();
    snapshot.pending = board.beginSnapshot();
    if (!snapshot.pending)
        snapshot.items = board.snapshot();
    return snapshot;
}

std::optional<TextInserter::Snapshot> TextInserter::beginSnapshotElsewhere(PasteSelection selection) {
    Pasteboard& board = pasteboard(selection);
    Snapshot snapshot;
    snapshot.selection = selection;
    snapshot.changeCount = board.changeCount();
    snapshot.pending = board.beginSnapshot();
    if (!snapshot.pending)
        return std::nullopt;
    return snapshot;
}

TextInserter::SavedPasteboard TextInserter::writeOver(Snapshot snapshot, const PasteContent& content) {
    Pasteboard& board = pasteboard(snapshot.selection);
    if (snapshot.pending) {
        std::optional<QList<PasteboardItem>> copied = snapshot.pending->collect();
        snapshot.pending.reset();
        snapshot.items = copied ? std::move(*copied) : board.snapshot();
    }
    if (board.changeCount() != snapshot.changeCount)
        snapshot = takeSnapshot(snapshot.selection); // someone wrote since: what is there now is the user's
    SavedPasteboard saved;
    saved.selection = snapshot.selection;
    saved.items = std::move(snapshot.items);
    saved.changeCountAfterWrite = board.clearAndWrite({content.item()});
    return saved;
}

PasteChord TextInserter::pasteShortcut(qint32 targetProcess) const {
    if (!pasteChord_)
        return PasteChord{};
    const auto app = workspace_.runningApplication(targetProcess);
    return pasteChord_(app ? app->bundleIdentifier : QString());
}

bool TextInserter::postPasteShortcut(const PasteChord& chord) {
    return injector_.postKey(chord.keys.keyCode, chord.keys.modifiers);
}

std::optional<std::chrono::steady_clock::time_point> TextInserter::lastRequestForPaste(PasteSelection selection) const {
    return pasteboard(selection).lastRequestForOwnWrite();
}

int TextInserter::pastedContentFetches(PasteSelection selection) const {
    return pasteboard(selection).ownWriteFetches();
}

int TextInserter::pastedContentRefusals(PasteSelection selection) const {
    return pasteboard(selection).ownWriteRefusals();
}

bool TextInserter::isFrontmost(qint32 targetProcess) const {
    const auto frontmost = workspace_.frontmostApplication();
    return frontmost && frontmost->processIdentifier == targetProcess;
}

void TextInserter::setBeforeServe(PasteSelection selection, std::function<void()> hook) {
    pasteboard(selection).setBeforeServe(std::move(hook));
}

void TextInserter::restorePasteboard(const SavedPasteboard& saved) {
    Pasteboard& board = pasteboard(saved.selection);
    if (!board.holdsOwnWrite(saved.changeCountAfterWrite))
        return; // someone wrote there during the wait: their content wins
    board.clearAndWrite(saved.items);
}

} // namespace quillmark
