#include "services/AnalyticsEvent.h"
#include "services/AnalyticsRecorder.h"
#include "services/AnalyticsUsageEventSink.h"

#include "LocalHttpServer.h"
#include "support/FakeUserDefaults.h"
#include "support/WaitUntil.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <thread>

using namespace quillmark;
using namespace quillmark::test;

namespace {

const QString kOrigin = QStringLiteral("https://service.example");

// A transport that holds every request until the test completes it.
struct FakeTransport {
    struct Sent {
        AnalyticsRequest request;
        std::function<void(bool)> completion;
    };
    QList<Sent> sent;

    AnalyticsRecorder::Transport function() {
        return [this](const AnalyticsRequest& request, std::function<void(bool)> completion) {
            sent.append({request, std::move(completion)});
        };
    }
    QStringList names() const {
        QStringList result;
        for (const auto& s : sent)
            result.append(QJsonDocument::fromJson(s.request.body).object().value("name").toString());
        return result;
    }
    QStringList milestoneCounts() const {
        QStringList result;
        for (const auto& s : sent)
            result.append(QJsonDocument::fromJson(s.request.body)
                              .object()
                              .value("properties")
                              .toObject()
                              .value("count")
                              .toString());
        return result;
    }
};

class AnalyticsTest : public ::testing::Test {
protected:
    FakeUserDefaults defaults;
    FakeTransport transport;
    AnalyticsRecorder recorder{defaults, transport.function(), kOrigin};
};

TEST(AnalyticsEventTest, FileCountValues) {
    const std::pair<const char*, bool> cases[] = {
        {"1", true},   {"1000", true}, {"3", true},    {"0", false},   {"1001", false},
        {"01", false}, {"+1", false},  {"1.0", false}, {"", false},    {"-0", false},
        {" 1", false}, {"1 ", false},  {"-1", false},  {"1e3", false}, {"99999999999999999999", false},
    };
    for (const auto& [value, accepted] : cases) {
        const auto event = AnalyticsEvent::make("library_import_started", {{"file_count", QString::fromLatin1(value)}});
        EXPECT_EQ(event.has_value(), accepted) << '"' << value << '"';
    }
}

TEST(AnalyticsEventTest, KeySetsNamesAndMilestones) {
    const AnalyticsProperties parsed{{"supported_count", "0"},
                                     {"group_count", "100000"},
                                     {"script_count", "1"},
                                     {"plain_text_fallback_count", "2"},
                                     {"unsupported_count", "3"}};
    EXPECT_TRUE(AnalyticsEvent::make("library_import_parsed", parsed));
    auto missing = parsed;
    missing.remove("unsupported_count");
    EXPECT_FALSE(AnalyticsEvent::make("library_import_parsed", missing));
    auto extra = parsed;
    extra.insert("saved_count", "1");
    EXPECT_FALSE(AnalyticsEvent::make("library_import_parsed", extra));
    auto tooMany = parsed;
    tooMany["group_count"] = "100001";
    EXPECT_FALSE(AnalyticsEvent::make("library_import_parsed", tooMany));
    auto negative = parsed;
    negative["script_count"] = "-1";
    EXPECT_FALSE(AnalyticsEvent::make("library_import_parsed", negative));

    EXPECT_TRUE(AnalyticsEvent::make("library_import_completed", {{"saved_count", "5"},
                                                                  {"active_count", "4"},
                                                                  {"inactive_count", "1"},
                                                                  {"plain_text_fallback_count", "0"},
                                                                  {"unsupported_count", "0"}}));
    EXPECT_TRUE(AnalyticsEvent::make("app_launched", {}));
    EXPECT_FALSE(AnalyticsEvent::make("app_launched", {{"count", "10"}}));
    EXPECT_FALSE(AnalyticsEvent::make("App_Launched", {}));
    EXPECT_FALSE(AnalyticsEvent::make("app_quit", {}));
    EXPECT_TRUE(AnalyticsEvent::make("active_snippet_milestone", {{"count", "15"}}));
    EXPECT_FALSE(AnalyticsEvent::make("active_snippet_milestone", {{"count", "12"}}));
    EXPECT_EQ(AnalyticsEvent::allNames().size(), 6);
    for (const auto name : AnalyticsEvent::allNames())
        EXPECT_EQ(AnalyticsEvent::nameFromText(AnalyticsEvent::nameText(name)), name);
}

TEST_F(AnalyticsTest, RequestOnTheWire) {
    const auto event = AnalyticsEvent::make("library_import_started", {{"file_count", "3"}});
    ASSERT_TRUE(event);
    const auto request = recorder.makeRequest(*event);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->body, R"({"name":"library_import_started","properties":{"file_count":"3"}})");
    EXPECT_EQ(request->method, "POST");
    EXPECT_EQ(request->request.url(), QUrl(kOrigin + "/api/v1/analytics/events"));
    EXPECT_EQ(request->request.header(QNetworkRequest::ContentTypeHeader).toByteArray(), "application/json");
    EXPECT_EQ(request->request.rawHeaderList().size(), 1);
    EXPECT_EQ(request->request.transferTimeout(), 8000);
    EXPECT_EQ(request->request.attribute(QNetworkRequest::RedirectPolicyAttribute).toInt(),
              QNetworkRequest::ManualRedirectPolicy);
    EXPECT_EQ(request->request.attribute(QNetworkRequest::CookieSaveControlAttribute).toInt(), QNetworkRequest::Manual);

