#include "expansion/insertion/InsertionSleeper.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

namespace quillmark {
namespace {

using namespace std::chrono_literals;

TEST(EventLoopSleeperTest, AWaitLeavesTheEventLoopRunning) {
    EventLoopSleeper sleeper;
    bool otherWorkRan = false;
    QTimer::singleShot(0, [&] { otherWorkRan = true; });
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_TRUE(QCoro::waitFor(sleeper.sleep(20ms)));
    EXPECT_GE(elapsed.elapsed(), 19);
    EXPECT_TRUE(otherWorkRan);
}

TEST(EventLoopSleeperTest, CancellingEndsEveryWaitEarlyAndSaysSo) {
    EventLoopSleeper sleeper;
    auto first = sleeper.sleep(60s);
    auto second = sleeper.sleep(60s);
    QTimer::singleShot(5, [&] { sleeper.cancelAll(); });
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_FALSE(QCoro::waitFor(first));
    EXPECT_FALSE(QCoro::waitFor(second));
    EXPECT_LT(elapsed.elapsed(), 5000);
    // A wait started afterwards is not affected.
    EXPECT_TRUE(QCoro::waitFor(sleeper.sleep(1ms)));
}

} // namespace
} // namespace quillmark
