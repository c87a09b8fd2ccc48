#include "account/QuillmarkAPIClient.h"
#include "AccountFakes.h"
#include "TrickleServer.h"
#include "account/SharedSyncService.h"
#include "account/SyncWireFormat.h"
#include "library/Snippet.h" // DecodingError
#include "support/LoopbackService.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <ctime>

#include <cmath>
#include <limits>

namespace quillmark {
namespace {

using test::LoopbackResponse;
using test::LoopbackService;

class QuillmarkAPIClientTest : public ::testing::Test {
protected:
    LoopbackService service;
    std::optional<QString> token;
    int tokenReads = 0;
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    QuillmarkAPIClient client{service.origin(),
                              [this] {
                                  ++tokenReads;
                                  return token;
                              },
                              clock};

    void answer(LoopbackResponse response) {
        service.setHandler([response](const test::LoopbackRequest&) { return response; });
    }
};

std::optional<APIError::Kind> kindOf(const std::exception_ptr& error) {
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const APIError& e) {
        return e.kind();
    } catch (...) {
    }
    return std::nullopt;
}

TEST_F(QuillmarkAPIClientTest, StatusesBecomeValuesOrTypedErrors) {
    struct Row {
        int status;
        QByteArray body;
        std::optional<APIError::Kind> kind; // none: success
    };
    const Row rows[] = {
        {200, R"({"ok":true})", std::nullopt},
        {300, R"({"ok":true})", std::nullopt}, // a 3xx that reaches the client counts as success
        {400, "{}", APIError::Kind::serverError},
        {403, "{}", APIError::Kind::serverError},
        {404, "{}", APIError::Kind::serverError},
        {409, "{}", APIError::Kind::serverError},
        {500, "{}", APIError::Kind::serverError},
        {503, "{}", APIError::Kind::serverError},
        {401, "{}", APIError::Kind::unauthorized},
        {429, "{}", APIError::Kind::rateLimited},
    };
    for (const Row& row : rows) {
        answer(LoopbackResponse{row.status, {{"Content-Type", "application/json"}, {"Retry-After", "5"}}, row.body});
        const auto outcome = awaitTask(client.requestJson(QStringLiteral("GET"), QStringLiteral("/x")));
        ASSERT_TRUE(outcome.done) << row.status;
        EXPECT_EQ(kindOf(outcome.error), row.kind) << row.status;
        if (row.kind == APIError::Kind::serverError) {
            EXPECT_EQ(outcome.errorAs<APIError>()->status(), row.status);
        }
        if (row.kind == APIError::Kind::rateLimited) {
            EXPECT_EQ(outcome.errorAs<APIError>()->retryAfter(), 5.0);
        }
    }
}

TEST_F(QuillmarkAPIClientTest, EmptyAndUndecodableBodies) {
    answer(LoopbackResponse{204, {}, {}});
    const auto requested = awaitTask(client.requestJson(QStringLiteral("GET"), QStringLiteral("/x")));
    EXPECT_TRUE(requested.errorAs<DecodingError>());
    const auto sent =
        awaitTask(asDone(client.send(QStringLiteral("DELETE"), QStringLiteral("/x"), std::nullopt, std::nullopt)));
    EXPECT_TRUE(sent.value.has_value());

    answer(LoopbackResponse::json(200, R"({"memberGroups":[],"subscribedGroups":[],"snippets":[]})"));
    const auto page = awaitTask(client.request<SyncResponse>(QStringLiteral("GET"), QStringLiteral("/me/sync")));
    EXPECT_TRUE(page.errorAs<DecodingError>()); // no serverTime
}

TEST_F(QuillmarkAPIClientTest, HeadersCarryTheJsonTypeAndTheBearerTokenOnlyWhenSignedIn) {
    answer(LoopbackResponse::json(200, "{}"));
    awaitTask(client.requestJson(QStringLiteral("GET"), QStringLiteral("/x")));
    token = QStringLiteral("tok-1");
    awaitTask(client.requestJson(QStringLiteral("GET"), QStringLiteral("/x")));
    awaitTask(
        asDone(client.send(QStringLiteral("DELETE"), QStringLiteral("/x"), std::nullopt, QStringLiteral("mine"))));

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].headers.value("content-type"), "application/json");
    EXPECT_FALSE(requests[0].headers.contains("authorization"));
    EXPECT_FALSE(requests[0].headers.contains("cookie"));
    EXPECT_EQ(requests[1].headers.value("authorization"), "Bearer tok-1");
    EXPECT_EQ(requests[2].headers.value("authorization"), "Bearer mine"); // send never asks the provider
    EXPECT_EQ(tokenReads, 2);
    EXPECT_EQ(requests[0].path, "/api/v1/x");
}

