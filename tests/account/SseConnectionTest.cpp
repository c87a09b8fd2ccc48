#include "SseHarness.h"

#include <gtest/gtest.h>

namespace quillmark {
namespace {

using Delays = std::vector<double>;

TEST(SseConnection, TwoStartsScheduleOneStartAndMakeOneConnection) {
    SseHarness h;
    h.client.start();
    h.client.start();
    EXPECT_EQ(h.scheduler.queuedTurns(), 1u);
    h.scheduler.runTurns();
    ASSERT_EQ(h.streams.size(), 1u);
    const QNetworkRequest& request = h.last().request;
    EXPECT_EQ(request.url(), QUrl(QStringLiteral("https://service.example/api/v1/me/events")));
    EXPECT_EQ(request.rawHeader("Authorization"), QByteArray("Bearer token-1"));
    EXPECT_EQ(request.rawHeader("Accept"), QByteArray("text/event-stream"));
    EXPECT_EQ(request.rawHeaderList().size(), 2);
    EXPECT_TRUE(h.client.hasConnection());
}

TEST(SseConnection, StartWhileSignedOutStopsAgainOneTurnLater) {
    SseHarness h;
    h.access = SseAccess{false, std::nullopt, std::nullopt};
    h.client.start();
    EXPECT_TRUE(h.client.shouldReconnect());
    h.scheduler.runTurns();
    EXPECT_FALSE(h.client.shouldReconnect());
    EXPECT_TRUE(h.streams.empty());
    EXPECT_EQ(h.scheduled, Delays{0});
    h.scheduler.advance(600);
    EXPECT_EQ(h.scheduled, Delays{0});
}

TEST(SseConnection, StartWhileStreamingForTheSameAccountKeepsTheStream) {
    SseHarness h;
    FakeSseStream& stream = h.streaming();
    h.client.start();
    h.scheduler.runTurns();
    EXPECT_EQ(h.streams.size(), 1u);
    EXPECT_FALSE(stream.cancelled);
    EXPECT_TRUE(h.client.hasConnection());
}

TEST(SseConnection, StartWhileAReconnectWaitsConnectsWhenTheWaitEnds) {
    SseHarness h;
    h.client.start();
    h.scheduler.runTurns();
    h.last().callbacks.response(503);
    ASSERT_TRUE(h.client.isWaitingToReconnect());
    h.client.start();
    h.scheduler.advance(2.9);
    EXPECT_EQ(h.streams.size(), 1u);
    h.scheduler.advance(0.1);
    EXPECT_EQ(h.streams.size(), 2u);
}

TEST(SseConnection, RefusedAnswersBackOffUpToAMinute) {
    for (const std::optional<int> status : {std::optional<int>(204), std::optional<int>(401), std::optional<int>()}) {
        SseHarness h;
        h.client.start();
        h.scheduler.runTurns();
        for (int round = 0; round < 7; ++round) {
            ASSERT_EQ(h.streams.size(), std::size_t(round + 1));
            EXPECT_FALSE(h.last().callbacks.response(status));
            EXPECT_TRUE(h.last().cancelled);
            h.scheduler.advance(h.reconnectDelays().back());
        }
        EXPECT_EQ(h.reconnectDelays(), (Delays{3, 6, 12, 24, 48, 60, 60})) << status.value_or(-1);
    }
}

TEST(SseConnection, TheEndOfAStreamAfterACompleteFrameReconnectsAfterThreeSeconds) {
    SseHarness h;
    h.connectAfterRefusals(2);
    ASSERT_EQ(h.client.nextDelay(), 12);
    FakeSseStream& stream = h.last();
    EXPECT_TRUE(stream.callbacks.response(200));
    stream.callbacks.data(": keep-alive\n\n");
    stream.callbacks.complete();
    EXPECT_EQ(h.reconnectDelays(), (Delays{3, 6, 3}));
}

TEST(SseConnection, AStreamEndingBeforeAnyBlankLineKeepsTheBackOffGrowing) {
    SseHarness h;
    h.connectAfterRefusals(1);
    EXPECT_TRUE(h.last().callbacks.response(200));
    h.last().callbacks.data("event: sync\ndata: x\n");
    h.last().callbacks.complete();
    EXPECT_EQ(h.reconnectDelays(), (Delays{3, 6}));
    EXPECT_EQ(h.begun(), 0);
}

TEST(SseConnection, AnEmptyTokenSendsNothingAndRetriesUntilATokenIsThere) {
    SseHarness h;
    h.access.token = QString();
    h.client.start();
    h.scheduler.runTurns();
    h.scheduler.advance(3 + 6 + 12);
    EXPECT_TRUE(h.streams.empty());
    h.access.token = std::nullopt;
    h.scheduler.advance(24);
    EXPECT_TRUE(h.streams.empty());
    h.access.token = QStringLiteral("token-2");
    h.scheduler.advance(48);
    ASSERT_EQ(h.streams.size(), 1u);
    EXPECT_EQ(h.last().request.rawHeader("Authorization"), QByteArray("Bearer token-2"));
    EXPECT_EQ(h.reconnectDelays(), (Delays{3, 6, 12, 24, 48}));
}

TEST(SseConnection, SigningOutNoticedByACallbackStopsTheClient) {
    SseHarness h;
    FakeSseStream& stream = h.streaming();
    h.access = SseAccess{false, std::nullopt, std::nullopt};
    stream.callbacks.data("event: sync\n\n");
    EXPECT_FALSE(h.client.shouldReconnect());
    EXPECT_TRUE(stream.cancelled);
    h.scheduler.advance(600);
    EXPECT_EQ(h.streams.size(), 1u);
    EXPECT_EQ(h.begun(), 0);
    EXPECT_TRUE(h.reconnectDelays().empty());
}

TEST(SseConnection, AnotherAccountUnderTheStreamClosesItAndCancelsItsHandlers) {
    SseHarness h;
    FakeSseStream& old = h.streamingWithAHeldRun();
    ASSERT_EQ(h.begun(), 1);
    old.callbacks.data("event: sync\n\n"); // a second run is due

    h.access = SseAccess{true, QStringLiteral("user-2"), QStringLiteral("token-2")};
    old.callbacks.data(": ping\n");
    EXPECT_TRUE(old.cancelled);
    EXPECT_FALSE(h.client.hasConnection());
    EXPECT_EQ(h.client.runningEventHandlers(), 0u);
    EXPECT_EQ(h.streams.size(), 1u);
    h.scheduler.runTurns();
    ASSERT_EQ(h.streams.size(), 2u);
    EXPECT_EQ(h.last().request.rawHeader("Authorization"), QByteArray("Bearer token-2"));
    // The old account's handler ends without its due run.
    h.dispatchGate.open();
    h.scheduler.runTurns();
    EXPECT_EQ(h.begun(), 1);
    EXPECT_EQ(h.client.runningEventHandlers(), 0u);
}

TEST(SseConnection, AnotherAccountUnderTheStreamConnectsOneTurnLaterWithTheBackOffAtThreeSeconds) {
    SseHarness h;
    h.connectAfterRefusals(2);
    ASSERT_EQ(h.client.nextDelay(), 12);
    FakeSseStream& old = h.last();
    old.callbacks.response(200);

    h.access = SseAccess{true, QStringLiteral("user-2"), QStringLiteral("token-2")};
    old.callbacks.data("data: x");
    EXPECT_TRUE(old.cancelled);
    EXPECT_EQ(h.scheduler.queuedTurns(), 1u);
    h.scheduler.runTurns();
    ASSERT_EQ(h.streams.size(), 4u);
    h.last().callbacks.response(500);
    EXPECT_EQ(h.reconnectDelays(), (Delays{3, 6, 3}));
}

TEST(SseConnection, AnotherAccountAtConnectDropsTheWaitingReconnectOfTheOld) {
    SseHarness h;
    h.connectAfterRefusals(1);
    h.last().callbacks.response(500);
    ASSERT_TRUE(h.client.isWaitingToReconnect());
    h.access = SseAccess{true, QStringLiteral("user-2"), QStringLiteral("token-2")};
    h.client.start();
    h.scheduler.runTurns();
    ASSERT_EQ(h.streams.size(), 3u);
    EXPECT_FALSE(h.client.isWaitingToReconnect());
    h.scheduler.advance(600);
    EXPECT_EQ(h.streams.size(), 3u);
    EXPECT_EQ(h.client.nextDelay(), 3);
}

TEST(SseConnection, StopWhileAReconnectWaitsCancelsItAndTheBackOffBeginsAgain) {
    SseHarness h;
    h.connectAfterRefusals(1);
    FakeSseStream& first = *h.streams.front();
    h.last().callbacks.response(500);
    ASSERT_TRUE(h.client.isWaitingToReconnect());
    h.client.stop();
    EXPECT_FALSE(h.client.isWaitingToReconnect());
    h.scheduler.advance(600);
    EXPECT_EQ(h.streams.size(), 2u);
    // A late callback of an old connection changes nothing.
    first.callbacks.complete();
    EXPECT_FALSE(first.callbacks.response(200));
    h.scheduler.advance(600);
    EXPECT_EQ(h.streams.size(), 2u);

    h.client.start();
    h.scheduler.runTurns();
    ASSERT_EQ(h.streams.size(), 3u);
    h.last().callbacks.response(500);
    EXPECT_EQ(h.reconnectDelays(), (Delays{3, 6, 3}));
}

TEST(SseConnection, LateCallbacksOfAClosedConnectionChangeNothing) {
    SseHarness h;
    FakeSseStream& old = h.streaming();
    old.callbacks.complete();
    h.scheduler.advance(3);
    ASSERT_EQ(h.streams.size(), 2u);
    FakeSseStream& current = h.last();
    current.callbacks.response(200);
    EXPECT_FALSE(old.callbacks.response(200));
    old.callbacks.data("event: sync\n\n");
    old.callbacks.complete();
    h.scheduler.runTurns();
    EXPECT_EQ(h.begun(), 0);
    EXPECT_TRUE(h.client.hasConnection());
    EXPECT_FALSE(current.cancelled);
    EXPECT_FALSE(h.client.isWaitingToReconnect());
}

TEST(SseConnection, AConnectionThatEndsInsideOpenLeavesNoHandleAndIsCancelled) {
    SseHarness h;
    h.duringOpen = [](FakeSseStream& stream) { stream.callbacks.complete(); };
    h.client.start();
    h.scheduler.runTurns();
    ASSERT_EQ(h.streams.size(), 1u);
    EXPECT_TRUE(h.last().cancelled);
    EXPECT_FALSE(h.client.hasConnection());
    EXPECT_EQ(h.reconnectDelays(), Delays{3});
}

TEST(SseConnection, AScheduleThatRunsItsActionAtOnceLeavesNoHandleStored) {
    SseHarness h;
    h.runScheduledInline = true;
    h.client.start();
    ASSERT_EQ(h.streams.size(), 1u);
    EXPECT_FALSE(h.client.hasStoredPendingStart());
    EXPECT_FALSE(h.client.hasPendingStart());
    h.last().callbacks.response(401);
    ASSERT_EQ(h.streams.size(), 2u);
    EXPECT_FALSE(h.client.hasStoredRetry());
    EXPECT_FALSE(h.client.hasStoredPendingStart());
    EXPECT_TRUE(h.client.hasConnection());
}

TEST(SseConnection, AnEndpointThatIsNoAbsoluteAddressIsRefusedAtCreation) {
    for (const char* endpoint : {"", "/api/v1/me/events", "not a url"}) {
        EXPECT_THROW(StreamingSseClient(QUrl(QString::fromLatin1(endpoint)), StreamingSseClient::Operations{}),
                     std::invalid_argument)
            << endpoint;
    }
}

} // namespace
} // namespace quillmark
