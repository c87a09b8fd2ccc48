#include "LoginFakes.h"
#include "account/HostedAuthClient.h"
#include "support/InMemoryKeychain.h"
#include "support/LogCapture.h"
#include "support/LoopbackService.h"
#include "support/WaitUntil.h"
#include "ui/settings/LoginView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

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

class LoginLoopbackTest : public ::testing::Test {
protected:
    LoopbackService service;
    ScriptedBrowser browser;
    InMemoryKeychain keychain;

    std::unique_ptr<HostedAuthClient> makeClient(QString origin) {
        return std::make_unique<HostedAuthClient>(
            HostedAuthClient::Config{std::move(origin), QStringLiteral("pk-test"), browser.opener()}, keychain);
    }
};

TEST_F(LoginLoopbackTest, ATwoStepSignInWithOneWrongCodeLeavesNoSecretInTheLog) {
    qputenv("QT_LOGGING_RULES", "*=true");
    service.addUser({QStringLiteral("user-7"), QStringLiteral("seven@example.test"), QStringLiteral("482913")});
    auto client = makeClient(service.origin());
    RecordingAuthService auth(*client);
    {
        LogCapture capture;
        LoginView view(auth);
        view.show();
        view.googleButton()->click();
        ASSERT_TRUE(waitUntil([&] { return view.mfaForm()->isVisible(); }));
        typeAndReturn(view.codeField(), QStringLiteral("000111"));
        ASSERT_TRUE(waitUntil([&] { return view.feedback()->isVisible(); }));
        EXPECT_EQ(view.feedback()->text(), LoginMfaState::verificationMessage());
        typeAndReturn(view.codeField(), QStringLiteral("482913"));
        ASSERT_TRUE(waitUntil([&] { return !auth.signedIn.isEmpty(); }));
        EXPECT_EQ(auth.signedIn.front().email, QStringLiteral("seven@example.test"));

        QStringList secrets = service.secretsSeen();
        secrets << QStringLiteral("000111") << QStringLiteral("482913");
        for (const auto& line : capture.lines())
            for (const QString& secret : secrets)
                EXPECT_FALSE(!secret.isEmpty() && line.message.contains(secret)) << line.message.toStdString();
    }
    qunsetenv("QT_LOGGING_RULES");
}

TEST_F(LoginLoopbackTest, WithoutAServiceNothingReachesTheNetworkOrTheBrowser) {
    auto client = makeClient(QString());
    RecordingAuthService auth(*client);
    LoginView view(auth);
    view.show();
    EXPECT_TRUE(view.unavailableNote()->isVisible());
    view.googleButton()->click();
    view.appleButton()->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(browser.opened.isEmpty());
    EXPECT_TRUE(service.requests().isEmpty());
}

} // namespace
} // namespace quillmark::test
