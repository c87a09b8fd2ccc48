#pragma once

#include "support/Clock.h"

#include <QDateTime>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

namespace quillmark {

// What was typed last in the application in front, oldest first. Everything here counts user-perceived
// characters (grapheme clusters), never UTF-16 units. After more than `timeoutInterval` seconds without
// input the buffer starts over.
class KeyBuffer {
public:
    static constexpr qsizetype maxLength = 50;
    static constexpr double defaultTimeoutInterval = 15.0;

    explicit KeyBuffer(std::shared_ptr<Clock> clock = Clock::system());

    KeyBuffer(const KeyBuffer&) = delete;
    KeyBuffer& operator=(const KeyBuffer&) = delete;

    // The held characters, in a string that shares nothing with the buffer; empty (and emptied) once the idle
    // time exceeds the timeout.
    QString current();

    // Appends typed text to the held characters (after expiring an idle buffer) and keeps the last `maxLength`.
    void append(QStringView text);

    // Removes the last character, if any; counts as input either way.
    void backspace();

    // Removes the last `count` characters, or all when fewer are held. Not counted as input.
    void removeLast(qsizetype count);

    // Forgets every character. Not counted as input.
    void clear();

    // Written by the coordinator on its thread without the buffer's lock; read under it by the operations.
    void setTimeoutInterval(double seconds) { timeoutInterval_.store(seconds, std::memory_order_relaxed); }
    double timeoutInterval() const { return timeoutInterval_.load(std::memory_order_relaxed); }

    // When text was last appended or a Delete applied.
    QDateTime lastInputTime() const;

private:
    // Caller holds lock_.
    void expireIfIdle(qint64 nowMs);
    qint64 nowMs() const;

    const std::shared_ptr<Clock> clock_;
    mutable std::mutex lock_;
    QString buffer_;
    qint64 lastInputTimeMs_;
    std::atomic<double> timeoutInterval_{defaultTimeoutInterval};
};

} // namespace quillmark
