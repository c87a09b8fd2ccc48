#include "capture/TypingSpeedTracker.h"

#include <gtest/gtest.h>

using namespace quillmark;

TEST(TypingSpeedTracker, FastTypingEarnsTheLongTimeoutAndOneSlowGapTakesItBack) {
    auto clock = std::make_shared<TestClock>(100.0);
    TypingSpeedTracker tracker(clock);
    EXPECT_EQ(tracker.timeoutInterval(), 15.0);

    tracker.recordKeystroke(); // the first keystroke only starts the count
    EXPECT_TRUE(tracker.intervals().empty());
    EXPECT_EQ(tracker.lastKeystrokeTime(), 100.0);
    EXPECT_EQ(tracker.timeoutInterval(), 15.0);

    for (int i = 0; i < 20; ++i) {
        clock->advance(0.05);
        tracker.recordKeystroke();
    }
    EXPECT_EQ(tracker.intervals().size(), 20u);
    EXPECT_EQ(tracker.timeoutInterval(), 30.0);

    clock->advance(5.0);
    tracker.recordKeystroke();
    ASSERT_EQ(tracker.intervals().size(), 20u); // the 21st gap pushed out the first
    EXPECT_NEAR(tracker.intervals().back(), 5.0, 1e-9);
    EXPECT_EQ(tracker.timeoutInterval(), 15.0);
}

TEST(TypingSpeedTracker, TheMeanGapDecidesTheTimeout) {
    auto clock = std::make_shared<TestClock>(1.0);
    TypingSpeedTracker tracker(clock);
    tracker.recordKeystroke();
    clock->advance(0.125);
    tracker.recordKeystroke();
    EXPECT_EQ(tracker.timeoutInterval(), 15.0);
    clock->advance(0.0625);
    tracker.recordKeystroke(); // mean 0.09375
    EXPECT_EQ(tracker.timeoutInterval(), 30.0);
}
