#pragma once

#include "platform/InputEvent.h"

#include <QString>

#include <chrono>
#include <functional>

namespace quillmark {

// A key with the modifiers held for it.
struct KeyChord {
    quint16 keyCode = keycode::v;
    quint64 modifiers = modifier::control;
    friend bool operator==(const KeyChord&, const KeyChord&) = default;
};

// Which of the desktop's selections an application's paste key inserts: the clipboard most of the time; the
// primary selection (the text last selected) in terminals whose only paste key is Shift+Insert.
enum class PasteSelection { clipboard, primary };

// How the text before a paste (the abbreviation, the keys typed meanwhile) is taken out: with Deletes, or by
// selecting it with Shift+Left for the paste (or the first key typed again) to replace.
enum class EraseBy { deleting, selecting };

// How an application pastes: the chord to post and the selection the chord reads, so that the content goes
// where that chord takes it from.
struct PasteChord {
    KeyChord keys;
    PasteSelection reads = PasteSelection::clipboard;
    // The least time between two keys posted to the application in a row (the Deletes that erase, the keys
    // typed again after the paste). Some take a key that follows the same key too closely for a held key's
    // repeat and drop it.
    std::chrono::microseconds keyPause{1000};
    // The application takes a press stamped in the same millisecond as the release of the same key before it
    // for a held key's repeat, and drops it while it is behind: such presses must reach it stamped apart (see
    // KeyInjector::setRepeatsStampedApart). Elsewhere they go out as they come.
    bool repeatsStampedApart = false;
    // How long the application must have asked nothing about the pasted content before the clipboard is
    // given back: some ask again, and insert what they get then, a while after their first fetch.
    std::chrono::milliseconds fetchQuiet{150};
    // Selecting where the application runs a Delete only once it has nothing else to do and drops every key
    // that reaches it before (the paste chord, a typed key, the next Delete).
    EraseBy erase = EraseBy::deleting;
    // How many times the application fetches the content for one paste: it inserts what the last fetch gets,
    // and the clipboard keeps the content until then.
    int fetchesPerPaste = 1;
    // How long the clipboard keeps the content at most for those fetches, from the paste chord on; a target
    // that has not fetched them all by then gets the user's content back (and may paste that).
    std::chrono::milliseconds longestFetchWait{2000};
    // How long the application may go on choosing from the list of formats it read from the clipboard before,
    // whoever owns it now (zero: it reads the list anew for every paste). A paste that asked ours for a format
    // from such a list, which ours lacks, got nothing: the chord goes again once the list is out of date.
    std::chrono::milliseconds formatsKeptFor{0};
    friend bool operator==(const PasteChord&, const PasteChord&) = default;
};

// The paste chord of the application with this identifier (a desktop-entry id or a window class name); the
// platform layer knows which applications want something other than Control+V on the clipboard.
using PasteChordLookup = std::function<PasteChord(const QString& applicationIdentifier)>;

} // namespace quillmark
