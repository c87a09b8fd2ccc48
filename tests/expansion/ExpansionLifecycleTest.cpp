#include "expansion/ExpansionCoordinatorFixture.h"

#include "capture/KeystrokeMonitor.h"
#include "platform/InputEvent.h"
#include "support/BackgroundJobs.h"
#include "support/FakeKeyEventSource.h"
#include "support/FakeWorkspace.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>

#include <gmock/gmock.h>

using namespace quillmark;

namespace {

const QUuid sigId = QUuid::createUuid();

// The coordinator over a real keystroke monitor whose event source is a fake with a capture thread.
class LifecycleTest : public CoordinatorFixture {
protected:
    LifecycleTest() {
        ExpansionCoordinator::Dependencies deps = dependencies();
        deps.monitor = monitor;
        coordinator = ExpansionCoordinator::create(std::move(deps));
        source->setRows({localRow(sigId, QStringLiteral(";sig"), QStringLiteral("Best regards"))});
    }
    ~LifecycleTest() override { monitor->stop(); }

    // Runs start to its end: the reload on the pool, then the decision on the (manual) main queue.
    void startAndSettle() {
        QFuture<void> started = coordinator->start();
        if (!started.isFinished()) {
            ASSERT_TRUE(mainQueue->waitForPending(1));
            mainQueue->runAll();
        }
        ASSERT_TRUE(started.isFinished());
    }

    std::shared_ptr<FakeKeyEventSource> eventSource = std::make_shared<FakeKeyEventSource>();
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    std::shared_ptr<KeystrokeMonitor> monitor =
        std::make_shared<KeystrokeMonitor>(eventSource, inputSource, workspace, clock);
};

TEST_F(LifecycleTest, StartReloadsThenStartsCaptureAndAStartedCaptureIsLeftAlone) {
    startAndSettle();
    EXPECT_TRUE(monitor->isTapActive());
    EXPECT_TRUE(coordinator->loadedSnippetIDs().contains(sigId));
    EXPECT_EQ(monitor->delegate(), coordinator) << "the coordinator is the monitor's delegate";

    const int reads = source->readsStarted();
    QFuture<void> again = coordinator->start();
    EXPECT_TRUE(again.isFinished());
    EXPECT_EQ(source->readsStarted(), reads) << "no reload while capture runs";
}

TEST_F(LifecycleTest, StartThatMayNotRunStopsAndSaysSo) {
    startAndSettle();
    ASSERT_TRUE(monitor->isTapActive());
    test::LogCapture log("app.quillmark.ExpansionCoordinator");
    trusted = false;
    const quint64 revision = coordinator->inputRevision();
    QFuture<void> started = coordinator->start();
    EXPECT_TRUE(started.isFinished());
    EXPECT_FALSE(monitor->isTapActive());
    EXPECT_EQ(coordinator->inputRevision(), revision + 1);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].message, QStringLiteral("Keystroke monitor stopped"));

    coordinator->stop();
    EXPECT_EQ(log.lines().size(), 1u) << "only a stop of a running capture is logged";
}

TEST_F(LifecycleTest, CanStartChecksPolicyTrustAndTheSetting) {
    EXPECT_TRUE(coordinator->canStart());
    coordinator->setUpdatePolicyAllowsExpansion(false);
    EXPECT_FALSE(coordinator->canStart());
    coordinator->setUpdatePolicyAllowsExpansion(true);
    trusted = false;
    EXPECT_FALSE(coordinator->canStart());
    trusted = true;
    defaults->set(QStringLiteral("expansionEnabled"), false);
    EXPECT_FALSE(coordinator->canStart());
    defaults->remove(QStringLiteral("expansionEnabled"));
    EXPECT_TRUE(coordinator->canStart()) << "the registered default counts";
}

TEST_F(LifecycleTest, StopDuringTheReloadOfAStartKeepsCaptureOff) {
    source->holdNextRead();
    QFuture<void> started = coordinator->start();
    source->waitForReads(1);
    coordinator->stop();
    source->release();
    ASSERT_TRUE(mainQueue->waitForPending(1));
    mainQueue->runAll();
    EXPECT_TRUE(started.isFinished());
    EXPECT_FALSE(monitor->isTapActive());
}

TEST_F(LifecycleTest, ASecondStartDuringTheReloadJoinsTheFirstAndBothEndWithCaptureRunning) {
    // The launch and the first readiness check both start expansion; whichever waits must see it running.
    source->holdNextRead();
    QFuture<void> first = coordinator->start();
    source->waitForReads(1);
    QFuture<void> second = coordinator->start();
    EXPECT_EQ(source->readsStarted(), 1) << "one reload for both";
    source->release();
    ASSERT_TRUE(mainQueue->waitForPending(1));
    mainQueue->runAll();
    EXPECT_TRUE(first.isFinished());
    EXPECT_TRUE(second.isFinished());
    EXPECT_TRUE(monitor->isTapActive());
}

