#include "ui/account/LoginMfaState.h"

#include <QPointer>
#include <QRegularExpression>

namespace quillmark {

QString LoginMfaState::connectionMessage() {
    return tr("Couldn't connect. Check your internet connection and try again.");
}

QString LoginMfaState::generalMessage() {
    return tr("Couldn't finish signing in. Please try again.");
}

QString LoginMfaState::verificationMessage() {
    return tr("Couldn't verify that code. Try again, or sign in again if it expired.");
}

LoginMfaState::LoginMfaState(QObject* parent) : QObject(parent) {}

void LoginMfaState::setCode(const QString& code) {
    if (code == code_)
        return;
    code_ = code;
    Q_EMIT codeChanged();
}

void LoginMfaState::setMfaToken(std::optional<QString> token) {
    if (token == mfaToken_)
        return;
    mfaToken_ = std::move(token);
    Q_EMIT mfaTokenChanged();
}

void LoginMfaState::setErrorMessage(std::optional<QString> message) {
    if (message == errorMessage_)
        return;
    errorMessage_ = std::move(message);
    Q_EMIT errorMessageChanged();
}

void LoginMfaState::setVerifying(bool verifying) {
    if (verifying == isVerifying_)
        return;
    isVerifying_ = verifying;
    Q_EMIT isVerifyingChanged();
}

QString LoginMfaState::normalizedCode() const {
    QString normalized;
    normalized.reserve(code_.size());
    for (const QChar c : code_)
        if (!c.isSpace())
            normalized.append(c);
    return normalized;
}

bool LoginMfaState::canVerify() const {
    // Literal ASCII classes: digits of other scripts are not codes the service issues.
    static const QRegularExpression accepted(QStringLiteral("^(?:[0-9]{6}|[A-Za-z0-9]{8})$"));
    return mfaToken_ && !isVerifying_ && accepted.match(normalizedCode()).hasMatch();
}

void LoginMfaState::reset() {
    ++generation_;
    setMfaToken(std::nullopt);
    setCode(QString());
    setErrorMessage(std::nullopt);
    setVerifying(false);
}

void LoginMfaState::handleSignInError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const SignInError& signInError) {
        reset();
        switch (signInError.kind()) {
        case SignInError::Kind::twoStepRequired:
            setMfaToken(signInError.twoStepToken());
            return;
        case SignInError::Kind::cancelled:
            return;
        case SignInError::Kind::network:
            setErrorMessage(connectionMessage());
            return;
        case SignInError::Kind::service:
        case SignInError::Kind::notAvailable:
            break;
        }
        setErrorMessage(generalMessage());
    } catch (...) {
        reset();
        setErrorMessage(generalMessage());
    }
}

QCoro::Task<> LoginMfaState::verify(AuthService& authService) {
    if (!canVerify() || !mfaToken_)
        co_return;
    const QString token = *mfaToken_;
    const qint64 started = generation_;
    setVerifying(true);
    setErrorMessage(std::nullopt);
    const QString code = normalizedCode();

    // The form may be gone when the answer comes back; the account service outlives it.
    QPointer<LoginMfaState> self(this);
    AuthService* service = &authService;
    std::optional<SignInUser> user;
    try {
        user = co_await service->signInClient().verify(token, code);
    } catch (...) {
    }
    if (user) {
        service->handleSignInSuccess(*user);
        if (self && self->generation_ == started)
            self->reset();
        co_return;
    }
    if (!self || self->generation_ != started)
        co_return;
    setErrorMessage(verificationMessage());
    setCode(QString());
    setVerifying(false);
}

} // namespace quillmark
