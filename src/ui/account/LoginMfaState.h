#pragma once

#include "account/AuthService.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QString>

#include <exception>
#include <optional>

namespace quillmark {

// What the two-step part of the sign-in form holds. Each form owns its own, so two forms never share a
// half-finished verification. Nothing here is ever logged: the code and the token stay in memory. Main thread.
class LoginMfaState final : public QObject {
    Q_OBJECT
public:
    static QString connectionMessage();
    static QString generalMessage();
    static QString verificationMessage();

    explicit LoginMfaState(QObject* parent = nullptr);

    const QString& code() const { return code_; }
    void setCode(const QString& code);
    const std::optional<QString>& mfaToken() const { return mfaToken_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    bool isVerifying() const { return isVerifying_; }
    qint64 generation() const { return generation_; }

    // The code without any white space, which is what is checked and sent.
    QString normalizedCode() const;
    bool canVerify() const;

    void reset();
    // The failure of a provider sign-in: a second factor asked for, a silent cancellation or a message.
    void handleSignInError(const std::exception_ptr& error);
    // Sends the code; a success is always handed to the account service, even after the form was reset.
    QCoro::Task<> verify(AuthService& authService);

Q_SIGNALS:
    void codeChanged();
    void mfaTokenChanged();
    void errorMessageChanged();
    void isVerifyingChanged();

private:
    void setMfaToken(std::optional<QString> token);
    void setErrorMessage(std::optional<QString> message);
    void setVerifying(bool verifying);

    QString code_;
    std::optional<QString> mfaToken_;
    std::optional<QString> errorMessage_;
    bool isVerifying_ = false;
    qint64 generation_ = 0;
};

} // namespace quillmark
