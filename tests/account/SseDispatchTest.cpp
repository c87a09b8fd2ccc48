#include "SseHarness.h"
#include "account/SharedSyncService.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

namespace quillmark {
namespace {

TEST(SseDispatch, SyncFramesDuringARunCollapseIntoExactlyOneMoreRun) {
    SseHarness h;
    FakeSseStream& stream = h.streamingWithAHeldRun();
    ASSERT_EQ(h.runs, QStringList{"begin sync"});
    stream.callbacks.data("event: sync\n\nevent: sync\n\n");
    stream.callbacks.data("event: sync\n\n");
    h.scheduler.runTurns();
    EXPECT_EQ(h.begun(), 1);
    h.dispatchGate.open();
    h.scheduler.runTurns();
    EXPECT_EQ(h.runs, (QStringList{"begin sync", "end sync", "begin sync", "end sync"}));
    EXPECT_EQ(h.client.runningEventHandlers(), 0u);
    // Idle again: the next frame starts a new handler.
    stream.callbacks.data("event: sync\n\n");
    h.scheduler.runTurns();
    EXPECT_EQ(h.begun(), 3);
}

TEST(SseDispatch, StopCancelsAnAwaitingHandlerAndANewStartMakesANewOne) {
    SseHarness h;
    FakeSseStream& stream = h.streamingWithAHeldRun();
    stream.callbacks.data("event: sync\n\n"); // due, but never run
    h.client.stop();
    EXPECT_EQ(h.client.runningEventHandlers(), 0u);
    h.dispatchGate.open();
    h.scheduler.runTurns();
    EXPECT_EQ(h.runs, (QStringList{"begin sync", "end sync"}));

    h.client.start();
    h.scheduler.runTurns();
    h.last().callbacks.response(200);
    h.last().callbacks.data("event: sync\n\n");
    h.scheduler.runTurns();
    EXPECT_EQ(h.begun(), 2);
}

TEST(SseDispatch, AHandlerNotYetBegunIsCancelledWithTheScope) {
    SseHarness h;
    FakeSseStream& stream = h.streaming();
    stream.callbacks.data("event: sync\n\n");
    h.client.stop();
    h.scheduler.runTurns();
    EXPECT_TRUE(h.runs.isEmpty());
}

TEST(SseDispatch, AReconnectForTheSameAccountLeavesARunningHandlerAndItsDueRun) {
    SseHarness h;
    FakeSseStream& first = h.streamingWithAHeldRun();
    first.callbacks.data("event: sync\n\n");
    first.callbacks.complete();
    h.scheduler.advance(3);
    ASSERT_EQ(h.streams.size(), 2u);
    h.last().callbacks.response(200);
    EXPECT_EQ(h.client.runningEventHandlers(), 1u);
    h.dispatchGate.open();
    h.scheduler.runTurns();
    EXPECT_EQ(h.begun(), 2);
}

TEST(SseDispatch, SigningOutDuringARunEndsTheHandlerAtItsNextCheck) {
    SseHarness h;
    FakeSseStream& stream = h.streamingWithAHeldRun();
    stream.callbacks.data("event: sync\n\n");
    h.access = SseAccess{false, std::nullopt, std::nullopt};
    h.dispatchGate.open();
    h.scheduler.runTurns();
    EXPECT_EQ(h.begun(), 1);
    EXPECT_EQ(h.client.runningEventHandlers(), 0u);
}

// The default route: "sync" awaits the synchroniser; other names return at once.
class CountingSync final : public SharedSyncService {
public:
    QCoro::Task<> restoreDownloadedGroups() override { co_return; }
    void start() override {}
    QCoro::Task<> sync() override {
        ++syncs;
        co_await gate.wait();
        ++finished;
    }
    QCoro::Task<> purgeForLogout() override { co_return; }
    void stop() override {}
    int syncs = 0;
    int finished = 0;
    Gate gate;
};

QCoro::Task<> awaitRoute(StreamingSseClient::Dispatch route, QString name, bool* done) {
    co_await route(std::move(name));
    *done = true;
}

TEST(SseDispatch, TheDefaultRouteAwaitsTheSynchroniserForSyncOnly) {
    CountingSync sync;
    const StreamingSseClient::Dispatch route = StreamingSseClient::routeEvent(sync);
    bool otherDone = false;
    awaitRoute(route, QStringLiteral("other"), &otherDone);
    EXPECT_TRUE(otherDone);
    EXPECT_EQ(sync.syncs, 0);
    sync.gate.isOpen = false;
    bool syncDone = false;
    awaitRoute(route, QStringLiteral("sync"), &syncDone);
    EXPECT_EQ(sync.syncs, 1);
    EXPECT_FALSE(syncDone);
    sync.gate.open();
    EXPECT_TRUE(test::waitUntil([&] { return syncDone; }));
    EXPECT_EQ(sync.finished, 1);
}

} // namespace
} // namespace quillmark
