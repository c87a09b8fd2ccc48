#pragma once

#include "expansion/PasteContent.h"
#include "platform/PasteChord.h"
#include "platform/Pasteboard.h"

#include <QList>

namespace quillmark {

class KeyInjector;
class Workspace;

// The clipboard and key operations of one paste transaction. Holds no state of its own. Main thread only.
class TextInserter {
public:
    struct SavedPasteboard {
        QList<PasteboardItem> items;
        quint64 changeCountAfterWrite = 0;
    };

    // `pasteChord` names the applications that paste on something other than Control+V; none means Control+V
    // everywhere.
    TextInserter(Pasteboard& pasteboard, KeyInjector& injector, Workspace& workspace, PasteChordLookup pasteChord = {});

    // A copy of everything on the clipboard and the change count it was taken at.
    struct Snapshot {
        QList<PasteboardItem> items;
        quint64 changeCount = 0;
    };

    // Copies everything on the clipboard, then replaces it by the content.
    SavedPasteboard saveAndWritePasteboard(const PasteContent& content);
    // Reading changes nothing, so the copy may be taken ahead of the write (while keys are being posted).
    Snapshot takeSnapshot();
    // Replaces the clipboard by the content; a snapshot the clipboard has moved on from is taken again first.
    SavedPasteboard writeOver(Snapshot snapshot, const PasteContent& content);

    // The chord that makes the target process paste.
    KeyChord pasteShortcut(qint32 targetProcess) const;
    // Whether the paste chord can be posted now.
    bool canPostPasteShortcut(qint32 targetProcess);
    // Posts the paste chord (press and release pairs). False when it could not be posted.
    bool postPasteShortcut(qint32 targetProcess);

    // Whether an application has fetched what saveAndWritePasteboard wrote.
    bool pastedContentWasRead() const;

    // Puts the saved items back, unless someone wrote to the clipboard after our write: then theirs stays.
    void restorePasteboard(const QList<PasteboardItem>& saved, quint64 changeCountAfterWrite);

private:
    Pasteboard& pasteboard_;
    KeyInjector& injector_;
    Workspace& workspace_;
    PasteChordLookup pasteChord_;
};

} // namespace quillmark
