#include "ui/settings/AccountSettingsTab.h"
#include "LoginFakes.h"
#include "support/WaitUntil.h"
#include "ui/settings/LoginView.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace quillmark::test {
namespace {

class AccountSettingsTabTest : public ::testing::Test {
protected:
    ScriptedSignInClient client;
    RecordingAuthService auth{client};
};

TEST_F(AccountSettingsTabTest, TheSignedInAddressIsShownAsPlainText) {
    const QList<std::optional<QString>> addresses = {QStringLiteral("<b>a</b>@example.test"), std::nullopt};
    for (const auto& address : addresses) {
        auth.email = address;
        auth.loggedIn = true;
        AccountSettingsTab tab(auth);
        tab.show();
        EXPECT_EQ(tab.section()->title(), QStringLiteral("Signed In"));
        ASSERT_NE(tab.emailLabel(), nullptr);
        EXPECT_EQ(tab.emailLabel()->text(), address.value_or(QString()));
        EXPECT_EQ(tab.emailLabel()->textFormat(), Qt::PlainText);
        EXPECT_EQ(tab.signOutButton()->text(), QStringLiteral("Sign Out"));
    }
}

TEST_F(AccountSettingsTabTest, ASignInCompletedElsewhereSwitchesTheOpenTab) {
    AccountSettingsTab tab(auth);
    tab.show();
    EXPECT_EQ(tab.section()->title(), QStringLiteral("Sign In"));
    ASSERT_NE(tab.loginView(), nullptr);
    auth.handleSignInSuccess(client.user);
    EXPECT_EQ(tab.section()->title(), QStringLiteral("Signed In"));
    EXPECT_EQ(tab.emailLabel()->text(), QStringLiteral("a@example.test"));
}

TEST_F(AccountSettingsTabTest, SigningOutEndsOnAFreshFormEvenWhenTheClientFails) {
    client.signOutFails = true;
    AccountSettingsTab first(auth);
    first.show();
    first.loginView()->mfa().handleSignInError(
        std::make_exception_ptr(SignInError(SignInError::Kind::twoStepRequired, "second factor", QStringLiteral("t"))));
    auth.handleSignInSuccess(client.user);

    first.signOutButton()->click();
    EXPECT_EQ(client.signOutCalls, 1);
    EXPECT_EQ(first.section()->title(), QStringLiteral("Sign In"));
    ASSERT_NE(first.loginView(), nullptr);
    EXPECT_FALSE(first.loginView()->mfa().mfaToken());
    EXPECT_TRUE(first.loginView()->googleButton()->isVisible());
}

TEST_F(AccountSettingsTabTest, ARepeatedAssignmentKeepsTheFormInProgress) {
    AccountSettingsTab tab(auth);
    tab.show();
    LoginView* form = tab.loginView();
    form->mfa().handleSignInError(
        std::make_exception_ptr(SignInError(SignInError::Kind::twoStepRequired, "second factor", QStringLiteral("t"))));
    auth.setLoggedIn(false);
    EXPECT_EQ(tab.loginView(), form);
    EXPECT_TRUE(form->mfa().mfaToken());
}

TEST_F(AccountSettingsTabTest, WithoutAServiceTheFormSaysSignInIsNotAvailable) {
    client.available = false;
    AccountSettingsTab tab(auth);
    tab.show();
    EXPECT_TRUE(tab.loginView()->unavailableNote()->isVisible());
    EXPECT_FALSE(tab.loginView()->googleButton()->isEnabled());
}

} // namespace
} // namespace quillmark::test
