#pragma once

#include <QDateTime>

#include <memory>
#include <mutex>

namespace quillmark {

// Time as the program sees it. Everything that measures idle time, typing gaps or the age of a cached value
// takes a Clock so tests can move time instead of sleeping.
class Clock {
public:
    virtual ~Clock() = default;

    // Seconds on a monotonic clock with an arbitrary origin; never goes backwards.
    virtual double mediaTime() const = 0;

    // The wall-clock time now, in UTC.
    virtual QDateTime now() const = 0;

    // The process-wide real clock.
    static std::shared_ptr<Clock> system();
};

class SystemClock final : public Clock {
public:
    double mediaTime() const override;
    QDateTime now() const override;
};

// A clock that stands still until a test moves it. Safe to read from any thread.
class TestClock final : public Clock {
public:
    explicit TestClock(double mediaTime = 1000.0,
                       QDateTime now = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 678), Qt::UTC));

    double mediaTime() const override;
    QDateTime now() const override;

    // Moves both clocks forward by the given number of seconds.
    void advance(double seconds);
    void setMediaTime(double seconds);
    void setNow(const QDateTime& now);

private:
    mutable std::mutex mutex_;
    double mediaTime_;
    QDateTime now_;
};

} // namespace quillmark
