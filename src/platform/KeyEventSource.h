#pragma once

#include "platform/InputEvent.h"

#include <functional>

namespace quillmark {

// A listen-only source of the session's key-down and mouse-down events. It never alters, delays or swallows
// an event. Events are delivered on the source's own capture thread.
class KeyEventSource {
public:
    using Callback = std::function<void(const InputEvent&)>;

    virtual ~KeyEventSource() = default;

    // Starts capture on a thread of its own and delivers every event to `callback` on that thread.
    // Returns false when capture cannot start (no display, extension missing). Starting a running source
    // replaces nothing and returns true.
    [[nodiscard]] virtual bool start(Callback callback) = 0;

    // Stops capture and joins the capture thread; after it returns the callback is never called again.
    // Idempotent; callable from any thread except the capture thread.
    virtual void stop() = 0;

    // Capture was started and is running now (the thread lives and its connection is healthy).
    virtual bool isEnabled() const = 0;

    // Brings a started source whose capture was interrupted back to running (reconnects, restarts the
    // thread). Callable from any thread, the capture thread included; returns at once.
    virtual void reenable() = 0;
};

} // namespace quillmark