    const auto launched = recorder.makeRequest(*AnalyticsEvent::make("app_launched", {}));
    EXPECT_EQ(launched->body, R"({"name":"app_launched","properties":{}})");

    AnalyticsRecorder offline(defaults, transport.function(), "");
    EXPECT_FALSE(offline.makeRequest(*event));
    offline.record("app_launched");
    EXPECT_TRUE(transport.sent.isEmpty()) << "no origin: nothing leaves the machine";
}

TEST_F(AnalyticsTest, InvalidEventsAreDropped) {
    recorder.record("library_import_started", {{"file_count", "1001"}});
    recorder.record("active_snippet_milestone", {{"count", "12"}});
    recorder.record("APP_LAUNCHED");
    recorder.record("app_launched", {{"x", "1"}});
    EXPECT_TRUE(transport.sent.isEmpty());
    recorder.record("app_launched");
    EXPECT_EQ(transport.names(), QStringList{"app_launched"});
}

TEST_F(AnalyticsTest, OnceOnlyEvents) {
    const std::optional<QString> key = QString::fromLatin1(AnalyticsRecorder::firstExpansionOnceKey);
    recorder.recordOnce("first_expansion", {}, key);
    recorder.recordOnce("first_expansion", {}, key);
    ASSERT_EQ(transport.sent.size(), 1) << "two calls before the first completes: one request";

    transport.sent[0].completion(false);
    EXPECT_FALSE(defaults.contains(*key));
    recorder.recordOnce("first_expansion", {}, key);
    ASSERT_EQ(transport.sent.size(), 2) << "a failed delivery lets the next call send";

    transport.sent[1].completion(true);
    EXPECT_TRUE(defaults.boolean(*key));
    recorder.recordOnce("first_expansion", {}, key);
    EXPECT_EQ(transport.sent.size(), 2) << "acknowledged for good";

    recorder.record("first_expansion");
    EXPECT_EQ(transport.sent.size(), 3) << "without a key it is an ordinary send";
}

