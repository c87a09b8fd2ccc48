#include "capture/caretbounds/CursorMonitor.h"

#include "support/FakeAccessibility.h"
#include "support/FakeScreens.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace quillmark {
namespace {

using namespace std::chrono_literals;

using test::waitUntil;

// The real service over the fakes, counting its lookups (from whichever thread they come).
class CountingCursorBounds : public CursorBounds {
public:
    using CursorBounds::CursorBounds;
    CursorPosition getCursorPosition(ScreenCorrectionMode mode, BoundsCorner corner,
                                     std::optional<QList<CursorType>> sourcePriority) override {
        ++lookups;
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            offMainThread = true;
        return CursorBounds::getCursorPosition(mode, corner, std::move(sourcePriority));
    }
    std::atomic<int> lookups{0};
    std::atomic<bool> offMainThread{false};
};

class CursorMonitorTest : public ::testing::Test {
protected:
    CursorMonitorTest() {
        screens.addScreen(QRectF(0, 0, 1440, 900));
        field = ax.makeElement("field", 42);
        ax.set(field, ax::role, ax::roleTextField);
        ax.set(field, ax::frame, QRectF(10, 20, 300, 24));
        ax.set(field, ax::selectedTextRange, AccessibilityTextRange{3, 0});
        const auto application = ax.applicationElement(42);
        ax.set(ax.systemWideElement(), ax::focusedApplication, application);
        ax.set(application, ax::focusedUIElement, field);
        moveCaretTo(QPointF(100, 100));

        monitor.setOnPositionChanged([this](const CursorPosition& p) {
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            reported.push_back(p);
        });
        monitor.setOnError([this](const CursorBoundsError& e) {
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            errors.push_back(e);
        });
        monitor.setOnMonitoringStarted([this] { ++started; });
        monitor.setOnMonitoringStopped([this] { ++stopped; });
    }

    // The caret box's top-left corner, in accessibility coordinates. Only while the monitor is idle: the
    // fakes are not meant to be changed under a running lookup.
    void moveCaretTo(QPointF topLeft) { ax.setBoundsForRanges(field, {{{3, 1}, QRectF(topLeft, QSizeF(1, 18))}}); }

    void drainQueuedCalls() { QCoreApplication::processEvents(); }

    FakeAccessibility ax;
    FakeScreens screens;
    AccessibilityElement field;
    std::shared_ptr<CountingCursorBounds> bounds = std::make_shared<CountingCursorBounds>(ax, screens);
    CursorMonitor monitor{bounds};

    std::vector<CursorPosition> reported;
    std::vector<CursorBoundsError> errors;
    int started = 0;
    int stopped = 0;
};

TEST_F(CursorMonitorTest, ANewMonitorIsIdleWithNoPosition) {
    EXPECT_FALSE(monitor.isMonitoring());
    EXPECT_EQ(monitor.currentPosition(), std::nullopt);
    EXPECT_EQ(monitor.cursorBounds(), bounds);
    drainQueuedCalls();
    EXPECT_EQ(started, 0);
}

TEST_F(CursorMonitorTest, ReportsMovesFromTheThresholdOnAndEverySourceChange) {
    const struct {
        const char* what;
        QPointF caret; // none of x < 0: the caret source fails and the field's frame answers
        bool reported;
    } steps[] = {
        {"first lookup", {100, 100}, true},
        {"1.5 in x", {101.5, 100}, false},
        {"exactly 2.0 in y from the last reported", {100, 102}, true},
        {"1.5 in x and y, about 2.12", {101.5, 103.5}, true},
        {"the field's frame at the same point as the caret", {-1, -1}, true},
    };
    int expectedReports = 0;
    std::optional<CursorPosition> last;
    for (const auto& step : steps) {
        if (step.caret.x() < 0) {
            ax.setBoundsForRanges(field, {});
            ax.set(field, ax::frame, QRectF(last->bounds.topLeft(), QSizeF(300, 24)));
        } else {
            moveCaretTo(step.caret);
        }
        const auto current = monitor.refreshPosition();
        ASSERT_TRUE(current) << step.what;
        if (step.reported) {
            ++expectedReports;
            EXPECT_NE(current, last) << step.what;
            last = current;
        } else {
            EXPECT_EQ(current, last) << step.what;
        }
    }
    EXPECT_EQ(last->type, CursorType::textField);
    // The reports arrive later, on the main thread.
    EXPECT_TRUE(reported.empty());
    drainQueuedCalls();
    ASSERT_EQ(int(reported.size()), expectedReports);
    EXPECT_EQ(reported.back(), *last);
}

TEST_F(CursorMonitorTest, LastPositionSurvivesErrors) {
    const auto first = monitor.refreshPosition();
    ax.trusted = false;
    EXPECT_EQ(monitor.refreshPosition(), first);
    ax.trusted = true;
    moveCaretTo(QPointF(101, 100)); // 1 point from the last one reported, not from nothing
    EXPECT_EQ(monitor.refreshPosition(), first);
    drainQueuedCalls();
    EXPECT_EQ(reported.size(), 1u);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].errorCase(), CursorBoundsError::Case::accessibilityPermissionDenied);
}

