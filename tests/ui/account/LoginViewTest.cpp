#include "ui/account/LoginView.h"
#include "LoginFakes.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace quillmark::test {
namespace {

struct CodeCase {
    QString typed;
    QString sent; // empty: refused
};

void typeInto(QWidget* target, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
    }
}

void pressReturn(QWidget* target) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
}

class LoginViewTest : public ::testing::Test {
protected:
    ScriptedSignInClient client;
    RecordingAuthService auth{client};

    // A form showing the two-step entry, as after the service asked for a second factor.
    std::unique_ptr<LoginView> twoStepForm(const QString& token = QStringLiteral("t")) {
        auto view = std::make_unique<LoginView>(auth);
        view->show();
        view->mfa().handleSignInError(
            std::make_exception_ptr(SignInError(SignInError::Kind::twoStepRequired, "second factor", token)));
        return view;
    }
};

TEST_F(LoginViewTest, OnlyWellFormedCodesAreAcceptedAndSentWithoutWhiteSpace) {
    const QList<CodeCase> cases = {
        {QStringLiteral("123456"), QStringLiteral("123456")},
        {QStringLiteral(" 123 456 "), QStringLiteral("123456")},
        {QStringLiteral("123\t456\n"), QStringLiteral("123456")},
        {QStringLiteral("123") + QChar(0x00A0) + QStringLiteral("456"), QStringLiteral("123456")},
        {QStringLiteral("abcdEFGH"), QStringLiteral("abcdEFGH")},
        {QStringLiteral("12345678"), QStringLiteral("12345678")},
        {QStringLiteral("ab12CD34"), QStringLiteral("ab12CD34")},
        {QStringLiteral("123-456"), {}},
        {QStringLiteral("12345"), {}},
        {QStringLiteral("1234567"), {}},
        {QStringLiteral("abc123"), {}},
        {QString::fromUtf8("١٢٣٤٥٦"), {}},
        {QString::fromUtf8("１２３４５６"), {}},
    };
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        client.sent.clear();
        client.verifyGate.isOpen = false;
        auto view = twoStepForm();
        view->mfa().setCode(c.typed);
        EXPECT_EQ(view->verifyButton()->isEnabled(), !c.sent.isEmpty());
        pressReturn(view->codeField());
        if (!c.sent.isEmpty()) {
            ASSERT_EQ(client.sent.size(), 1);
            EXPECT_EQ(client.sent.front().second, c.sent);
            EXPECT_EQ(client.sent.front().first, QStringLiteral("t"));
        } else {
            EXPECT_TRUE(client.sent.isEmpty());
        }
        client.verifyGate.open();
    }
}

TEST_F(LoginViewTest, NoCodeIsAcceptedWithoutATokenOrWhileVerifying) {
    LoginMfaState state;
    state.setCode(QStringLiteral("123456"));
    EXPECT_FALSE(state.canVerify());

    client.verifyGate.isOpen = false;
    auto view = twoStepForm();
    view->mfa().setCode(QStringLiteral("123456"));
    view->verifyButton()->click();
    ASSERT_TRUE(view->mfa().isVerifying());
    view->mfa().setCode(QStringLiteral("654321"));
    EXPECT_FALSE(view->mfa().canVerify());
    pressReturn(view->codeField());
    EXPECT_EQ(client.sent.size(), 1);
    client.verifyGate.open();
}

TEST_F(LoginViewTest, ProviderErrorsAreClassified) {
    struct ErrorCase {
        std::exception_ptr error;
        std::optional<QString> token;
        std::optional<QString> message;
    };
    const auto signInError = [](SignInError::Kind kind, QString token = {}) {
        return std::make_exception_ptr(SignInError(kind, "failed", std::move(token)));
    };
    const QList<ErrorCase> cases = {
        {signInError(SignInError::Kind::twoStepRequired, QStringLiteral("t")), QStringLiteral("t"), std::nullopt},
        {signInError(SignInError::Kind::cancelled), std::nullopt, std::nullopt},
        {signInError(SignInError::Kind::network), std::nullopt, LoginMfaState::connectionMessage()},
        {signInError(SignInError::Kind::service), std::nullopt, LoginMfaState::generalMessage()},
        {std::make_exception_ptr(std::runtime_error("other")), std::nullopt, LoginMfaState::generalMessage()},
    };
    for (const ErrorCase& c : cases) {
        LoginView view(auth);
        // An earlier failure's line is cleared by the next outcome.
        view.mfa().handleSignInError(signInError(SignInError::Kind::network));
        view.mfa().handleSignInError(c.error);
        EXPECT_EQ(view.mfa().mfaToken(), c.token);
        EXPECT_EQ(view.mfa().errorMessage(), c.message);
        EXPECT_EQ(view.feedback()->text(), c.message.value_or(QString()));
    }
}

TEST_F(LoginViewTest, TheProviderButtonRunsTheClientAndPressedAgainCancelsSilently) {
    LoginView view(auth);
    view.show();
    client.signInGate.isOpen = false;
    view.googleButton()->click();
    EXPECT_EQ(client.providers, QStringList{QStringLiteral("google")});
    EXPECT_TRUE(view.googleButton()->isBusy());
    EXPECT_FALSE(view.appleButton()->isEnabled());

    view.googleButton()->click();
    EXPECT_FALSE(view.googleButton()->isBusy());
    EXPECT_TRUE(view.appleButton()->isEnabled());
    EXPECT_FALSE(view.mfa().errorMessage());
    EXPECT_TRUE(auth.signedIn.isEmpty());

    client.signInGate.open();
    view.appleButton()->click();
    ASSERT_EQ(auth.signedIn.size(), 1);
    EXPECT_EQ(auth.signedIn.front(), client.user);
    EXPECT_EQ(client.providers.last(), QStringLiteral("apple"));
}