TEST_F(QuillmarkAPIClientTest, APathThatFormsNoURLFailsBeforeTheTokenIsReadOrAnythingIsSent) {
    const auto outcome = awaitTask(client.requestJson(QStringLiteral("GET"), QStringLiteral("/a b")));
    EXPECT_EQ(kindOf(outcome.error), APIError::Kind::invalidURL);
    EXPECT_EQ(tokenReads, 0);

    QuillmarkAPIClient noService(
        QString(), [this] { return ++tokenReads, token; }, clock);
    const auto none = awaitTask(noService.requestJson(QStringLiteral("GET"), QStringLiteral("/me/sync")));
    EXPECT_EQ(kindOf(none.error), APIError::Kind::invalidURL);
    EXPECT_EQ(tokenReads, 0);
    EXPECT_TRUE(service.requests().isEmpty());
}

TEST_F(QuillmarkAPIClientTest, ARedirectToAnotherOriginReachesNothingAndFails) {
    LoopbackService elsewhere;
    const QByteArray target = elsewhere.origin().toLatin1() + "/api/v1/x";
    answer(LoopbackResponse{302, {{"Location", target}}, {}});
    token = QStringLiteral("secret-token");
    const auto outcome = awaitTask(client.requestJson(QStringLiteral("GET"), QStringLiteral("/x")));
    ASSERT_TRUE(outcome.done);
    ASSERT_TRUE(outcome.errorAs<TransportError>());
    EXPECT_EQ(outcome.errorAs<TransportError>()->code(), QNetworkReply::InsecureRedirectError);
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}

TEST_F(QuillmarkAPIClientTest, ATransportFailureIsPassedOn) {
    QuillmarkAPIClient closed(
        QStringLiteral("http://127.0.0.1:1"), [] { return std::nullopt; }, clock);
    const auto outcome = awaitTask(closed.requestJson(QStringLiteral("GET"), QStringLiteral("/x")));
    ASSERT_TRUE(outcome.errorAs<TransportError>());
    EXPECT_EQ(outcome.errorAs<TransportError>()->code(), QNetworkReply::ConnectionRefusedError);
}

TEST_F(QuillmarkAPIClientTest, ACursorReachesTheServiceByteForByte) {
    const QString cursor = QStringLiteral("a+b&c=d#e%f g");
    QJsonObject first{{"memberGroups", QJsonArray()},
                      {"subscribedGroups", QJsonArray()},
                      {"snippets", QJsonArray()},
                      {"serverTime", "2026-01-02T03:04:05Z"},
                      {"hasMore", true},
                      {"nextCursor", cursor}};
    QJsonObject second = first;
    second.remove("nextCursor");
    second["hasMore"] = false;
    service.setSyncPages({first, second});
    token = service.issueAccessToken(QStringLiteral("user-1"));

    const auto page = awaitTask(client.request<SyncResponse>(
        QStringLiteral("GET"), SharedSyncService::makeSyncPath(QStringLiteral("1970-01-01T00:00:00Z"), cursor, 200)));
    ASSERT_TRUE(page.value) << "the service found no page for the cursor it read";
    EXPECT_EQ(page.value->hasMore, false);
    const auto request = service.requestsTo("/api/v1/me/sync").value(0);
    EXPECT_EQ(request.queryValue("cursor"), cursor.toUtf8());
    EXPECT_EQ(request.queryValue("since"), QByteArray("1970-01-01T00:00:00Z"));
}

// Every answer has a byte limit for its endpoint, a sync page one by the limit it asks for.
TEST(QuillmarkAPIClientLimits, EachEndpointHasItsAnswerLimit) {
    const qint64 kib = 1024;
    const QString since = QStringLiteral("1970-01-01T00:00:00Z");
    EXPECT_EQ(QuillmarkAPIClient::maximumAnswerBytes(QStringLiteral("GET"),
                                                     SharedSyncService::makeSyncPath(since, std::nullopt, 200)),
              1024 * kib + 200 * 64 * kib);
    EXPECT_EQ(QuillmarkAPIClient::maximumAnswerBytes(QStringLiteral("GET"),
                                                     SharedSyncService::makeSyncPath(since, QStringLiteral("c"), 10)),
              1024 * kib + 10 * 64 * kib);
    EXPECT_EQ(QuillmarkAPIClient::maximumAnswerBytes(QStringLiteral("GET"), QStringLiteral("/shared-groups/g/members")),
              4096 * kib);
    EXPECT_EQ(QuillmarkAPIClient::maximumAnswerBytes(QStringLiteral("DELETE"), QStringLiteral("/groups/g/subscribe")),
              64 * kib);
}

