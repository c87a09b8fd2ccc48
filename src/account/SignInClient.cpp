#include "account/SignInClient.h"

namespace quillmark {

QCoro::Task<> UnavailableSignInClient::restoreSession() {
    co_return;
}

QCoro::Task<> UnavailableSignInClient::signOut() {
    co_return;
}

QCoro::Task<SignInUser> UnavailableSignInClient::signInWithProvider(QString) {
    throw SignInError::notAvailable();
    co_return SignInUser{};
}

QCoro::Task<SignInUser> UnavailableSignInClient::verify(QString, QString) {
    throw SignInError::notAvailable();
    co_return SignInUser{};
}

} // namespace quillmark
