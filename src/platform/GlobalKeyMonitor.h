#pragma once

#include <QtGlobal>

#include <functional>

namespace quillmark {

// Watches the session's key-downs for hot keys without grabbing them: the key still reaches the
// application in front. It runs on its own, whether or not text expansion is running.
class GlobalKeyMonitor {
public:
    // A key-down with its virtual key code and modifier flags (platform/InputEvent.h), on the main thread.
    using Handler = std::function<void(quint16 keyCode, quint64 flags)>;

    virtual ~GlobalKeyMonitor() = default;

    // False when key-downs cannot be watched (no display, extension missing).
    virtual bool start(Handler handler) = 0;
    virtual void stop() = 0;
};

} // namespace quillmark
