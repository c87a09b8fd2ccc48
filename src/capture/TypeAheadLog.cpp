#include "capture/TypeAheadLog.h"

namespace quillmark {

namespace {

// Revisions wrap like the counter they come from.
bool isAfter(quint64 revision, quint64 after) {
    return qint64(revision - after) > 0;
}

} // namespace

void TypeAheadLog::appendUserEvent(const InputEvent& event, bool typed, quint64 revision) {
    {
        std::lock_guard lock(mutex_);
        if (entries_.size() >= capacity)
            entries_.pop_front();
        entries_.push_back(Entry{typed ? Entry::Kind::typed : Entry::Kind::other, revision, event});
    }
    changed_.notify_all();
}

void TypeAheadLog::appendMarker(quint64 number) {
    {
        std::lock_guard lock(mutex_);
        if (entries_.size() >= capacity)
            entries_.pop_front();
        InputEvent event;
        event.type = InputEventType::marker;
        event.markerNumber = number;
        entries_.push_back(Entry{Entry::Kind::marker, 0, event});
    }
    changed_.notify_all();
}

bool TypeAheadLog::waitForMarker(quint64 number, std::chrono::microseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
            if (it->kind == Entry::Kind::marker && it->event.markerNumber == number)
                return true;
        return false;
    });
}

QList<TypeAheadLog::Entry> TypeAheadLog::userEventsAfter(quint64 after, std::optional<quint64> beforeMarker) const {
    std::lock_guard lock(mutex_);
    QList<Entry> events;
    for (const Entry& entry : entries_) {
        if (entry.kind == Entry::Kind::marker) {
            if (beforeMarker && entry.event.markerNumber == *beforeMarker)
                break;
            continue;
        }
        if (isAfter(entry.revision, after))
            events.append(entry);
    }
    return events;
}

} // namespace quillmark
