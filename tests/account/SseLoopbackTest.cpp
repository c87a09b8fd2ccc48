#include "AccountFakes.h"
#include "SseHarness.h"
#include "account/QuillmarkAPIClient.h"
#include "account/SharedSyncService.h"
#include "support/LogCapture.h"
#include "support/LoopbackService.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <thread>
#include <time.h>

namespace quillmark {
namespace {

using namespace std::chrono_literals;
using test::LogCapture;
using test::LoopbackRequest;
using test::LoopbackResponse;
using test::LoopbackService;
using test::waitUntil;

// What went over the wire of each connection, seen from between the real open and the client.
struct Wire {
    std::vector<std::optional<int>> statuses;
    qsizetype largestPiece = 0;
    qint64 bytes = 0;
    int completes = 0;
};

StreamingSseClient::Open recordingOpen(std::shared_ptr<Wire> wire, std::chrono::milliseconds idle,
                                       std::chrono::milliseconds limit) {
    auto real = StreamingSseClient::defaultOpen(idle, limit);
    return [wire, real](const QNetworkRequest& request, SseCallbacks callbacks) {
        SseCallbacks watched;
        watched.response = [wire, next = callbacks.response](std::optional<int> status) {
            wire->statuses.push_back(status);
            return next(status);
        };
        watched.data = [wire, next = callbacks.data](const QByteArray& bytes) {
            wire->largestPiece = std::max(wire->largestPiece, bytes.size());
            wire->bytes += bytes.size();
            next(bytes);
        };
        watched.complete = [wire, next = callbacks.complete] {
            ++wire->completes;
            next();
        };
        return real(request, std::move(watched));
    };
}

class SseLoopbackTest : public ::testing::Test {
protected:
    LoopbackService service;
    std::shared_ptr<Wire> wire = std::make_shared<Wire>();

    std::unique_ptr<SseHarness> harness(std::chrono::milliseconds idle = 90s, std::chrono::milliseconds limit = 3600s) {
        auto h = std::make_unique<SseHarness>(recordingOpen(wire, idle, limit),
                                              StreamingSseClient::endpointFor(service.origin() + "/api/v1"));
        h->access.token = service.issueAccessToken(QStringLiteral("user-1"));
        return h;
    }