// A program that quits while a start reloads never runs the work the reload posted: Qt destroys it in its own
// teardown, under the lock that posting takes. Destroying it must not end the start, whose waiters would be told
// by a post and hang the quit; the start ends with the coordinator instead.
TEST_F(LifecycleTest, WorkOfAStartDiscardedUnrunEndsNothingAndTheStartEndsWithTheCoordinator) {
    source->holdNextRead();
    QFuture<void> started = coordinator->start();
    source->waitForReads(1);
    source->release();
    ASSERT_TRUE(mainQueue->waitForPending(1));
    // The reload's thread has let go of everything it held.
    ASSERT_TRUE(BackgroundJobs::waitForAll(std::chrono::seconds(10)));
    mainQueue->discardAll();
    EXPECT_FALSE(started.isFinished());
    EXPECT_FALSE(started.isCanceled());

    coordinator.reset();
    EXPECT_TRUE(started.isFinished());
    EXPECT_FALSE(monitor->isTapActive());
}

// At launch the shell asks for a reload and starts expansion (twice) in quick succession: over a library that
// does not change meanwhile that is one reload, and capture starts once it is applied.
TEST_F(LifecycleTest, StartsDuringAReloadOfAnUnchangedLibraryWaitForThatReloadAlone) {
    source->setLibraryVersion(1);
    source->holdNextRead();
    QFuture<void> reloaded = coordinator->reloadSnippets();
    source->waitForReads(1);
    QFuture<void> first = coordinator->start();
    QFuture<void> second = coordinator->start();
    EXPECT_FALSE(second.isFinished());
    source->release();
    reloaded.waitForFinished();
    // The second start joins the first, so however many hand-offs are queued, both end together.
    ASSERT_TRUE(test::waitUntil([&] {
        mainQueue->runAll();
        return first.isFinished() && second.isFinished();
    }));
    EXPECT_TRUE(monitor->isTapActive());
    EXPECT_TRUE(coordinator->loadedSnippetIDs().contains(sigId));
    EXPECT_EQ(source->readsStarted(), 1);
}

TEST_F(LifecycleTest, StopForgetsTypedInputAndHidesSuggestions) {
    setTriggerMode(QStringLiteral("afterDelimiter"));
    load({localRow(sigId, QStringLiteral(";sig"), QStringLiteral("Best regards"))});
    typeKeys(QStringLiteral("ab;sig"));
    mainQueue->discardAll();
    const quint64 revision = coordinator->inputRevision();
    coordinator->stop();
    EXPECT_EQ(coordinator->inputRevision(), revision + 1);
    EXPECT_FALSE(coordinator->pendingDelimiterMatch());
    EXPECT_EQ(buffer(), QString());
    EXPECT_EQ(panel->dismissals, 1) << "dismissed at once, on the main thread";
}

TEST_F(LifecycleTest, UpdatePolicy) {
    setTriggerMode(QStringLiteral("afterDelimiter"));
    load({localRow(sigId, QStringLiteral(";sig"), QStringLiteral("Best regards"))});
    typeKeys(QStringLiteral("ab;sig"));
    mainQueue->discardAll();
    const int reads = source->readsStarted();
    const quint64 revision = coordinator->inputRevision();

    coordinator->setUpdatePolicyAllowsExpansion(true);
    EXPECT_EQ(coordinator->inputRevision(), revision) << "allowing only records the verdict";
    EXPECT_TRUE(coordinator->pendingDelimiterMatch());
    EXPECT_TRUE(mainQueue->pendingDelays().empty());

    coordinator->setUpdatePolicyAllowsExpansion(false);
    EXPECT_EQ(coordinator->inputRevision(), revision + 1);
    EXPECT_FALSE(coordinator->pendingDelimiterMatch());
    EXPECT_EQ(buffer(), QString());
    EXPECT_EQ(mainQueue->runAll(), 1);
    EXPECT_EQ(panel->dismissals, 1);
    EXPECT_EQ(source->readsStarted(), reads);
    EXPECT_FALSE(monitor->isTapActive());
}

TEST_F(LifecycleTest, KeysFromTheCaptureThreadReachTheCoordinator) {
    startAndSettle();
    launcher->hasFrontmostApplication = true;
    for (const char* key : {";", "s", "i", "g"}) {
        InputEvent event;
        event.keyCode = 1;
        event.text = QString::fromLatin1(key);
        eventSource->inject(event);
    }
    ASSERT_TRUE(eventSource->waitUntilIdle());
    // The hand-offs are queued to the Qt main loop by the monitor.
    ASSERT_TRUE(test::waitUntil([&] { return !launcher->started.empty(); }, std::chrono::seconds(10)));
    ASSERT_EQ(launcher->started.size(), 1u);
    EXPECT_EQ(launcher->started[0].deleteCount, 4);
    EXPECT_EQ(launcher->started[0].attempt.revision, coordinator->inputRevision());
}

// Attempt state.

using AttemptTest = CoordinatorFixture;

