#pragma once

#include "expansion/insertion/PasteContent.h"
#include "platform/PasteChord.h"
#include "platform/Pasteboard.h"

#include <QList>

#include <memory>
#include <optional>

namespace quillmark {

class KeyInjector;
class Workspace;

// The clipboard and key operations of one paste transaction. Holds no state of its own. Main thread only.
// Content goes through the selection the target's paste chord reads: the clipboard, or the primary selection
// for the applications that paste only that; the other selection is left alone.
class TextInserter {
public:
    // A copy of everything on one selection and the change count it was taken at.
    struct Snapshot {
        PasteSelection selection = PasteSelection::clipboard;
        QList<PasteboardItem> items;
        quint64 changeCount = 0;
        // A copy still being taken off the main thread; `items` holds nothing until it is collected.
        std::shared_ptr<PendingSnapshot> pending;
    };
    // What the user had on the selection before our write, and the change count our write left.
    struct SavedPasteboard {
        PasteSelection selection = PasteSelection::clipboard;
        QList<PasteboardItem> items;
        quint64 changeCountAfterWrite = 0;
    };

    // Control+V everywhere, on the clipboard.
    TextInserter(Pasteboard& clipboard, KeyInjector& injector, Workspace& workspace);
    // `pasteChord` names the applications that paste on something other than Control+V, and those that paste
    // the primary selection, which `primarySelection` is.
    TextInserter(Pasteboard& clipboard, Pasteboard& primarySelection, KeyInjector& injector, Workspace& workspace,
                 PasteChordLookup pasteChord);

    // Reading changes nothing, so the copy may be taken ahead of the write (while keys are being posted).
    Snapshot takeSnapshot(PasteSelection selection = PasteSelection::clipboard);
    // The same copy, started off the main thread where the clipboard can (else taken now), so that it runs
    // while keys are posted.
    Snapshot beginSnapshot(PasteSelection selection = PasteSelection::clipboard);
    // The copy off the main thread only: none when the clipboard cannot copy that way (nothing is read then).
    std::optional<Snapshot> beginSnapshotElsewhere(PasteSelection selection = PasteSelection::clipboard);
    // Whether writeOver would find the copy done (and so not wait for it).
    static bool isSnapshotReady(const Snapshot& snapshot) { return !snapshot.pending || snapshot.pending->isReady(); }
    // Replaces the snapshot's selection by the content; a snapshot the selection has moved on from is taken
    // again first. A copy still running is waited for.
    SavedPasteboard writeOver(Snapshot snapshot, const PasteContent& content);

    // How the target process pastes: the chord, and the selection the content has to be on.
    PasteChord pasteShortcut(qint32 targetProcess) const;
    // Posts the paste chord (press and release pairs). False when it could not be posted.
    bool postPasteShortcut(const PasteChord& chord);

    // When the target last asked anything about the pasted content (see Pasteboard::lastRequestForOwnWrite).
    std::optional<std::chrono::steady_clock::time_point>
    lastRequestForPaste(PasteSelection selection = PasteSelection::clipboard) const;
    // How many times applications have fetched what the last write to `selection` put there.
    int pastedContentFetches(PasteSelection selection = PasteSelection::clipboard) const;
    // How many requests for it asked for a format it does not hold.
    int pastedContentRefusals(PasteSelection selection = PasteSelection::clipboard) const;
    // Whether the process is the frontmost application.
    bool isFrontmost(qint32 targetProcess) const;

    // Runs `hook` right before an application is handed what our write to `selection` put there (empty: nothing).
    void setBeforeServe(PasteSelection selection, std::function<void()> hook);

    // Puts the saved items back, unless someone wrote to that selection after our write: then theirs stays.
    void restorePasteboard(const SavedPasteboard& saved);

private:
    Pasteboard& pasteboard(PasteSelection selection) const;

    Pasteboard& clipboard_;
    Pasteboard* primarySelection_ = nullptr;
    KeyInjector& injector_;
    Workspace& workspace_;
    PasteChordLookup pasteChord_;
};

} // namespace quillmark