    // Started, and the service's answer has reached the client.
    bool answered(SseHarness& h) {
        h.client.start();
        h.scheduler.runTurns();
        return waitUntil([&] { return !wire->statuses.empty(); });
    }
};

TEST_F(SseLoopbackTest, AnEndlessLineOrAHugeFrameClosesTheStreamWithinTheLimit) {
    struct Row {
        const char* what;
        QByteArray bytes;
    };
    const Row rows[] = {
        {"an endless line", "data: " + QByteArray(300000, 'a')},
        {"a 10 MB frame", "event: sync\ndata: " + QByteArray(10 * 1024 * 1024, 'b') + "\n\n"},
    };
    for (const Row& row : rows) {
        wire = std::make_shared<Wire>();
        LogCapture log("app.quillmark.SSE");
        auto h = harness();
        ASSERT_TRUE(answered(*h)) << row.what;
        ASSERT_TRUE(waitUntil([&] { return service.openEventStreams() == 1; })) << row.what;
        service.pushEvent(row.bytes);
        EXPECT_TRUE(waitUntil([&] { return h->client.isWaitingToReconnect(); })) << row.what;
        h->scheduler.runTurns();
        EXPECT_EQ(h->begun(), 0) << row.what;
        EXPECT_FALSE(h->client.hasConnection()) << row.what;
        EXPECT_EQ(h->reconnectDelays(), std::vector<double>{3}) << row.what;
        EXPECT_LE(h->client.highestBufferSize(), StreamingSseClient::maximumFrameBytes) << row.what;
        EXPECT_LE(wire->largestPiece, 65536) << row.what;
        EXPECT_EQ(log.messages(QtCriticalMsg),
                  std::vector<QString>{QStringLiteral("SSE: oversized frame; closing stream")})
            << row.what;
        EXPECT_EQ(log.lines().size(), 1u) << row.what;
        EXPECT_TRUE(waitUntil([&] { return service.openEventStreams() == 0; })) << row.what;
    }
}

// A service that sends nothing but frame ends (empty lines, or "sync" events), as fast as the connection takes
// them, for seconds on end: the reader's thread stays under a tenth of a core over the whole run, reconnects
// included.
TEST_F(SseLoopbackTest, AnEndlessRunOfFrameEndsCostsTheMainThreadLittle) {
    for (const QByteArray& frame : {QByteArray("\n"), QByteArray("event: sync\n\n")}) {
        SCOPED_TRACE(frame.toStdString());
        wire = std::make_shared<Wire>();
        LogCapture log("app.quillmark.SSE");
        const QString token = service.issueAccessToken(QStringLiteral("user-1"));
        int syncs = 0;
        StreamingSseClient client(
            StreamingSseClient::endpointFor(service.origin() + "/api/v1"),
            StreamingSseClient::Operations{[token] {
                                               return SseAccess{true, QStringLiteral("user-1"), token};
                                           },
                                           StreamingSseClient::defaultSchedule, recordingOpen(wire, 90s, 3600s),
                                           [&syncs](QString) -> QCoro::Task<> {
                                               ++syncs;
                                               co_return;
                                           }});
        client.start();
        ASSERT_TRUE(waitUntil([&] { return service.openEventStreams() == 1; }));

        std::atomic<bool> flooding = true;
        std::thread flood([&] {
            const QByteArray chunk = frame.repeated(65536 / frame.size());
            while (flooding)
                service.pushEvent(chunk);
        });
        timespec before{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
        QElapsedTimer wall;
        wall.start();
        QEventLoop loop;
        QTimer::singleShot(4000, &loop, &QEventLoop::quit);
        loop.exec();
        timespec after{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
        const double cpuMs =
            double(after.tv_sec - before.tv_sec) * 1000.0 + double(after.tv_nsec - before.tv_nsec) / 1e6;
        const double wallMs = double(wall.elapsed());
        flooding = false;
        flood.join();
        client.stop();

        EXPECT_LT(cpuMs, wallMs / 10) << "the reader used " << cpuMs << " ms of CPU in " << wallMs << " ms";
        EXPECT_GE(wire->statuses.size(), 2u) << "the stream was not reopened after its back-off";
        EXPECT_FALSE(log.messages(QtWarningMsg).empty());
        EXPECT_TRUE(waitUntil([&] { return service.openEventStreams() == 0; }));
    }
}

TEST_F(SseLoopbackTest, AnInvalidLineIsSkippedAndALaterSyncStillDispatchesOnTheSameConnection) {
    LogCapture log("app.quillmark.SSE");
    auto h = harness();
    ASSERT_TRUE(answered(*h));
    ASSERT_TRUE(waitUntil([&] { return service.openEventStreams() == 1; }));
    service.pushEvent("event: \xFF\xFE\x80\n\n");
    service.pushEvent("event: sync\n\n");
    EXPECT_TRUE(waitUntil([&] {
        h->scheduler.runTurns();
        return h->begun() == 1;
    }));
    EXPECT_TRUE(h->client.hasConnection());
    EXPECT_EQ(wire->statuses.size(), 1u);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(SseLoopbackTest, ASilentOrOverlongStreamEndsInAReconnect) {
    struct Row {
        const char* what;
        std::chrono::milliseconds idle;
        std::chrono::milliseconds limit;
    };
    for (const Row& row : {Row{"silent after its head", 300ms, 60s}, Row{"past the connection limit", 60s, 300ms}}) {
        wire = std::make_shared<Wire>();
        LogCapture log("app.quillmark.SSE");
        auto h = harness(row.idle, row.limit);
        ASSERT_TRUE(answered(*h)) << row.what;
        EXPECT_EQ(wire->statuses.front(), 200) << row.what;
        EXPECT_TRUE(waitUntil([&] { return h->client.isWaitingToReconnect(); })) << row.what;
        EXPECT_EQ(wire->completes, 1) << row.what;
        EXPECT_EQ(h->reconnectDelays(), std::vector<double>{3}) << row.what;
        EXPECT_TRUE(log.lines().empty()) << row.what;
    }
}

TEST_F(SseLoopbackTest, RefusedAnswersAndRedirectsElsewhereEndTheConnection) {
    LoopbackService elsewhere;
    struct Row {
        const char* what;
        std::function<std::optional<LoopbackResponse>(const LoopbackRequest&)> answer;
        bool badToken;
    };
    const QByteArray elsewhereStream = (elsewhere.origin() + QStringLiteral("/api/v1/me/events")).toUtf8();
    const Row rows[] = {
        {"an expired or unknown token", nullptr, true},
        {"no content",
         [](const LoopbackRequest&) {
             return LoopbackResponse{204, {}, {}};
         },
         false},
        {"a redirect to another origin",
         [elsewhereStream](const LoopbackRequest&) {
             return LoopbackResponse{302, {{"Location", elsewhereStream}}, {}};
         },
         false},
    };
    for (const Row& row : rows) {
        wire = std::make_shared<Wire>();
        service.setHandler(row.answer);
        auto h = harness();
        if (row.badToken)
            h->access.token = QStringLiteral("h.unknown.s");
        h->client.start();
        h->scheduler.runTurns();
        EXPECT_TRUE(waitUntil([&] { return h->client.isWaitingToReconnect(); })) << row.what;
        EXPECT_FALSE(h->client.hasConnection()) << row.what;
        EXPECT_EQ(h->reconnectDelays(), std::vector<double>{3}) << row.what;
        EXPECT_TRUE(elsewhere.requests().isEmpty()) << row.what;
    }
    service.setHandler(nullptr);
}

// A synchroniser that asks the service for the first sync page, as the real one does.
class RequestingSync final : public SharedSyncService {
public:
    explicit RequestingSync(QuillmarkAPIClient& api) : api_(api) {}
    QCoro::Task<> restoreDownloadedGroups() override { co_return; }
    void start() override {}
    QCoro::Task<> sync() override {
        ++syncs;
        try {
            auto awaited = api_.requestJson(QStringLiteral("GET"),
                                            makeSyncPath(QStringLiteral("1970-01-01T00:00:00Z"), std::nullopt, 500));
            co_await awaited;
        } catch (...) {
        }
        ++finished;
    }
    QCoro::Task<> purgeForLogout() override { co_return; }
    void stop() override {}
    int syncs = 0;
    int finished = 0;

private:
    QuillmarkAPIClient& api_;
};

TEST_F(SseLoopbackTest, ASyncEventOnTheRealStreamMakesTheSynchroniserRequestItsPage) {
    const QString token = service.issueAccessToken(QStringLiteral("user-1"));
    QuillmarkAPIClient api(
        service.origin(), [token] { return std::optional<QString>(token); }, std::make_shared<TestClock>());
    RequestingSync sync(api);
    StreamingSseClient client(
        StreamingSseClient::endpointFor(api.baseURL()),
        StreamingSseClient::Operations{[token] {
                                           return SseAccess{true, QStringLiteral("user-1"), token};
                                       },
                                       StreamingSseClient::defaultSchedule, StreamingSseClient::defaultOpen(90s, 3600s),
                                       StreamingSseClient::routeEvent(sync)});
    client.start();
    ASSERT_TRUE(waitUntil([&] { return service.openEventStreams() == 1; }));
    const QList<LoopbackRequest> streams = service.requestsTo("/api/v1/me/events");
    ASSERT_EQ(streams.size(), 1);
    const LoopbackRequest& request = streams.front();
    EXPECT_EQ(request.method, QByteArray("GET"));
    EXPECT_EQ(request.headers.value("authorization"), "Bearer " + token.toUtf8());
    EXPECT_EQ(request.headers.value("accept"), QByteArray("text/event-stream"));
    EXPECT_FALSE(request.headers.contains("cookie"));
    EXPECT_FALSE(request.headers.contains("last-event-id"));
    EXPECT_TRUE(request.body.isEmpty());

    service.pushEvent("event: sync\n\n");
    ASSERT_TRUE(waitUntil([&] { return sync.finished == 1; }));
    const QList<LoopbackRequest> pages = service.requestsTo("/api/v1/me/sync");
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(pages.front().headers.value("authorization"), "Bearer " + token.toUtf8());
    EXPECT_EQ(service.openEventStreams(), 1);
    client.stop();
    EXPECT_TRUE(waitUntil([&] { return service.openEventStreams() == 0; }));
}

TEST(SseSchedule, TheDefaultScheduleRunsLaterAndNeverAfterCancel) {
    int ran = 0;
    auto soon = StreamingSseClient::defaultSchedule(0, [&ran] { ++ran; });
    EXPECT_EQ(ran, 0);
    auto cancelled = StreamingSseClient::defaultSchedule(0, [&ran] { ran += 100; });
    cancelled->cancel();
    cancelled->cancel();
    auto later = StreamingSseClient::defaultSchedule(0.05, [&ran] { ran += 10; });
    EXPECT_TRUE(waitUntil([&] { return ran == 11; }));
    later->cancel();
    auto dropped = StreamingSseClient::defaultSchedule(0.02, [&ran] { ran += 1000; });
    dropped.reset();
    bool marker = false;
    auto after = StreamingSseClient::defaultSchedule(0.06, [&marker] { marker = true; });
    EXPECT_TRUE(waitUntil([&] { return marker; }));
    EXPECT_EQ(ran, 11);
}

} // namespace
} // namespace quillmark
