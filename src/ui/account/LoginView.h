#pragma once

#include "account/AuthService.h"
#include "ui/account/LoginMfaState.h"

#include <QPushButton>
#include <QWidget>

#include <exception>
#include <functional>

class QLabel;
class QLineEdit;
class QProgressBar;

namespace quillmark {

// The client's sign-in button for one provider: runs the provider sign-in in the browser on the client the
// account service holds. Pressed again while its flow runs, it ends that flow as cancelled.
class ProviderSignInButton final : public QPushButton {
    Q_OBJECT
public:
    enum class Provider { apple, google };
    using Success = std::function<void(const SignInUser&)>;
    using Failure = std::function<void(const std::exception_ptr&)>;

    ProviderSignInButton(Provider provider, SignInClient& client, Success onSuccess, Failure onFailure,
                         QWidget* parent = nullptr);

    static QString label(Provider provider);
    bool isBusy() const { return busy_; }

Q_SIGNALS:
    void busyChanged(bool busy);

private:
    QCoro::Task<> run();
    void setBusy(bool busy);

    Provider provider_;
    SignInClient& client_;
    Success onSuccess_;
    Failure onFailure_;
    bool busy_ = false;
};

// The one sign-in form: the provider buttons, or the two-step form while the service asks for a second
// factor, and a line of feedback under them.
class LoginView final : public QWidget {
    Q_OBJECT
public:
    explicit LoginView(AuthService& authService, QWidget* parent = nullptr);
    ~LoginView() override;

    LoginMfaState& mfa() { return mfa_; }
    ProviderSignInButton* appleButton() const { return apple_; }
    ProviderSignInButton* googleButton() const { return google_; }
    QWidget* mfaForm() const { return mfaForm_; }
    QLineEdit* codeField() const { return codeField_; }
    QPushButton* verifyButton() const { return verifyButton_; }
    QPushButton* backButton() const { return backButton_; }
    QLabel* feedback() const { return feedback_; }
    QLabel* unavailableNote() const { return unavailable_; }

    void handleSignedIn(const SignInUser& user);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void startVerify();
    void refresh();

    AuthService& authService_;
    LoginMfaState mfa_;
    QWidget* sections_ = nullptr;
    QWidget* providerButtons_ = nullptr;
    ProviderSignInButton* apple_ = nullptr;
    ProviderSignInButton* google_ = nullptr;
    QLabel* unavailable_ = nullptr;
    QWidget* mfaForm_ = nullptr;
    QLineEdit* codeField_ = nullptr;
    QPushButton* verifyButton_ = nullptr;
    QProgressBar* verifying_ = nullptr;
    QPushButton* backButton_ = nullptr;
    QLabel* feedback_ = nullptr;
};

} // namespace quillmark
