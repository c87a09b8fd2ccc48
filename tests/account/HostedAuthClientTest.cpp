#include "account/HostedAuthClient.h"
#include "AccountFakes.h"
#include "support/LoopbackService.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QUrlQuery>

namespace quillmark {
namespace {

using test::LoopbackService;
using test::ScriptedBrowser;

class HostedAuthClientTest : public ::testing::Test {
protected:
    LoopbackService service;
    ScriptedBrowser browser;
    InMemoryKeychain keychain;
    QList<SignInEvent> events;

    std::unique_ptr<HostedAuthClient> makeClient(QString origin, int callbackTimeoutMs = 10 * 60 * 1000) {
        auto client = std::make_unique<HostedAuthClient>(
            HostedAuthClient::Config{std::move(origin), QStringLiteral("pk-test"), browser.opener(), callbackTimeoutMs},
            keychain);
        for (SignInEvent event : {SignInEvent::signedIn, SignInEvent::tokenRefreshed, SignInEvent::signedOut})
            client->subscribe(event, [this, event](std::optional<SignInUser>) { events.append(event); });
        return client;
    }

    void SetUp() override { service.addUser({QStringLiteral("user-1"), QStringLiteral("a@example.org"), QString()}); }
};

TEST_F(HostedAuthClientTest, AProviderSignInCompletesThroughTheBrowserAndTheLoopbackCallback) {
    auto client = makeClient(service.origin());
    const auto outcome = awaitTask(client->signInWithProvider(QStringLiteral("google")));
    ASSERT_TRUE(outcome.value);
    EXPECT_EQ(*outcome.value, (SignInUser{QStringLiteral("user-1"), QStringLiteral("a@example.org")}));
    EXPECT_TRUE(client->isSignedIn());
    EXPECT_EQ(client->accessToken(), service.issuedAccessTokens().value(0));
    EXPECT_EQ(events, QList<SignInEvent>({SignInEvent::signedIn}));
    EXPECT_EQ(service.verifiedChallenges(), 1);

    ASSERT_EQ(browser.opened.size(), 1);
    const QUrlQuery authorize(browser.opened[0]);
    EXPECT_EQ(authorize.queryItemValue(QStringLiteral("provider")), QStringLiteral("google"));
    EXPECT_EQ(authorize.queryItemValue(QStringLiteral("client_id")), QStringLiteral("pk-test"));
    EXPECT_EQ(authorize.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
    ASSERT_EQ(browser.callbacks.size(), 1);
    EXPECT_EQ(browser.callbacks[0].host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(browser.callbacks[0].path(), QStringLiteral("/callback"));
    EXPECT_TRUE(keychain.items.contains(HostedAuthClient::sessionItemKey()));
    EXPECT_EQ(client->callbackPort(), 0); // the listener is gone
}

// Any local process can connect to the listener and hold the connection: only a few are kept at a time, the
// oldest giving way, and each goes when it has been idle for a while; the browser's callback still gets through.
TEST_F(HostedAuthClientTest, TheListenerHoldsFewConnectionsAndDropsIdleOnes) {
    browser.abandon = true; // the test plays the browser's part itself, after the crowd
    HostedAuthClient::Config config{service.origin(), QStringLiteral("pk-test"), browser.opener()};
    config.callbackIdleMs = 500;
    HostedAuthClient client(config, keychain);
    auto outcome = std::make_shared<Outcome<SignInUser>>();
    capture<SignInUser>(client.signInWithProvider(QStringLiteral("google")), outcome);
    ASSERT_TRUE(test::waitUntil([&] { return client.callbackPort() != 0 && browser.opened.size() == 1; }));

    std::vector<std::unique_ptr<QTcpSocket>> crowd;
    for (int i = 0; i < 40; ++i) {
        crowd.push_back(std::make_unique<QTcpSocket>());
        crowd.back()->connectToHost(QHostAddress(QHostAddress::LocalHost), client.callbackPort());
    }
    const auto closedByListener = [&] {
        int closed = 0;
        for (const auto& socket : crowd)
            closed += socket->state() == QAbstractSocket::UnconnectedState ? 1 : 0;
        return closed;
    };
    ASSERT_TRUE(test::waitUntil([&] { return client.callbackConnections() > 0; }));
    EXPECT_TRUE(test::waitUntil([&] { return closedByListener() >= 40 - 8; }, std::chrono::milliseconds(400)))
        << "more than a few connections were held at once";
    EXPECT_LE(client.callbackConnections(), 8);
    EXPECT_TRUE(test::waitUntil([&] { return closedByListener() == 40; })) << "idle connections were kept";
    EXPECT_FALSE(outcome->done);

    // The browser: the service's authorize answer redirects it to the listener.
    QNetworkAccessManager manager;
    QNetworkRequest authorize(browser.opened[0]);
    authorize.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply> redirect(manager.get(authorize));
    ASSERT_TRUE(test::waitUntil([&] { return redirect->isFinished(); }));
    const QUrl callback = redirect->header(QNetworkRequest::LocationHeader).toUrl();
    ASSERT_EQ(callback.port(), client.callbackPort());
    std::unique_ptr<QNetworkReply> answer(manager.get(QNetworkRequest(callback)));
    ASSERT_TRUE(test::waitUntil([&] { return answer->isFinished() && outcome->done; }));
    EXPECT_EQ(answer->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    ASSERT_TRUE(outcome->value);
    EXPECT_EQ(outcome->value->id, QStringLiteral("user-1"));
}

TEST_F(HostedAuthClientTest, ACallbackWithAnotherStateIsRefusedAndTheRightOneStillCompletes) {
    browser.wrongStateFirst = true;
    auto client = makeClient(service.origin());
    const auto outcome = awaitTask(client->signInWithProvider(QStringLiteral("google")));
    ASSERT_TRUE(outcome.value);
    EXPECT_TRUE(client->isSignedIn());
    // The sign-in may complete before the browser has read the answer to its second visit.
    EXPECT_TRUE(test::waitUntil([&] { return browser.callbackStatuses.size() >= 2; }, std::chrono::seconds(10)));
    EXPECT_EQ(browser.callbackStatuses, QList<int>({400, 200}));
}

TEST_F(HostedAuthClientTest, ASecondStepGivesItsTokenRefusesAWrongCodeAndSignsInWithTheRightOne) {
    service.addUser({QStringLiteral("user-2"), QString(), QStringLiteral("123456")});
    auto client = makeClient(service.origin());
    const auto first = awaitTask(client->signInWithProvider(QStringLiteral("google")));
    const auto required = first.errorAs<SignInError>();
    ASSERT_TRUE(required);
    ASSERT_EQ(required->kind(), SignInError::Kind::twoStepRequired);
    EXPECT_TRUE(service.secretsSeen().contains(required->twoStepToken()));
    EXPECT_FALSE(client->isSignedIn());

    const auto wrong = awaitTask(client->verify(required->twoStepToken(), QStringLiteral("000000")));
    ASSERT_TRUE(wrong.errorAs<SignInError>());
    EXPECT_EQ(wrong.errorAs<SignInError>()->kind(), SignInError::Kind::service);
    EXPECT_FALSE(client->isSignedIn());

    const auto right = awaitTask(client->verify(required->twoStepToken(), QStringLiteral("123456")));
    ASSERT_TRUE(right.value);
    EXPECT_EQ(right.value->id, QStringLiteral("user-2"));
    EXPECT_EQ(right.value->email, std::nullopt);
    EXPECT_TRUE(client->isSignedIn());
    EXPECT_EQ(events, QList<SignInEvent>({SignInEvent::signedIn}));
}

TEST_F(HostedAuthClientTest, ASessionNearExpiryIsRefreshedByTheClient) {
    service.setTokenLifetime(61); // due one second after sign-in
    auto client = makeClient(service.origin());
    ASSERT_TRUE(awaitTask(client->signInWithProvider(QStringLiteral("google"))).value);
    const std::optional<QString> first = client->accessToken();
    service.setTokenLifetime(3600);

    ASSERT_TRUE(
        test::waitUntil([&] { return events.contains(SignInEvent::tokenRefreshed); }, std::chrono::seconds(10)));
    EXPECT_NE(client->accessToken(), first);
    EXPECT_EQ(client->accessToken(), service.issuedAccessTokens().last());
    EXPECT_EQ(service.requestsTo("/auth/v1/token").size(), 2);
}

TEST_F(HostedAuthClientTest, ANewClientRestoresTheStoredSessionAndRefreshesIt) {
    {
        auto client = makeClient(service.origin());
        ASSERT_TRUE(awaitTask(client->signInWithProvider(QStringLiteral("google"))).value);
    }
    events.clear();
    auto restored = makeClient(service.origin());
    ASSERT_TRUE(awaitTask(asDone(restored->restoreSession())).value);
    EXPECT_TRUE(restored->isSignedIn());
    EXPECT_EQ(restored->currentUser(), (SignInUser{QStringLiteral("user-1"), QStringLiteral("a@example.org")}));
    EXPECT_TRUE(events.isEmpty()); // restoring emits nothing

    ASSERT_TRUE(test::waitUntil([&] { return events.contains(SignInEvent::tokenRefreshed); }));
    EXPECT_EQ(restored->accessToken(), service.issuedAccessTokens().last());
}

TEST_F(HostedAuthClientTest, ARefusedRefreshEndsTheSessionAndDeletesTheStoredOne) {
    {
        auto client = makeClient(service.origin());
        ASSERT_TRUE(awaitTask(client->signInWithProvider(QStringLiteral("google"))).value);
    }
    service.setRefuseRefresh(true);
    events.clear();
    auto restored = makeClient(service.origin());
    ASSERT_TRUE(awaitTask(asDone(restored->restoreSession())).value);

    ASSERT_TRUE(test::waitUntil([&] { return events.contains(SignInEvent::signedOut); }));
    EXPECT_FALSE(restored->isSignedIn());
    EXPECT_EQ(restored->accessToken(), std::nullopt);
    EXPECT_FALSE(keychain.items.contains(HostedAuthClient::sessionItemKey()));
}

TEST_F(HostedAuthClientTest, WithoutAnOriginSignInIsNotAvailableAndNothingIsTouched) {
    auto client = makeClient(QString());
    const auto signIn = awaitTask(client->signInWithProvider(QStringLiteral("google")));
    ASSERT_TRUE(signIn.errorAs<SignInError>());
    EXPECT_EQ(signIn.errorAs<SignInError>()->kind(), SignInError::Kind::notAvailable);
    EXPECT_STREQ(signIn.errorAs<SignInError>()->what(), "Sign-in is not available in this build");
    const auto verify = awaitTask(client->verify(QStringLiteral("t"), QStringLiteral("123456")));
    EXPECT_EQ(verify.errorAs<SignInError>()->kind(), SignInError::Kind::notAvailable);
    keychain.items.insert(HostedAuthClient::sessionItemKey(), QStringLiteral("{}"));
    awaitTask(asDone(client->restoreSession()));

    EXPECT_TRUE(browser.opened.isEmpty());
    EXPECT_EQ(client->callbackPort(), 0);
    EXPECT_TRUE(service.requests().isEmpty());
    EXPECT_FALSE(client->isSignedIn());
}

TEST_F(HostedAuthClientTest, ABrowserThatNeverComesBackIsCancelled) {
    browser.abandon = true;
    auto client = makeClient(service.origin(), 200);
    const auto outcome = awaitTask(client->signInWithProvider(QStringLiteral("google")));
    ASSERT_TRUE(outcome.errorAs<SignInError>());
    EXPECT_EQ(outcome.errorAs<SignInError>()->kind(), SignInError::Kind::cancelled);
    EXPECT_EQ(client->callbackPort(), 0);
}

TEST_F(HostedAuthClientTest, ANewSignInCancelsOneStillWaitingForTheBrowser) {
    browser.abandon = true;
    auto client = makeClient(service.origin());
    auto first = std::make_shared<Outcome<SignInUser>>();
    capture<SignInUser>(client->signInWithProvider(QStringLiteral("google")), first);
    browser.abandon = false;
    const auto second = awaitTask(client->signInWithProvider(QStringLiteral("google")));
    ASSERT_TRUE(second.value);
    ASSERT_TRUE(test::waitUntil([&] { return first->done; }));
    ASSERT_TRUE(first->errorAs<SignInError>());
    EXPECT_EQ(first->errorAs<SignInError>()->kind(), SignInError::Kind::cancelled);
    EXPECT_TRUE(client->isSignedIn());
}

} // namespace
} // namespace quillmark
