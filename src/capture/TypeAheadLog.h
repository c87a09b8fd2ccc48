#pragma once

#include "platform/InputEvent.h"

#include <QList>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace quillmark {

// The user's input events and the program's own marks, in the order the display took them. The capture thread
// appends; an expansion that erases and pastes reads from it which of the user's keys landed after its trigger
// and before a mark it posted, so that it can keep them after the expanded text. Thread-safe.
class TypeAheadLog {
public:
    static constexpr std::size_t capacity = 512;

    struct Entry {
        enum class Kind {
            typed, // a key-down that typed text, no chord held
            other, // any other input of the user: a click, a chord, Delete, Return, an arrow
            marker,
        };
        Kind kind = Kind::other;
        // The input revision the event raised (user events).
        quint64 revision = 0;
        InputEvent event;
    };

    // Capture thread.
    void appendUserEvent(const InputEvent& event, bool typed, quint64 revision);
    void appendMarker(quint64 number);

    // Waits (blocking) until the mark `number` is in the log, at most `timeout`. False when it did not come.
    bool waitForMarker(quint64 number, std::chrono::microseconds timeout) const;

    // The user's events that raised the revision past `after`, in the display's order, up to the mark `number`
    // (which must be in the log) or, without one, up to now.
    QList<Entry> userEventsAfter(quint64 after, std::optional<quint64> beforeMarker = std::nullopt) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<Entry> entries_;
};

} // namespace quillmark
