#pragma once

#include "platform/PasteChord.h"

#include <QList>
#include <QtGlobal>

#include <functional>

namespace quillmark {

// Takes a few key combinations for the whole session (the hot keys): a key-down of one of them reaches the
// handler and never the application in front, which would otherwise act on it too (select all, open a
// window...). It runs on its own, whether or not text expansion is running.
class GlobalKeyMonitor {
public:
    // A key-down of one of the combinations, with its virtual key code and modifier flags
    // (platform/InputEvent.h), on the main thread.
    using Handler = std::function<void(quint16 keyCode, quint64 flags)>;

    virtual ~GlobalKeyMonitor() = default;

    // Takes `combinations` (virtual key code and the modifiers that must be held, exactly; Caps Lock and
    // Num Lock do not matter). A combination that another program already holds stays off and is said so in
    // the log. False when no key can be taken at all (no display).
    virtual bool start(QList<KeyChord> combinations, Handler handler) = 0;
    virtual void stop() = 0;
};

} // namespace quillmark