TEST_F(LoginViewTest, AFailedVerificationKeepsTheTokenAndEmptiesTheField) {
    client.verifyGate.isOpen = false;
    client.verifyResults = {false, true};
    auto view = twoStepForm();
    EXPECT_TRUE(view->mfaForm()->isVisible());
    EXPECT_TRUE(view->codeField()->hasFocus() || !view->isActiveWindow());
    typeInto(view->codeField(), QStringLiteral("111111"));
    pressReturn(view->codeField());
    EXPECT_FALSE(view->codeField()->isEnabled());
    EXPECT_FALSE(view->backButton()->isEnabled());
    EXPECT_FALSE(view->verifyButton()->isVisible());
    client.verifyGate.open();

    EXPECT_EQ(view->mfa().errorMessage(), LoginMfaState::verificationMessage());
    EXPECT_EQ(view->feedback()->text(), LoginMfaState::verificationMessage());
    EXPECT_TRUE(view->codeField()->text().isEmpty());
    EXPECT_EQ(view->mfa().mfaToken(), QStringLiteral("t"));
    EXPECT_FALSE(view->mfa().isVerifying());
    typeInto(view->codeField(), QStringLiteral("222222"));
    EXPECT_TRUE(view->verifyButton()->isEnabled());

    view->verifyButton()->click();
    ASSERT_EQ(auth.signedIn.size(), 1);
    EXPECT_EQ(auth.signedIn.front(), client.user);
    EXPECT_FALSE(view->mfa().mfaToken());
    EXPECT_FALSE(view->mfaForm()->isVisible());
    EXPECT_TRUE(view->googleButton()->isVisible());
}

TEST_F(LoginViewTest, AnAnswerForAFormThatWasHiddenMeanwhileOnlySignsIn) {
    for (const bool succeeds : {true, false}) {
        SCOPED_TRACE(succeeds);
        auth.signedIn.clear();
        client.verifyGate.isOpen = false;
        client.verifyResults = {succeeds};
        auto view = twoStepForm();
        view->mfa().setCode(QStringLiteral("123456"));
        view->verifyButton()->click();
        view->hide();
        EXPECT_FALSE(view->mfa().mfaToken());
        client.verifyGate.open();
        EXPECT_EQ(auth.signedIn.size(), succeeds ? 1 : 0);
        EXPECT_FALSE(view->mfa().mfaToken());
        EXPECT_FALSE(view->mfa().errorMessage());
        EXPECT_FALSE(view->mfa().isVerifying());
        EXPECT_TRUE(view->mfa().code().isEmpty());
    }
}

TEST_F(LoginViewTest, AnAnswerAfterTheFormIsDestroyedStillSignsIn) {
    client.verifyGate.isOpen = false;
    client.verifyResults = {true};
    auto view = twoStepForm();
    view->mfa().setCode(QStringLiteral("123456"));
    view->verifyButton()->click();
    view.reset();
    client.verifyGate.open();
    EXPECT_EQ(auth.signedIn.size(), 1);
}

TEST_F(LoginViewTest, TwoViewsKeepSeparateState) {
    auto first = twoStepForm();
    LoginView second(auth);
    EXPECT_TRUE(first->mfa().mfaToken());
    EXPECT_FALSE(second.mfa().mfaToken());
}

TEST_F(LoginViewTest, BackReturnsToTheProviderButtons) {
    auto view = twoStepForm();
    view->mfa().setCode(QStringLiteral("12"));
    view->backButton()->click();
    EXPECT_FALSE(view->mfa().mfaToken());
    EXPECT_TRUE(view->mfa().code().isEmpty());
    EXPECT_TRUE(view->googleButton()->isVisible());
}

TEST_F(LoginViewTest, WithoutAServiceSignInIsNotAvailableAndNothingRuns) {
    client.available = false;
    LoginView view(auth);
    view.show();
    EXPECT_TRUE(view.unavailableNote()->isVisible());
    EXPECT_EQ(view.unavailableNote()->text(),
              QStringLiteral("This copy of Quillmark is not connected to a Quillmark service."));
    EXPECT_FALSE(view.appleButton()->isEnabled());
    EXPECT_FALSE(view.googleButton()->isEnabled());
    view.googleButton()->click();
    EXPECT_TRUE(client.providers.isEmpty());
}

TEST_F(LoginViewTest, NothingOfTheFormIsLogged) {
    EveryLogLine everything;
    LogCapture capture;
    client.verifyResults = {false, true};
    LoginView view(auth);
    view.show();
    client.signInError = SignInError(SignInError::Kind::twoStepRequired, "second factor", QStringLiteral("tok-9f3a"));
    view.googleButton()->click();
    typeInto(view.codeField(), QStringLiteral("314159"));
    pressReturn(view.codeField());
    typeInto(view.codeField(), QStringLiteral("271828"));
    pressReturn(view.codeField());
    ASSERT_EQ(auth.signedIn.size(), 1);
    for (const auto& line : capture.lines())
        for (const char* secret : {"314159", "271828", "tok-9f3a", "user-1", "a@example.test"})
            EXPECT_FALSE(line.message.contains(QLatin1String(secret))) << line.message.toStdString();
}

} // namespace
} // namespace quillmark::test
