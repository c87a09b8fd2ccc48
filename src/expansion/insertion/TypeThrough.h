#pragma once

#include "capture/TypeAheadLog.h"
#include "platform/KeyInjector.h"
#include "platform/PasteChord.h"

#include <QList>

#include <chrono>
#include <memory>
#include <optional>

namespace quillmark {

class InsertionSleeper;

// Keeps what the user types while one paste transaction erases his abbreviation and pastes, after the pasted
// text and in the order typed. The display takes his keys and ours in one order, which the type-ahead log
// holds; a mark we post tells how far it goes. Each key of his that landed after the trigger is erased too, at
// a point where it is the last thing in the field, and typed again once the paste has gone in:
//  - before the paste chord: his keys that landed among (or before) our Deletes;
//  - right before the application is handed the pasted content: his keys that came after the chord, which an
//    application that fetches the content asynchronously (GTK, browsers, office suites, terminals) would put
//    in front of it, and one that waits for it would put behind;
//  - then, once the content has gone out, what he typed is typed again.
// Each of these points holds the display for other clients' input while it counts and posts (a few
// milliseconds), so that no key of theirs lands between the count and our keys. Keys after a key that is more
// than typing (a click, a chord, Delete, Return) are left where they land. Where the application loses keys that
// follow a Delete, his keys are selected instead of erased: the paste, or the first key typed again, replaces
// them. Main thread.
class TypeThrough : public std::enable_shared_from_this<TypeThrough> {
public:
    // How long a mark may take to come back through the key source before the order is given up.
    static constexpr std::chrono::milliseconds markerWait{50};
    // The most rounds of counting and erasing before the paste: a typist faster than the erasing is not
    // followed for ever.
    static constexpr int maxRounds = 8;
    // `triggerRevision`: the input revision of the key that completed the abbreviation. `keyPause`: the time
    // between two keys posted in a row, as the application needs it. `erase`: how his keys are taken out; where
    // they are selected, the application is one that pastes where its caret was when it asked for the content
    // (see beforeServe).
    TypeThrough(KeyInjector& injector, const TypeAheadLog& log, InsertionSleeper& sleeper, quint64 triggerRevision,
                std::chrono::microseconds keyPause = std::chrono::milliseconds(1), EraseBy erase = EraseBy::deleting);
    ~TypeThrough();
    TypeThrough(const TypeThrough&) = delete;
    TypeThrough& operator=(const TypeThrough&) = delete;

    // The text typed after the trigger (for the check that the field is as it was left): as far as the log has
    // taken it in, or (`typedUpToNow`) every key the display has taken before the call, which waits for a mark
    // to come back through the key source (as far as the log goes when none does). An application shows a key
    // as soon as the display passes it on, which may be before the key source has passed it to the log.
    QString typedSoFar() const;
    QString typedUpToNow();
    // Whether the order of his keys and ours can be told here (a mark comes back). Asked once; a key source
    // that cannot record marks makes it false, and the keys typed meanwhile then cancel the expansion.
    bool canOrder();

    // Right before the paste chord: erases the keys of his that landed before, and holds the display until
    // afterPasteChord. False when the order cannot be known (no marks): nothing else is done then.
    bool beforePasteChord();
    void afterPasteChord();
    // Whether he did more than type since the trigger (a click, a chord, Return): what follows is his.
    bool movedOn() const;
    // An application is about to be handed the content (main thread, inside the clipboard's answer).
    void beforeServe();
    // The transaction ends: what was erased and not typed again yet is typed now.
    void finish();

    int keptKeyCount() const { return int(kept_.size()); }

private:
    // Marks, waits, counts and erases until no key of his is left uncounted before the last mark. False when a
    // mark did not come back.
    bool settle();
    // Where his keys are selected: those that reached the application while it fetched the content went in
    // behind its caret, which it leaves at the end of the pasted text. They are selected forwards and kept.
    void takeKeysBehindTheCaret();
    void typeAgain();

    KeyInjector& injector_;
    const TypeAheadLog& log_;
    InsertionSleeper& sleeper_;
    quint64 triggerRevision_;
    std::chrono::microseconds keyPause_;
    EraseBy erase_;
    // His keys erased so far, in the order typed.
    QList<InputEvent> kept_;
    std::optional<bool> canOrder_;
    // The mark posted as the content went out (where his keys are selected).
    std::optional<quint64> servedMark_;
    bool ordered_ = false; // the erasing before the chord worked: the later points follow it
    bool served_ = false;  // the content was handed out once
    bool typedAgain_ = false;
    bool holding_ = false;
};

} // namespace quillmark
