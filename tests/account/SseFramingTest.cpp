#include "SseHarness.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <random>

namespace quillmark {
namespace {

using test::LogCapture;

const QString kOversized = QStringLiteral("SSE: oversized frame; closing stream");

// The same bytes in pieces: whole, one byte at a time, every cut into two, and random cuts.
std::vector<std::vector<QByteArray>> splits(const QByteArray& bytes) {
    std::vector<std::vector<QByteArray>> all;
    all.push_back({bytes});
    std::vector<QByteArray> single;
    for (char c : bytes)
        single.push_back(QByteArray(1, c));
    all.push_back(single);
    for (qsizetype cut = 1; cut < bytes.size(); ++cut)
        all.push_back({bytes.left(cut), bytes.mid(cut)});
    std::mt19937 random(20261216);
    for (int round = 0; round < 20; ++round) {
        std::vector<QByteArray> pieces;
        qsizetype at = 0;
        while (at < bytes.size()) {
            const qsizetype length = std::uniform_int_distribution<qsizetype>(0, 5)(random);
            pieces.push_back(bytes.mid(at, length));
            at += length;
        }
        all.push_back(pieces);
    }
    return all;
}

TEST(SseFraming, EventNamesOfFramesInEveryCutOfTheBytes) {
    struct Row {
        const char* what;
        QByteArray bytes;
        int syncRuns;
    };
    const Row rows[] = {
        {"plain", "event: sync\n\n", 1},
        {"no space after the colon", "event:sync\n\n", 1},
        {"CR LF line ends", "event: sync\r\n\r\n", 1},
        {"spaces and tabs around the value", "event: \t sync \t \n\n", 1},
        {"Unicode space separators around the value", "event:\xC2\xA0sync\xE3\x80\x80\n\n", 1},
        {"a vertical tab is no separator", "event: sync\v\n\n", 0},
        {"leading space", " event: sync\n\n", 0},
        {"field name in capitals", "EVENT: sync\n\n", 0},
        {"two carriage returns keep one", "event: sync\r\r\n\n", 0},
        {"data only", "data: {\"a\":1}\n\n", 0},
        {"other then sync", "event: other\nevent: sync\n\n", 1},
        {"sync then other", "event: sync\nevent: other\n\n", 0},
        {"two blank lines end two frames", "event: sync\n\n\n", 1},
        {"the second frame has no name", "event: sync\n\n\ndata: x\n\n", 1},
        {"every other field is ignored", ": hi\nid: 7\nretry: 10\ndata: x\nfoo\nevent: sync\ndata\n\n", 1},
        {"invalid UTF-8 keeps the name", "event: sync\nevent: \xFF\xFE\n\n", 1},
        {"invalid UTF-8 sets no name", "event: sy\xC3\x28nc\n\n", 0},
        {"the name is cleared after each frame", "event: sync\n\ndata: x\n\n", 1},
        {"two frames before the handler begins: one run", "event: sync\n\nevent: sync\n\n", 1},
        {"no line end yet", "event: sync\n", 0},
    };
    for (const Row& row : rows) {
        for (const auto& pieces : splits(row.bytes)) {
            SseHarness h;
            FakeSseStream& stream = h.streaming();
            for (const QByteArray& piece : pieces)
                stream.callbacks.data(piece);
            // Nothing runs inside the data callback.
            EXPECT_EQ(h.begun(), 0) << row.what;
            h.scheduler.runTurns();
            EXPECT_EQ(h.begun(), row.syncRuns) << row.what << " in " << pieces.size() << " pieces";
            EXPECT_TRUE(h.client.hasConnection()) << row.what;
            if (::testing::Test::HasFailure())
                return;
        }
    }
}

TEST(SseFraming, OnlySyncReachesTheHandlerAndEveryFrameEndResetsTheDelay) {
    SseHarness h;
    h.connectAfterRefusals(2);
    ASSERT_EQ(h.client.nextDelay(), 12);
    h.last().callbacks.response(200);
    h.last().callbacks.data("event: other\ndata: x\n");
    EXPECT_EQ(h.client.nextDelay(), 12);
    h.last().callbacks.data("\n");
    EXPECT_EQ(h.client.nextDelay(), 3);
    h.scheduler.runTurns();
    EXPECT_TRUE(h.runs.isEmpty());
}

TEST(SseFraming, BytesBeforeTheResponseWasAcceptedAreIgnored) {
    SseHarness h;
    h.client.start();
    h.scheduler.runTurns();
    h.last().callbacks.data("event: sync\n\n");
    h.last().callbacks.response(200);
    h.last().callbacks.data("\n");
    h.scheduler.runTurns();
    EXPECT_EQ(h.begun(), 0);
}

// One frame of exactly `size` bytes, closing blank line included, named sync.
QByteArray frameOf(qsizetype size) {
    const QByteArray head = "event: sync\n:";
    return head + QByteArray(size - head.size() - 2, 'x') + "\n\n";
}

TEST(SseFraming, AFrameOfTheLimitIsReadAndOneByteMoreClosesTheStream) {
    {
        LogCapture log("app.quillmark.SSE");
        SseHarness h;
        FakeSseStream& stream = h.streaming();
        const QByteArray frame = frameOf(StreamingSseClient::maximumFrameBytes);
        stream.callbacks.data(frame.left(40000));
        stream.callbacks.data(frame.mid(40000));
        h.scheduler.runTurns();
        EXPECT_EQ(h.begun(), 1);
        EXPECT_TRUE(h.client.hasConnection());
        EXPECT_LE(h.client.highestBufferSize(), StreamingSseClient::maximumFrameBytes);
        EXPECT_TRUE(log.lines().empty());
    }
    for (const bool inPieces : {false, true}) {
        LogCapture log("app.quillmark.SSE");
        SseHarness h;
        FakeSseStream& stream = h.streaming();
        const QByteArray bytes = frameOf(StreamingSseClient::maximumFrameBytes + 1) + "event: sync\n\n";
        if (inPieces) {
            stream.callbacks.data(bytes.left(65536));
            stream.callbacks.data(bytes.mid(65536));
        } else {
            stream.callbacks.data(bytes);
        }
        h.scheduler.runTurns();
        EXPECT_EQ(h.begun(), 0);
        EXPECT_TRUE(stream.cancelled);
        EXPECT_FALSE(h.client.hasConnection());
        EXPECT_EQ(h.reconnectDelays(), std::vector<double>{3});
        EXPECT_EQ(log.messages(QtCriticalMsg), std::vector<QString>{kOversized});
        EXPECT_EQ(log.lines().size(), 1u);
    }
}

TEST(SseFraming, CommentLinesWithoutABlankLineAddUpToOneFrame) {
    LogCapture log("app.quillmark.SSE");
    SseHarness h;
    FakeSseStream& stream = h.streaming();
    const QByteArray comment = ": keep-alive\n"; // 13 bytes
    for (int i = 0; i < 65536 / 13; ++i)
        stream.callbacks.data(comment);
    EXPECT_TRUE(h.client.hasConnection());
    stream.callbacks.data(comment);
    EXPECT_FALSE(h.client.hasConnection());
    stream.callbacks.data(comment);
    EXPECT_EQ(log.messages(QtCriticalMsg), std::vector<QString>{kOversized});
    EXPECT_EQ(h.reconnectDelays(), std::vector<double>{3});
}

TEST(SseFraming, AnOversizedFrameReconnectsWithTheCurrentDelay) {
    LogCapture log("app.quillmark.SSE");
    SseHarness h;
    h.connectAfterRefusals(1);
    h.last().callbacks.response(200);
    h.last().callbacks.data(QByteArray(70000, 'a'));
    EXPECT_EQ(h.reconnectDelays(), (std::vector<double>{3, 6}));
}

// A server that ends frames without pause (empty lines, or "sync" events) would keep the main thread reading
// them for as long as it likes: past a burst of frames the connection is closed, and each flood makes the next
// wait longer, as its frames do not count as a sign of a working stream.
TEST(SseFraming, AFloodOfFramesClosesTheStreamAndBacksOff) {
    for (const QByteArray& frame : {QByteArray("\n"), QByteArray("event: sync\n\n"), QByteArray(":\r\n\r\n")}) {
        SCOPED_TRACE(frame.toStdString());
        SseHarness h;
        LogCapture log("app.quillmark.SSE");
        FakeSseStream& burst = h.streaming();
        burst.callbacks.data(frame.repeated(StreamingSseClient::maximumFrameBurst));
        EXPECT_FALSE(burst.cancelled) << "a burst within the budget is read";

        std::vector<double> expected;
        for (int flood = 0; flood < 4; ++flood) {
            FakeSseStream& stream = flood == 0 ? burst : h.last();
            if (flood > 0)
                stream.callbacks.response(200);
            stream.callbacks.data(frame.repeated(100000));
            EXPECT_TRUE(stream.cancelled);
            EXPECT_FALSE(h.client.hasConnection());
            expected.push_back(3.0 * (1 << flood));
            ASSERT_EQ(h.reconnectDelays(), expected);
            h.scheduler.advance(expected.back());
            h.scheduler.runTurns();
            ASSERT_EQ(h.streams.size(), std::size_t(flood + 2));
        }
        EXPECT_EQ(log.messages(QtWarningMsg).size(), 4u);
    }
}

} // namespace
} // namespace quillmark
