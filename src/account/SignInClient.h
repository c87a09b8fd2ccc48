#pragma once

#include <QCoro/QCoroTask>

#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

namespace quillmark {

// The signed-in user as the sign-in service reports it.
struct SignInUser {
    QString id;
    std::optional<QString> email;
    bool operator==(const SignInUser&) const = default;
};

// Why a sign-in did not complete.
class SignInError : public std::runtime_error {
public:
    enum class Kind {
        twoStepRequired, // the service wants a second factor; twoStepToken() continues the sign-in
        cancelled,       // the user gave up, or the browser never came back in time
        network,         // the service could not be reached
        service,         // the service refused or answered something unusable
        notAvailable,    // this build has no sign-in service
    };

    SignInError(Kind kind, const std::string& message, QString twoStepToken = {}, int status = 0)
        : std::runtime_error(message), kind_(kind), twoStepToken_(std::move(twoStepToken)), status_(status) {}

    static SignInError notAvailable() {
        return SignInError(Kind::notAvailable, "Sign-in is not available in this build");
    }

    Kind kind() const { return kind_; }
    const QString& twoStepToken() const { return twoStepToken_; }
    // The HTTP status of a service error, 0 when there was none.
    int status() const { return status_; }

private:
    Kind kind_;
    QString twoStepToken_;
    int status_;
};

enum class SignInEvent { signedIn, tokenRefreshed, signedOut };

// The hosted sign-in client: one session at a time, kept across launches, refreshed by the client itself.
// Main thread; handlers are called on the main thread.
class SignInClient {
public:
    // Called with the user for signedIn and tokenRefreshed when the client has one; with none for signedOut.
    using Handler = std::function<void(std::optional<SignInUser>)>;
    using Unsubscribe = std::function<void()>;

    virtual ~SignInClient() = default;

    // Restores a stored session, or finds none. Never fails and emits nothing.
    virtual QCoro::Task<> restoreSession() = 0;
    virtual bool isSignedIn() const = 0;
    virtual std::optional<SignInUser> currentUser() const = 0;
    // The current session's access token as held: no refresh, no expiry check, no network.
    virtual std::optional<QString> accessToken() const = 0;
    virtual Unsubscribe subscribe(SignInEvent event, Handler handler) = 0;
    // Ends the session; may fail with SignInError.
    virtual QCoro::Task<> signOut() = 0;
    // Signs in through a provider (for example "google") in the user's browser. Throws SignInError.
    virtual QCoro::Task<SignInUser> signInWithProvider(QString provider) = 0;
    // Completes a sign-in that asked for a second factor. Throws SignInError.
    virtual QCoro::Task<SignInUser> verify(QString twoStepToken, QString code) = 0;
    // False when this build has no sign-in service, so the sign-in views can say so before anything runs.
    virtual bool canSignIn() const { return true; }
    // Ends a provider sign-in still waiting for the browser; it fails as cancelled. Nothing when none waits.
    virtual void cancelSignIn() {}
};

// The client of a build without a sign-in service: nobody is ever signed in and every sign-in fails with
// notAvailable, touching nothing.
class UnavailableSignInClient final : public SignInClient {
public:
    QCoro::Task<> restoreSession() override;
    bool isSignedIn() const override { return false; }
    std::optional<SignInUser> currentUser() const override { return std::nullopt; }
    std::optional<QString> accessToken() const override { return std::nullopt; }
    Unsubscribe subscribe(SignInEvent, Handler) override {
        return [] {};
    }
    QCoro::Task<> signOut() override;
    QCoro::Task<SignInUser> signInWithProvider(QString provider) override;
    QCoro::Task<SignInUser> verify(QString twoStepToken, QString code) override;
    bool canSignIn() const override { return false; }
};

} // namespace quillmark
