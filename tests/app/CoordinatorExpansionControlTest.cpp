#include "app/CoordinatorExpansionControl.h"
#include "capture/KeystrokeMonitor.h"
#include "expansion/ExpansionCoordinatorFixture.h"
#include "support/FakeKeyEventSource.h"
#include "support/FakeWorkspace.h"
#include "support/WaitUntil.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

namespace quillmark {
namespace {

const QUuid sigId = QUuid::createUuid();

QCoro::Task<> startAndNote(CoordinatorExpansionControl* control, bool* ended) {
    {
        auto awaited = control->start();
        co_await awaited;
    }
    *ended = true;
}

// The shell's start over a real coordinator and keystroke monitor; the capture is a fake with its own thread and
// the library a fake whose read can be held.
class CoordinatorExpansionControlTest : public ::testing::Test, public CoordinatorFakes {
protected:
    CoordinatorExpansionControlTest() {
        defaults->registerDefaults({{QStringLiteral("expansionEnabled"), true}});
        ExpansionCoordinator::Dependencies deps = dependencies();
        deps.monitor = monitor;
        coordinator = ExpansionCoordinator::create(std::move(deps));
        control = std::make_unique<CoordinatorExpansionControl>(coordinator, monitor);
        source->setRows({localRow(sigId, QStringLiteral(";sig"), QStringLiteral("Best regards"))});
    }
    ~CoordinatorExpansionControlTest() override { monitor->stop(); }

    // Lets the held read go and runs what the reload hands to the main thread.
    void finishTheRead() {
        source->release();
        ASSERT_TRUE(mainQueue->waitForPending(1));
        mainQueue->runAll();
    }

    std::shared_ptr<FakeKeyEventSource> eventSource = std::make_shared<FakeKeyEventSource>();
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    std::shared_ptr<KeystrokeMonitor> monitor =
        std::make_shared<KeystrokeMonitor>(eventSource, inputSource, workspace, clock);
    std::shared_ptr<ExpansionCoordinator> coordinator;
    std::unique_ptr<CoordinatorExpansionControl> control;
};

TEST_F(CoordinatorExpansionControlTest, TheListenerOpensWhileTheSnippetsLoadAndTheStartEndsOnceTheyAreIn) {
    source->holdNextRead();
    bool ended = false;
    QCoro::Task<> starting = startAndNote(control.get(), &ended);
    source->waitForReads(1);
    EXPECT_TRUE(monitor->isTapActive()) << "the listener is open while the read is held";
    test::drainEvents();
    EXPECT_FALSE(ended) << "the start waits for the snippets";
    EXPECT_FALSE(coordinator->loadedSnippetIDs().contains(sigId));

    finishTheRead();
    ASSERT_TRUE(test::waitUntil([&] { return ended; }));
    EXPECT_TRUE(coordinator->loadedSnippetIDs().contains(sigId));
    EXPECT_TRUE(monitor->isTapActive());
    EXPECT_EQ(eventSource->startCalls(), 1) << "the coordinator's own start found the listener open";
}

TEST_F(CoordinatorExpansionControlTest, AStartTheCoordinatorRefusesOpensNothing) {
    trusted = false;
    bool ended = false;
    QCoro::Task<> starting = startAndNote(control.get(), &ended);
    ASSERT_TRUE(test::waitUntil([&] { return ended; }));
    EXPECT_FALSE(monitor->isTapActive());
    EXPECT_EQ(eventSource->startCalls(), 0);
    EXPECT_EQ(source->readsStarted(), 0);
}

TEST_F(CoordinatorExpansionControlTest, AStopWhileTheSnippetsLoadClosesTheListenerForGood) {
    source->holdNextRead();
    bool ended = false;
    QCoro::Task<> starting = startAndNote(control.get(), &ended);
    source->waitForReads(1);
    ASSERT_TRUE(monitor->isTapActive());

    control->stop();
    EXPECT_FALSE(monitor->isTapActive());
    finishTheRead();
    ASSERT_TRUE(test::waitUntil([&] { return ended; }));
    EXPECT_FALSE(monitor->isTapActive()) << "the start that was stopped does not reopen it";
}

} // namespace
} // namespace quillmark
