#pragma once

#include <QString>
#include <QtGlobal>

namespace quillmark {

// What the keystroke monitor reports to. The monitor holds its delegate weakly and keeps a strong reference
// only for the life of one queued hand-off.
class KeystrokeMonitorDelegate {
public:
    virtual ~KeystrokeMonitorDelegate() = default;

    // Raises the input revision (unless a fill-in form is showing) and returns its value afterwards. Called on
    // the capture thread for every key-down and mouse-down the program did not post, before the event is
    // classified, and on the main thread for every application activation. Never fails; must stay short.
    virtual quint64 noteInputEvent() = 0;

    // What noteInputEvent does, for a key-down that types text with no chord held (the user typing on): the
    // revision rises, but an expansion begun before may go on and keep the key after its text. Capture thread.
    virtual quint64 noteTypedKey() { return noteInputEvent(); }

    // A key-down that typed `text` (1 to 4 UTF-16 units, no control characters). `allowSuggestions` is false
    // when the main thread lags behind typing; `revision` is what noteInputEvent returned for this key.
    // Main thread.
    virtual void handleKeystroke(const QString& text, bool allowSuggestions, quint64 revision) = 0;

    // A plain Delete (backspace) key press. Main thread.
    virtual void handleBackspace() = 0;

    // Forget what was typed so far: a click, a modifier chord, a key without text, capture re-enabled, an
    // input-source change or an application switch. Main thread.
    virtual void handleReset() = 0;
};

} // namespace quillmark
