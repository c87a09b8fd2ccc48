#include "account/QuillmarkAPIClient.h"
#include "AccountFakes.h"
#include "account/SharedSyncService.h"
#include "account/SyncWireFormat.h"
#include "library/Snippet.h" // DecodingError
#include "support/LoopbackService.h"

#include <gtest/gtest.h>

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

TEST(ParseRetryAfter, NumbersThenHttpDatesElseNone) {
    const QDateTime now(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    const double infinity = std::numeric_limits<double>::infinity();
    struct Row {
        std::optional<QByteArray> header;
        std::optional<double> seconds;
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
    };
    for (const Row& row : rows)
        EXPECT_EQ(QuillmarkAPIClient::parseRetryAfter(row.header, now), row.seconds)
            << (row.header ? row.header->constData() : "(missing)");
}

} // namespace
} // namespace quillmark
