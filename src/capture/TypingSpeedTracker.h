#pragma once

#include "support/Clock.h"

#include <deque>
#include <memory>

namespace quillmark {

// The gaps between the user's last keystrokes. Their mean decides how long the key buffer may stay idle: fast
// typists get longer before their characters are forgotten. Used on the main thread only.
class TypingSpeedTracker {
public:
    static constexpr int maxIntervals = 20;
    static constexpr double fastTypingMeanInterval = 0.1;
    static constexpr double fastTypingTimeout = 30.0;
    static constexpr double normalTimeout = 15.0;

    explicit TypingSpeedTracker(std::shared_ptr<Clock> clock = Clock::system());

    // Notes a keystroke now; every keystroke after the first adds the gap since the previous one.
    void recordKeystroke();

    // The key buffer's idle timeout for the recorded gaps: 30 s when their mean is below 0.1 s, else 15 s
    // (also 15 s before any gap is known).
    double timeoutInterval() const;

    const std::deque<double>& intervals() const { return intervals_; }
    double lastKeystrokeTime() const { return lastKeystrokeTime_; }

private:
    const std::shared_ptr<Clock> clock_;
    std::deque<double> intervals_;
    double lastKeystrokeTime_ = 0;
};

} // namespace quillmark