TEST_F(AttemptTest, ForcedAndUnforcedBegin) {
    coordinator->noteInputEvent();
    const quint64 current = coordinator->inputRevision();
    EXPECT_FALSE(coordinator->beginAttempt(current - 1, false));
    const auto forced = coordinator->beginAttempt(current - 1, true);
    ASSERT_TRUE(forced);
    EXPECT_EQ(forced->revision, current);
    EXPECT_FALSE(coordinator->beginAttempt(current, true)) << "never past an active attempt";
    coordinator->finishAttempt(*forced);

    coordinator->setUpdatePolicyAllowsExpansion(false);
    EXPECT_FALSE(coordinator->beginAttempt(coordinator->inputRevision(), true));
    EXPECT_FALSE(coordinator->isExpanding());
}

TEST_F(AttemptTest, ContextNeedsACurrentAttemptAndAnEnabledLoadedSnippet) {
    load({localRow(sigId, QStringLiteral(";sig"), QStringLiteral("Best regards"))});
    const auto attempt = coordinator->beginAttempt(coordinator->inputRevision(), false);
    ASSERT_TRUE(attempt);
    EXPECT_EQ(coordinator->makeExpansionContext(*attempt, snippet(sigId)), attempt);
    EXPECT_FALSE(coordinator->makeExpansionContext(*attempt, snippet(sigId, /*enabled=*/false)));
    EXPECT_FALSE(coordinator->makeExpansionContext(*attempt, snippet(QUuid::createUuid())));
    EXPECT_TRUE(coordinator->revalidateAttempt(*attempt, snippet(sigId)));

    coordinator->setPresentingFillIn(true);
    coordinator->noteInputEvent();
    EXPECT_TRUE(coordinator->revalidateAttempt(*attempt, snippet(sigId))) << "typing into the form";
    coordinator->setPresentingFillIn(false);

    coordinator->noteInputEvent();
    EXPECT_FALSE(coordinator->revalidateAttempt(*attempt, snippet(sigId))) << "stale right after a raise";
    EXPECT_TRUE(coordinator->isExpanding()) << "a stale attempt stays active until finished";

    load({});
    coordinator->finishAttempt(*attempt);
    const auto next = coordinator->beginAttempt(coordinator->inputRevision(), false);
    ASSERT_TRUE(next);
    EXPECT_FALSE(coordinator->revalidateAttempt(*next, snippet(sigId))) << "no longer loaded";
}

TEST_F(AttemptTest, FinishingAnAttemptThatIsNoLongerActiveLeavesTheBuffer) {
    const auto attempt = coordinator->beginAttempt(coordinator->inputRevision(), false);
    ASSERT_TRUE(attempt);
    clock->advance(10.5);
    coordinator->recoverStuckExpansion(QStringLiteral("character"));
    coordinator->keyBuffer().append(u"typed since");
    coordinator->finishAttempt(*attempt);
    EXPECT_EQ(buffer(), QStringLiteral("typed since"));
}

TEST_F(AttemptTest, StuckClearingDropsThePendingMatch) {
    setTriggerMode(QStringLiteral("afterDelimiter"));
    load({localRow(sigId, QStringLiteral(";sig"), QStringLiteral("Best regards"))});
    typeKeys(QStringLiteral(";sig"));
    ASSERT_TRUE(coordinator->beginAttempt(coordinator->inputRevision(), false));
    clock->advance(10.01);
    const quint64 revision = coordinator->inputRevision();
    {
        auto lock = coordinator->lockState();
        EXPECT_TRUE(coordinator->clearStuckAttemptLocked());
        EXPECT_FALSE(coordinator->takePendingDelimiterMatchLocked());
        EXPECT_FALSE(coordinator->isBusyLocked());
    }
    EXPECT_EQ(coordinator->inputRevision(), revision + 1);
}

TEST_F(AttemptTest, SharedFieldsAreKept) {
    EXPECT_FALSE(coordinator->lastExpandedSnippetId());
    coordinator->setLastExpandedSnippetId(sigId);
    EXPECT_EQ(coordinator->lastExpandedSnippetId(), sigId);
    const CaretAnchor anchor{QRectF(1, 2, 3, 4), 7, false, CaretAnchor::Placement::container};
    coordinator->setLastCaretAnchor(anchor);
    EXPECT_EQ(coordinator->lastCaretAnchor(), anchor);
}

TEST(AccessibilityErrorDescriptionTest, KnownCodesAndTheRest) {
    const std::vector<std::pair<int, const char*>> cases{{0, "Success"},
                                                         {-25200, "Failure"},
                                                         {-25202, "Invalid UI Element"},
                                                         {-25209, "Notification Already Registered"},
                                                         {-25213, "Parameterized Attribute Unsupported"},
                                                         {-25214, "Not Enough Precision"},
                                                         {-25215, "Unknown Error"},
                                                         {1, "Unknown Error"}};
    for (const auto& [code, text] : cases)
        EXPECT_EQ(ExpansionCoordinator::accessibilityErrorDescription(code), QString::fromLatin1(text)) << code;
}

} // namespace
