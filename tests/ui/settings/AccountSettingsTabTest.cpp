#include "ui/settings/AccountSettingsTab.h"
#include "account/HostedAuthService.h"
#include "support/InMemoryKeychain.h"
#include "support/WaitUntil.h"
#include "ui/account/LoginFakes.h"
#include "ui/account/LoginSheetView.h"
#include "ui/account/LoginView.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace quillmark::test {
namespace {

std::exception_ptr secondFactorAsked() {
    return std::make_exception_ptr(
        SignInError(SignInError::Kind::twoStepRequired, "second factor", QStringLiteral("t")));
}

// The tab over the application's account service, with a sign-in client the test scripts.
class AccountSettingsTabTest : public ::testing::Test {
protected:
    void SetUp() override {
        auth.initialize();
        ASSERT_TRUE(waitUntil([&] { return client.handlers.size() == 3; }));
    }

    // Signs out through the account service and waits until it has finished.
    void signOut() {
        auto done = std::make_shared<bool>(false);
        [](AuthService& service, std::shared_ptr<bool> finished) -> QCoro::Task<> {
            co_await service.signOut();
            *finished = true;
        }(auth, done);
        ASSERT_TRUE(waitUntil([&] { return *done; }));
    }

    bool shows(const AccountSettingsTab& tab, const QString& title) {
        return tab.section() && tab.section()->title() == title;
    }

    ScriptedSignInClient client;
    InMemoryKeychain keychain;
    CallLog log;
    FakeSharedSync sync{log};
    FakeSseClient sse{log};
    QObject context;
    QtScheduler scheduler{&context};
    HostedAuthService auth{{client, keychain, sync, sse, scheduler}};
};

TEST_F(AccountSettingsTabTest, TheSignedInAddressIsShownAsTypedAndNoAddressAsNothing) {
    const QList<std::optional<QString>> addresses = {QStringLiteral("<b>a</b>@example.test"), std::nullopt};
    for (const auto& address : addresses) {
        SCOPED_TRACE(address.value_or(QStringLiteral("none")).toStdString());
        // One tab open while the sign-in happens, one made afterwards.
        AccountSettingsTab turned(auth);
        turned.show();
        auth.handleSignInSuccess({QStringLiteral("user-1"), address});
        AccountSettingsTab built(auth);
        built.show();
        for (AccountSettingsTab* tab : {&turned, &built}) {
            ASSERT_TRUE(shows(*tab, QStringLiteral("Signed In")));
            ASSERT_NE(tab->emailLabel(), nullptr);
            EXPECT_EQ(tab->emailLabel()->text(), address.value_or(QString()));
            EXPECT_EQ(tab->emailLabel()->textFormat(), Qt::PlainText);
            EXPECT_TRUE(tab->signOutButton()->isVisible());
            EXPECT_EQ(tab->signOutButton()->text(), QStringLiteral("Sign Out"));
        }
        signOut();
    }
}

TEST_F(AccountSettingsTabTest, ASignInCompletedElsewhereSwitchesTheOpenTab) {
    const QList<std::function<void()>> elsewhere = {
        // The sign-in sheet's form finishes a two-step verification.
        [this] {
            bool flag = true;
            LoginSheetView sheet(auth, {[&flag] { return flag; }, [&flag](bool value) { flag = value; }});
            sheet.show();
            client.verifyResults = {true};
            sheet.loginView()->mfa().handleSignInError(secondFactorAsked());
            sheet.loginView()->mfa().setCode(QStringLiteral("123456"));
            sheet.loginView()->verifyButton()->click();
            EXPECT_FALSE(flag);
        },
        // The client reports a sign-in of its own.
        [this] { client.emitEvent(SignInEvent::signedIn, client.user); },
    };
    for (const auto& signIn : elsewhere) {
        AccountSettingsTab tab(auth);
        tab.show();
        ASSERT_TRUE(shows(tab, QStringLiteral("Sign In")));
        tab.loginView()->mfa().handleSignInError(secondFactorAsked());
        signIn();
        ASSERT_TRUE(waitUntil([&] { return shows(tab, QStringLiteral("Signed In")); }));
        EXPECT_EQ(tab.emailLabel()->text(), QStringLiteral("a@example.test"));
        signOut();
        ASSERT_TRUE(shows(tab, QStringLiteral("Sign In")));
    }
}

TEST_F(AccountSettingsTabTest, SignOutEndsOnAFreshFormEvenWhenTheClientCannotSignOut) {
    client.signOutFails = true;
    AccountSettingsTab tab(auth);
    tab.show();
    LoginView* before = tab.loginView();
    before->mfa().handleSignInError(secondFactorAsked());
    before->mfa().setCode(QStringLiteral("12"));
    auth.handleSignInSuccess(client.user);
    ASSERT_TRUE(shows(tab, QStringLiteral("Signed In")));

    tab.signOutButton()->click();
    // The button returns at once: the sign-out runs afterwards.
    EXPECT_EQ(client.signOutCalls, 0);
    ASSERT_TRUE(waitUntil([&] { return shows(tab, QStringLiteral("Sign In")) && !auth.isManualSignOut(); }));
    EXPECT_EQ(client.signOutCalls, 1);
    EXPECT_FALSE(auth.userEmail());
    EXPECT_FALSE(keychain.value(HostedAuthService::cachedUserEmailAccount()));
    LoginView* after = tab.loginView();
    ASSERT_NE(after, nullptr);
    EXPECT_FALSE(after->mfa().mfaToken());
    EXPECT_TRUE(after->mfa().code().isEmpty());
    EXPECT_FALSE(after->mfa().errorMessage());
    EXPECT_TRUE(after->googleButton()->isVisible());
    EXPECT_TRUE(after->codeField()->text().isEmpty());
}

TEST_F(AccountSettingsTabTest, TheClientSayingSignedOutAgainKeepsTheFormInProgress) {
    AccountSettingsTab tab(auth);
    tab.show();
    LoginView* form = tab.loginView();
    form->mfa().handleSignInError(secondFactorAsked());
    client.emitEvent(SignInEvent::signedOut, std::nullopt);
    int reports = 0;
    const int token = auth.observeLoggedIn([&reports](bool) { ++reports; });
    ASSERT_TRUE(waitUntil([&] { return reports == 2; }));
    auth.removeLoginObserver(token);
    EXPECT_EQ(tab.loginView(), form);
    EXPECT_TRUE(form->mfa().mfaToken());
}

TEST_F(AccountSettingsTabTest, WithoutAServiceTheFormSaysSignInIsNotAvailable) {
    client.available = false;
    AccountSettingsTab tab(auth);
    tab.show();
    EXPECT_TRUE(tab.loginView()->unavailableNote()->isVisible());
    EXPECT_FALSE(tab.loginView()->appleButton()->isEnabled());
    EXPECT_FALSE(tab.loginView()->googleButton()->isEnabled());
}

} // namespace
} // namespace quillmark::test
