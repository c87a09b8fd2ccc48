#include "services/BoundedHttpGet.h"
#include "services/RequiredUpdateService.h"

#include "LocalHttpServer.h"
#include "support/WaitUntil.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <optional>

using namespace quillmark;
using namespace quillmark::test;

namespace {

class BoundedHttpGetTest : public ::testing::Test {
protected:
    LocalHttpServer server;
    QNetworkAccessManager manager;

    // The policy request against the local server; answers its outcome.
    FetchResult fetchPolicy(int timeoutMs = 5000) {
        std::optional<FetchResult> outcome;
        RequiredUpdateService::networkFetch(&manager, server.origin(),
                                            timeoutMs)([&outcome](FetchResult result) { outcome = std::move(result); });
        EXPECT_TRUE(waitUntil([&] { return outcome.has_value(); }, std::chrono::milliseconds(15000)));
        return outcome.value_or(FetchResult{{}, FetchError::cancelled});
    }
};

TEST_F(BoundedHttpGetTest, SendsOnlyTheAcceptHeaderAndReadsTheBody) {
    ASSERT_TRUE(server.isListening());
    server.handler = [](const HttpRequest&) { return HttpResponse::json(R"({"ok":true})"); };
    const FetchResult result = fetchPolicy();
    EXPECT_EQ(result.error, FetchError::none);
    EXPECT_EQ(result.body, R"({"ok":true})");
    ASSERT_EQ(server.requests.size(), 1);
    const HttpRequest& request = server.requests.first();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/api/v1/app-updates/policy");
    EXPECT_EQ(request.headers.value("accept"), "application/json");
    EXPECT_FALSE(request.headers.contains("cookie"));
    EXPECT_FALSE(request.headers.contains("authorization"));
    EXPECT_TRUE(request.body.isEmpty());
}

TEST_F(BoundedHttpGetTest, SizeLimitOnTheBodyAndOnTheAnnouncedLength) {
    struct Case {
        const char* what;
        HttpResponse response;
        FetchError expected;
    };
    HttpResponse announced = HttpResponse::json({});
    announced.announcedLength = 16385;
    announced.headOnly = true; // the body never comes: only the announcement can end this early
    HttpResponse understated = HttpResponse::json(QByteArray(16385, 'x'));
    understated.announcedLength = 16000;
    const Case cases[] = {
        {"16384 bytes", HttpResponse::json(QByteArray(16384, 'x')), FetchError::none},
        {"16385 bytes", HttpResponse::json(QByteArray(16385, 'x')), FetchError::dataLengthExceedsMaximum},
        {"announced 16385", announced, FetchError::dataLengthExceedsMaximum},
        {"more than announced", understated, FetchError::none},
    };
    for (const auto& c : cases) {
        server.handler = [&c](const HttpRequest&) { return c.response; };
        const FetchResult result = fetchPolicy(20000);
        EXPECT_EQ(result.error, c.expected) << c.what;
        EXPECT_LE(result.body.size(), 16384) << c.what;
    }
}

TEST_F(BoundedHttpGetTest, StatusUrlAndMediaTypeAreChecked) {
    struct Case {
        const char* what;
        HttpResponse response;
        FetchError expected;
    };
    auto redirect = [this](int status) {
        HttpResponse response = HttpResponse::json("{}");
        response.status = status;
        response.reason = "Moved";
        response.headers.append({"Location", (server.origin() + "/elsewhere").toUtf8()});
        return response;
    };
    HttpResponse notFound = HttpResponse::json("{}");
    notFound.status = 404;
    notFound.reason = "Not Found";
    HttpResponse untyped;
    untyped.body = "{}";
    const Case cases[] = {
        {"json with a charset", HttpResponse::json("{}", "application/json; charset=utf-8"), FetchError::none},
        {"upper-case type", HttpResponse::json("{}", "Application/JSON"), FetchError::none},
        {"text/json", HttpResponse::json("{}", "text/json"), FetchError::badServerResponse},
        {"no type", untyped, FetchError::badServerResponse},
        {"301", redirect(301), FetchError::badServerResponse},
        {"302", redirect(302), FetchError::badServerResponse},
        {"404", notFound, FetchError::badServerResponse},
    };
    for (const auto& c : cases) {
        server.requests.clear();
        server.handler = [&c](const HttpRequest&) { return c.response; };
        EXPECT_EQ(fetchPolicy().error, c.expected) << c.what;
        EXPECT_EQ(server.requests.size(), 1) << c.what << ": a redirect is never followed";
    }
}

TEST_F(BoundedHttpGetTest, SlowServerHitsTheTimeLimit) {
    server.handler = [](const HttpRequest&) {
        HttpResponse response;
        response.silent = true;
        return response;
    };
    EXPECT_EQ(fetchPolicy(300).error, FetchError::timeout);
}

TEST_F(BoundedHttpGetTest, RefusedConnectionIsATransportError) {
    QTcpServer closed; // a port that was free a moment ago and has nobody listening now
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    std::optional<FetchResult> outcome;
    RequiredUpdateService::networkFetch(&manager, origin,
                                        5000)([&outcome](FetchResult result) { outcome = std::move(result); });
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, std::chrono::milliseconds(10000)));
    EXPECT_NE(outcome->error, FetchError::none);
}

} // namespace