TEST_F(CursorMonitorTest, StartAndStopAreIdempotent) {
    monitor.stopMonitoring();
    drainQueuedCalls();
    EXPECT_EQ(stopped, 0);

    monitor.setPollingInterval(3600); // one tick only: the one at the start
    monitor.startMonitoring();
    monitor.startMonitoring();
    EXPECT_TRUE(monitor.isMonitoring());
    ASSERT_TRUE(waitUntil([&] { return reported.size() == 1; }));
    monitor.stopMonitoring();
    monitor.stopMonitoring();
    EXPECT_FALSE(monitor.isMonitoring());
    EXPECT_EQ(monitor.currentPosition(), std::nullopt);
    drainQueuedCalls();
    EXPECT_EQ(started, 1);
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(bounds->lookups, 1);

    // Stopping forgot the last position, so the unmoved caret is reported again.
    monitor.startMonitoring();
    ASSERT_TRUE(waitUntil([&] { return reported.size() == 2; }));
    EXPECT_EQ(reported[0].point, reported[1].point);
    EXPECT_EQ(started, 2);
}

TEST_F(CursorMonitorTest, FailuresAreReportedOnEveryTick) {
    ax.trusted = false;
    monitor.setPollingInterval(0.005);
    monitor.startMonitoring();
    ASSERT_TRUE(waitUntil([&] { return errors.size() >= 3; }));
    monitor.stopMonitoring();
    for (const auto& error : errors)
        EXPECT_EQ(error.errorCase(), CursorBoundsError::Case::accessibilityPermissionDenied);
    EXPECT_TRUE(reported.empty());
}

TEST_F(CursorMonitorTest, IntervalChangeWaitsForTheNextStart) {
    monitor.setPollingInterval(0.002);
    monitor.startMonitoring();
    monitor.setPollingInterval(3600);
    // Were the new interval in force, the lookups would stop at one.
    EXPECT_TRUE(waitUntil([&] { return bounds->lookups >= 20; }));
    monitor.stopMonitoring();
}

TEST_F(CursorMonitorTest, QueuedCallsReadTheCallbackWhenTheyRunAndFindNothingOnceTheMonitorIsGone) {
    int replaced = 0;
    monitor.setPollingInterval(3600);
    monitor.startMonitoring();
    monitor.setOnMonitoringStarted([&] { ++replaced; });
    drainQueuedCalls();
    EXPECT_EQ(started, 0);
    EXPECT_EQ(replaced, 1);

    auto other = std::make_unique<CursorMonitor>(bounds);
    int calls = 0;
    other->setOnMonitoringStarted([&] { ++calls; });
    other->setOnMonitoringStopped([&] { ++calls; });
    other->setOnPositionChanged([&](const CursorPosition&) { ++calls; });
    other->setPollingInterval(3600);
    other->startMonitoring();
    other.reset(); // stops, and its queued calls outlive it
    drainQueuedCalls();
    EXPECT_EQ(calls, 0);
    monitor.stopMonitoring();
}

} // namespace
} // namespace quillmark

namespace quillmark {
namespace {

// The accessibility and screen services are main-thread objects: the polling thread must never call them.
TEST_F(CursorMonitorTest, PollingLooksUpOnTheMainThreadOnly) {
    monitor.setPollingInterval(0.001);
    monitor.startMonitoring();
    ASSERT_TRUE(waitUntil([&] { return bounds->lookups >= 5; }));
    monitor.stopMonitoring();
    EXPECT_FALSE(bounds->offMainThread);
}

// Stopping on the main thread while the polling thread waits for the main thread to run its lookup must not
// wait for that lookup.
TEST_F(CursorMonitorTest, StoppingWhileALookupWaitsForTheMainThreadReturns) {
    monitor.setPollingInterval(0.001);
    for (int i = 0; i < 20; ++i) {
        monitor.startMonitoring();
        std::this_thread::sleep_for(1ms); // let the polling thread queue its lookup; nothing runs it
        monitor.stopMonitoring();
    }
    drainQueuedCalls();
    EXPECT_EQ(bounds->lookups, 0);
    EXPECT_FALSE(monitor.isMonitoring());
}

// A lookup that, on the main thread, says so without ordering anything (a relaxed flag) and then takes a while.
class SlowCursorBounds : public CountingCursorBounds {
public:
    using CountingCursorBounds::CountingCursorBounds;
    CursorPosition getCursorPosition(ScreenCorrectionMode mode, BoundsCorner corner,
                                     std::optional<QList<CursorType>> sourcePriority) override {
        inside.store(true, std::memory_order_relaxed);
        std::this_thread::sleep_for(20ms); // the window in which another thread destroys the monitor
        return CountingCursorBounds::getCursorPosition(mode, corner, std::move(sourcePriority));
    }
    std::atomic<bool> inside{false};
};

// Another thread may stop and destroy a monitor while the main thread runs a lookup it queued: the lookup must
// not have read the monitor itself, or ThreadSanitizer reports the read racing with the destruction.
TEST_F(CursorMonitorTest, DestroyedOnAWorkerThreadWhileTheMainThreadRunsItsLookup) {
    auto slow = std::make_shared<SlowCursorBounds>(ax, screens);
    for (int round = 0; round < 5; ++round) {
        slow->inside.store(false, std::memory_order_relaxed);
        auto doomed = std::make_unique<CursorMonitor>(slow, 3600, 0.0);
        doomed->startMonitoring();
        std::atomic<bool> gone{false};
        std::thread worker([&] {
            while (!slow->inside.load(std::memory_order_relaxed))
                std::this_thread::yield();
            doomed.reset();
            gone = true;
        });
        ASSERT_TRUE(waitUntil([&] { return gone.load(); }, 30s));
        worker.join();
    }
    drainQueuedCalls();
}

} // namespace
} // namespace quillmark
