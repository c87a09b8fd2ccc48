#pragma once

#include <QUuid>
#include <QtGlobal>

#include <optional>

namespace quillmark {

// The coordinator's record of user input and of the one expansion that may run. The coordinator guards it
// with its stateLock; nothing here locks, and every operation is pure so the rules can be tested alone.
struct ExpansionInputState {
    // One expansion run. It stays current only while no user input arrived after it began, other than keys that
    // type text: those the run keeps after the expanded text, in the order typed.
    struct Attempt {
        QUuid id;
        quint64 revision = 0;
        friend bool operator==(const Attempt&, const Attempt&) = default;
    };

    // Raised by every input event the user made, so an expansion that was prepared before the user went on
    // typing or clicking can tell it is stale. Unsigned arithmetic wraps from the largest value to 0.
    quint64 revision = 0;
    // How many of the latest revisions were keys that only typed text: inputs since a revision are all typing
    // while there are no more of them than this.
    quint64 typedStreak = 0;
    // The revision the last typed key brought: releases and other events leave it, so that what waits for a pause
    // in the typing is not put off by the release of the key it waits after.
    quint64 lastTypedRevision = 0;
    std::optional<Attempt> active;
    // True while a fill-in form is showing; input then belongs to the form and does not raise the revision.
    bool isPresentingFillIn = false;

    // One input event: raises the revision unless a fill-in form shows, and returns the revision afterwards.
    quint64 noteInputEvent() {
        if (!isPresentingFillIn)
            disrupt();
        return revision;
    }

    // A key that typed text and nothing else: raises the revision, but an attempt begun before it stays current.
    quint64 noteTypedKey() {
        if (!isPresentingFillIn) {
            ++revision;
            ++typedStreak;
            lastTypedRevision = revision;
        }
        return revision;
    }

    // Something other than typing happened: every attempt begun before is stale.
    void disrupt() {
        ++revision;
        typedStreak = 0;
    }

    // Whether input other than typed text came after `since` (the revision wraps; the difference does not).
    bool disruptedSince(quint64 since) const { return revision - since > typedStreak; }

    // Opens an attempt unless one is running; unforced, only when nothing but typing happened since
    // expectedRevision.
    std::optional<Attempt> begin(quint64 expectedRevision, bool force) {
        if (active)
            return std::nullopt;
        if (!force && disruptedSince(expectedRevision))
            return std::nullopt;
        active = Attempt{QUuid::createUuid(), force ? revision : expectedRevision};
        return active;
    }

    void finish(const Attempt& attempt) {
        if (active && *active == attempt)
            active.reset();
    }

    bool isCurrent(const Attempt& attempt) const {
        return active && *active == attempt && !disruptedSince(attempt.revision);
    }
};

// In the after-delimiter trigger mode, the abbreviation just completed, waiting for its delimiter key.
struct DelimiterMatchState {
    struct Match {
        QUuid snippetID;
        int abbreviationLength = 0; // in grapheme clusters
        friend bool operator==(const Match&, const Match&) = default;
    };
    std::optional<Match> pending;
};

} // namespace quillmark
