#pragma once

#include <QtGlobal>

namespace quillmark {

// One event the keystroke monitor delivered to the main thread, kept for diagnosing lost or late events.
struct DiagnosticKeyEvent {
    // The event's number from the monitor's sequence counter.
    quint64 sequence = 0;
    // Media-clock seconds at which the capture thread handed the event off.
    double timestamp = 0;
    // The virtual key code; 65535 for resets that no key caused.
    qint64 keyCode = 0;

    bool operator==(const DiagnosticKeyEvent&) const = default;
};

} // namespace quillmark
