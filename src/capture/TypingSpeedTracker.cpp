#include "capture/TypingSpeedTracker.h"

#include <numeric>

namespace quillmark {

TypingSpeedTracker::TypingSpeedTracker(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}

void TypingSpeedTracker::recordKeystroke() {
    const double now = clock_->mediaTime();
    if (lastKeystrokeTime_ > 0) {
        // Long pauses count too: one slow gap is enough to leave the fast-typist timeout.
        intervals_.push_back(now - lastKeystrokeTime_);
        if (static_cast<int>(intervals_.size()) > maxIntervals)
            intervals_.pop_front();
    }
    lastKeystrokeTime_ = now;
}

double TypingSpeedTracker::timeoutInterval() const {
    if (intervals_.empty())
        return normalTimeout;
    const double mean = std::accumulate(intervals_.begin(), intervals_.end(), 0.0) / double(intervals_.size());
    return mean < fastTypingMeanInterval ? fastTypingTimeout : normalTimeout;
}

} // namespace quillmark
