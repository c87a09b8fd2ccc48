#include "ui/account/LoginSheetView.h"
#include "LoginFakes.h"
#include "ui/account/LoginView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

#include <gtest/gtest.h>

namespace quillmark::test {
namespace {

class LoginSheetViewTest : public ::testing::Test {
protected:
    ScriptedSignInClient client;
    RecordingAuthService auth{client};
    bool flag = true;

    std::unique_ptr<LoginSheetView> openSheet() {
        flag = true;
        auto sheet = std::make_unique<LoginSheetView>(
            auth, LoginSheetView::Binding{[this] { return flag; }, [this](bool value) { flag = value; }});
        sheet->show();
        return sheet;
    }
};

TEST_F(LoginSheetViewTest, ASignInThroughItsFormClosesItAndLowersTheFlag) {
    auto sheet = openSheet();
    EXPECT_EQ(sheet->width(), LoginSheetView::sheetWidth);
    EXPECT_GE(sheet->height(), LoginSheetView::minimumSheetHeight);
    sheet->loginView()->googleButton()->click();
    EXPECT_EQ(auth.signedIn.size(), 1);
    EXPECT_FALSE(flag);
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(LoginSheetViewTest, OpenedWhileSignedInItStaysOpenThroughATokenRefresh) {
    auth.loggedIn = true;
    auto sheet = openSheet();
    auth.setLoggedIn(true);
    EXPECT_TRUE(flag);
    EXPECT_TRUE(sheet->isVisible());
}

TEST_F(LoginSheetViewTest, EveryWayOutLowersTheFlagAndAReopenStartsAtTheProviders) {
    const QList<std::function<void(LoginSheetView&)>> ways = {
        [](LoginSheetView& sheet) { sheet.notNowButton()->click(); },
        [](LoginSheetView& sheet) {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(&sheet, &escape);
        },
        [](LoginSheetView& sheet) { sheet.close(); },
    };
    for (const auto& leave : ways) {
        auto sheet = openSheet();
        sheet->loginView()->mfa().handleSignInError(std::make_exception_ptr(
            SignInError(SignInError::Kind::twoStepRequired, "second factor", QStringLiteral("t"))));
        leave(*sheet);
        EXPECT_FALSE(flag);
        EXPECT_FALSE(sheet->isVisible());
        EXPECT_FALSE(sheet->loginView()->mfa().mfaToken());
        EXPECT_TRUE(auth.signedIn.isEmpty());
        sheet->show();
        EXPECT_TRUE(sheet->loginView()->googleButton()->isVisible());
    }
}

TEST_F(LoginSheetViewTest, ClosingDuringAVerificationResetsTheFormYetASuccessStillSignsIn) {
    client.verifyGate.isOpen = false;
    client.verifyResults = {true};
    auto sheet = openSheet();
    LoginMfaState& mfa = sheet->loginView()->mfa();
    mfa.handleSignInError(
        std::make_exception_ptr(SignInError(SignInError::Kind::twoStepRequired, "second factor", QStringLiteral("t"))));
    mfa.setCode(QStringLiteral("123456"));
    sheet->loginView()->verifyButton()->click();
    sheet->notNowButton()->click();
    EXPECT_FALSE(mfa.mfaToken());
    client.verifyGate.open();
    EXPECT_EQ(auth.signedIn.size(), 1);
    EXPECT_FALSE(mfa.mfaToken());
    EXPECT_FALSE(mfa.errorMessage());
}

} // namespace
} // namespace quillmark::test