// An answer past its limit, announced or not, and one that never ends or trickles in, end as transport errors
// (too large, or too slow) once the limit is reached, and the connection is closed.
TEST(QuillmarkAPIClientLimits, OversizedEndlessAndSlowAnswersEndAsTransportErrors) {
    const QByteArray json = "HTTP/1.1 200 OK\r\nContent-Type: application/json";
    const QString page = SharedSyncService::makeSyncPath(QStringLiteral("1970-01-01T00:00:00Z"), std::nullopt, 1);
    const qint64 pageLimit = QuillmarkAPIClient::maximumAnswerBytes(QStringLiteral("GET"), page);
    struct Row {
        const char* what;
        test::TrickleServer::Script script;
        QString method;
        QString path;
        QNetworkReply::NetworkError code;
    };
    const Row rows[] = {
        {"announced past the page's limit",
         {json + "\r\nContent-Length: " + QByteArray::number(pageLimit + 1), "{", 0, 1},
         QStringLiteral("GET"),
         page,
         QNetworkReply::UnknownContentError},
        {"an endless page without a length",
         {json + "\r\nConnection: close", QByteArray(65536, ' '), 0, -1},
         QStringLiteral("GET"),
         page,
         QNetworkReply::UnknownContentError},
        {"an endless page in chunks",
         {json + "\r\nTransfer-Encoding: chunked", "10000\r\n" + QByteArray(65536, ' ') + "\r\n", 0, -1},
         QStringLiteral("GET"),
         page,
         QNetworkReply::UnknownContentError},
        {"an ignored answer past its limit",
         {json + "\r\nConnection: close", QByteArray(65536, ' '), 0, 65537},
         QStringLiteral("DELETE"),
         QStringLiteral("/groups/g/subscribe"),
         QNetworkReply::UnknownContentError},
        {"a byte every 100 ms",
         {json + "\r\nContent-Length: 1000", " ", 100, 1000},
         QStringLiteral("GET"),
         page,
         QNetworkReply::TimeoutError},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        test::TrickleServer server(row.script);
        QuillmarkAPIClient client(
            server.origin(), [] { return QStringLiteral("token"); }, Clock::system());
        client.setTimeLimit(std::chrono::milliseconds(1500));
        QElapsedTimer elapsed;
        elapsed.start();
        const auto outcome = awaitTask(asDone(client.send(row.method, row.path, std::nullopt, std::nullopt)));
        ASSERT_TRUE(outcome.done) << "the answer was never given up";
        const auto error = outcome.errorAs<TransportError>();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), row.code);
        EXPECT_LT(elapsed.elapsed(), 5000);
        EXPECT_TRUE(test::waitUntil([&] { return server.openConnections() == 0; })) << "the client kept on reading";
    }
}

// HTTP dates are GMT whatever the local zone: each row is read under UTC and under a zone with daylight saving
// time, where 02:30 on 2026-03-29 does not exist as a local time.
TEST(ParseRetryAfter, NumbersThenHttpDatesElseNone) {
    const QDateTime january(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    const QDateTime springForward(QDate(2026, 3, 29), QTime(2, 0, 0), Qt::UTC);
    const double infinity = std::numeric_limits<double>::infinity();
    struct Row {
        std::optional<QByteArray> header;
        std::optional<double> seconds;
        std::optional<QDateTime> now = std::nullopt; // January's when none
    };
    const Row rows[] = {
        {"120", 120.0},
        {" 7 \r\n", 7.0},
        {"1.5", 1.5},
        {"0", 0.0},
        {"1e2", 100.0},
        {"0x10", 16.0},
        {"-5", std::nullopt},
        {"soon", std::nullopt},
        {"12abc", std::nullopt},
        {"nan", std::nullopt},
        {"inf", infinity},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {std::nullopt, std::nullopt},
        {"Fri, 02 Jan 2026 03:04:35 GMT", 30.0},
        {"Fri, 02 Jan 2026 03:00:00 GMT", 0.0},
        {"Friday, 02-Jan-26 03:04:35 GMT", std::nullopt}, // not the IMF-fixdate form
        {"Fri, 02 Jan 2026 03:04:35 UTC", std::nullopt},
        {"Sun, 29 Mar 2026 02:30:00 GMT", 1800.0, springForward},
        {"Sun, 29 Mar 2026 03:30:00 GMT", 5400.0, springForward},
    };
    const QByteArray zoneBefore = qgetenv("TZ");
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    for (const char* zone : {"UTC", "Europe/Berlin"}) {
        qputenv("TZ", zone);
        tzset();
        for (const Row& row : rows)
            EXPECT_EQ(QuillmarkAPIClient::parseRetryAfter(row.header, row.now.value_or(january)), row.seconds)
                << zone << ": " << (row.header ? row.header->constData() : "(missing)");
    }
    if (hadZone)
        qputenv("TZ", zoneBefore);
    else
        qunsetenv("TZ");
    tzset();
}

} // namespace
} // namespace quillmark