TEST_F(AnalyticsTest, Milestones) {
    const struct {
        qint64 active;
        QStringList expected;
    } cases[] = {
        {9, {}}, {10, {"10"}}, {14, {"10"}}, {15, {"10", "15"}}, {25, {"10", "15", "20"}},
    };
    for (const auto& c : cases) {
        FakeUserDefaults fresh;
        FakeTransport sink;
        AnalyticsRecorder r(fresh, sink.function(), kOrigin);
        r.recordActiveSnippetMilestones(c.active);
        EXPECT_EQ(sink.milestoneCounts(), c.expected) << c.active;
        EXPECT_EQ(sink.names().count("active_snippet_milestone"), c.expected.size());
    }

    defaults.set(QString::fromLatin1(AnalyticsRecorder::milestoneOnceKeyPrefix) + "10", true);
    recorder.recordActiveSnippetMilestones(25);
    EXPECT_EQ(transport.milestoneCounts(), (QStringList{"15", "20"}));
    for (auto& s : transport.sent)
        s.completion(true);
    recorder.recordActiveSnippetMilestones(25);
    EXPECT_EQ(transport.sent.size(), 2);
}

TEST_F(AnalyticsTest, ConcurrentOnceSendsMakeOneRequest) {
    std::mutex sentMutex;
    int requests = 0;
    AnalyticsRecorder threaded(
        defaults,
        [&](const AnalyticsRequest&, std::function<void(bool)>) {
            std::lock_guard guard(sentMutex);
            ++requests;
        },
        kOrigin);
    std::vector<std::thread> senders;
    for (int i = 0; i < 8; ++i)
        senders.emplace_back([&] {
            for (int j = 0; j < 50; ++j)
                threaded.recordOnce("first_expansion", {},
                                    QString::fromLatin1(AnalyticsRecorder::firstExpansionOnceKey));
        });
    for (auto& t : senders)
        t.join();
    EXPECT_EQ(requests, 1);
}

TEST_F(AnalyticsTest, PipelineSinkSendsFirstExpansionOnce) {
    AnalyticsUsageEventSink sink(recorder);
    UsageEventSink& asPipelineSees = sink;
    asPipelineSees.recordOnce("first_expansion");
    ASSERT_EQ(transport.sent.size(), 1);
    transport.sent[0].completion(true);
    EXPECT_TRUE(defaults.boolean(QString::fromLatin1(AnalyticsRecorder::firstExpansionOnceKey)));
    asPipelineSees.recordOnce("first_expansion");
    EXPECT_EQ(transport.sent.size(), 1);
}

// The real transport against a local server: what counts as delivered.
TEST(AnalyticsTransportTest, SuccessStatusesAreDeliveredRedirectsAreNot) {
    LocalHttpServer server;
    ASSERT_TRUE(server.isListening());
    QNetworkAccessManager manager;
    FakeUserDefaults defaults;
    const QString key = QString::fromLatin1(AnalyticsRecorder::firstExpansionOnceKey);
    struct Case {
        int status;
        bool delivered;
    };
    for (const Case c : {Case{302, false}, Case{500, false}, Case{204, true}}) {
        server.requests.clear();
        server.handler = [&server, c](const HttpRequest&) {
            HttpResponse response;
            response.status = c.status;
            response.reason = "Status";
            if (c.status == 302)
                response.headers.append({"Location", (server.origin() + "/elsewhere").toUtf8()});
            return response;
        };
        std::optional<bool> outcome;
        auto transport = AnalyticsRecorder::transportOver(&manager);
        AnalyticsRecorder recorder(
            defaults,
            [&](const AnalyticsRequest& request, std::function<void(bool)> completion) {
                transport(request, [&outcome, completion](bool delivered) {
                    outcome = delivered;
                    completion(delivered);
                });
            },
            server.origin());
        recorder.recordOnce("first_expansion", {}, key);
        ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, std::chrono::milliseconds(15000))) << c.status;
        EXPECT_EQ(*outcome, c.delivered) << c.status;
        EXPECT_EQ(defaults.boolean(key), c.delivered) << c.status;
        ASSERT_EQ(server.requests.size(), 1) << c.status << ": a redirect is not followed";
        const HttpRequest& sent = server.requests.first();
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.path, "/api/v1/analytics/events");
        EXPECT_EQ(sent.body, R"({"name":"first_expansion","properties":{}})");
        EXPECT_EQ(sent.headers.value("content-type"), "application/json");
        EXPECT_FALSE(sent.headers.contains("cookie"));
    }
}

} // namespace
