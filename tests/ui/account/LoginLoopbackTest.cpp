#include "LoginFakes.h"
#include "account/HostedAuthClient.h"
#include "account/HostedAuthService.h"
#include "support/InMemoryKeychain.h"
#include "support/LogCapture.h"
#include "support/LoopbackService.h"
#include "support/WaitUntil.h"
#include "ui/account/LoginView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace quillmark::test {
namespace {

void typeAndReturn(QLineEdit* field, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &press);
    }
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(field, &enter);
}

// The form over the application's own client and account service, against the loopback service.
class LoginLoopbackTest : public ::testing::Test {
protected:
    LoopbackService service;
    ScriptedBrowser browser;
    InMemoryKeychain keychain;
    CallLog log;
    FakeSharedSync sync{log};
    FakeSseClient sse{log};
    QObject context;
    QtScheduler scheduler{&context};

    std::unique_ptr<HostedAuthClient> makeClient(QString origin) {
        return std::make_unique<HostedAuthClient>(
            HostedAuthClient::Config{std::move(origin), QStringLiteral("pk-test"), browser.opener()}, keychain);
    }
    std::unique_ptr<HostedAuthService> makeAuth(SignInClient& client) {
        return std::make_unique<HostedAuthService>(
            HostedAuthService::Collaborators{client, keychain, sync, sse, scheduler});
    }
};

TEST_F(LoginLoopbackTest, ATwoStepSignInWithOneWrongCodeLeavesNoSecretInTheLog) {
    EveryLogLine everything;
    service.addUser({QStringLiteral("user-7"), QStringLiteral("seven@example.test"), QStringLiteral("482913")});
    auto client = makeClient(service.origin());
    auto auth = makeAuth(*client);
    LogCapture capture;
    LoginView view(*auth);
    view.show();
    view.googleButton()->click();
    ASSERT_TRUE(waitUntil([&] { return view.mfaForm()->isVisible(); }));
    typeAndReturn(view.codeField(), QStringLiteral("000111"));
    ASSERT_TRUE(waitUntil([&] { return view.feedback()->isVisible(); }));
    EXPECT_EQ(view.feedback()->text(), LoginMfaState::verificationMessage());
    typeAndReturn(view.codeField(), QStringLiteral("482913"));
    ASSERT_TRUE(waitUntil([&] { return auth->isLoggedIn() && log.calls.contains(QStringLiteral("sse.start")); }));
    EXPECT_EQ(auth->userEmail(), QStringLiteral("seven@example.test"));

    // The codes, the two-step token, the authorization code, the verifier and the access and refresh tokens.
    QStringList secrets = service.secretsSeen();
    secrets << QStringLiteral("000111") << QStringLiteral("482913");
    ASSERT_GE(secrets.size(), 7);
    // The capture does see our debug lines with their private values.
    qCDebug(lcAuthService).noquote() << quillmark::log::privateValue(QStringLiteral("probe-value"));
    bool probeSeen = false;
    for (const auto& line : capture.lines())
        probeSeen = probeSeen || line.message.contains(QLatin1String("probe-value"));
    EXPECT_TRUE(probeSeen);
    for (const auto& line : capture.lines())
        for (const QString& secret : secrets)
            EXPECT_FALSE(!secret.isEmpty() && line.message.contains(secret)) << line.message.toStdString();
}

TEST_F(LoginLoopbackTest, ASignInDeclinedInTheBrowserEndsSilently) {
    service.addUser({QStringLiteral("user-7"), QStringLiteral("seven@example.test"), QString()});
    browser.abandon = true;
    auto client = makeClient(service.origin());
    auto auth = makeAuth(*client);
    LoginView view(*auth);
    view.show();
    view.mfa().handleSignInError(
        std::make_exception_ptr(SignInError(SignInError::Kind::network, "an earlier failure")));
    view.googleButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !browser.opened.isEmpty(); }));

    // The service sends the browser back without a code, as it does when the user says no.
    const QUrlQuery authorize(browser.opened.front());
    QUrl back(authorize.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    back.setQuery(QStringLiteral("error=access_denied&state=") +
                  authorize.queryItemValue(QStringLiteral("state"), QUrl::FullyEncoded));
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(back)));
    ASSERT_TRUE(waitUntil([&] { return !view.googleButton()->isBusy(); }));
    EXPECT_FALSE(view.mfa().errorMessage());
    EXPECT_FALSE(view.feedback()->isVisible());
    EXPECT_FALSE(view.mfa().mfaToken());
    EXPECT_TRUE(view.appleButton()->isEnabled());
    EXPECT_FALSE(auth->isLoggedIn());
    EXPECT_TRUE(service.requestsTo("/auth/v1/token").isEmpty());
}

TEST_F(LoginLoopbackTest, WithoutAServiceNothingReachesTheNetworkOrTheBrowser) {
    auto client = makeClient(QString());
    auto auth = makeAuth(*client);
    LoginView view(*auth);
    view.show();
    EXPECT_TRUE(view.unavailableNote()->isVisible());
    view.googleButton()->click();
    view.appleButton()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(client->callbackPort(), 0);
    EXPECT_TRUE(browser.opened.isEmpty());
    EXPECT_TRUE(service.requests().isEmpty());
}

} // namespace
} // namespace quillmark::test
