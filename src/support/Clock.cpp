#include "support/Clock.h"

#include <chrono>
#include <cmath>

namespace quillmark {

std::shared_ptr<Clock> Clock::system() {
    static const std::shared_ptr<Clock> instance = std::make_shared<SystemClock>();
    return instance;
}

double SystemClock::mediaTime() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

QDateTime SystemClock::now() const {
    return QDateTime::currentDateTimeUtc();
}

TestClock::TestClock(double mediaTime, QDateTime now) : mediaTime_(mediaTime), now_(std::move(now)) {}

double TestClock::mediaTime() const {
    std::lock_guard lock(mutex_);
    return mediaTime_;
}

QDateTime TestClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void TestClock::advance(double seconds) {
    std::lock_guard lock(mutex_);
    mediaTime_ += seconds;
    now_ = now_.addMSecs(static_cast<qint64>(std::llround(seconds * 1000.0)));
}

void TestClock::setMediaTime(double seconds) {
    std::lock_guard lock(mutex_);
    mediaTime_ = seconds;
}

void TestClock::setNow(const QDateTime& now) {
    std::lock_guard lock(mutex_);
    now_ = now.toUTC();
}

} // namespace quillmark
