#pragma once

#include "account/SignInClient.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <functional>
#include <optional>

namespace quillmark {

// Who is signed in (flag, address, id) and the two ways that changes: a finished sign-in and a sign-out.
// Used from the main thread only.
class AuthService {
public:
    using LoginObserver = std::function<void(bool isLoggedIn)>;
    using StateObserver = std::function<void()>;

    virtual ~AuthService() = default;

    // Restores the hosted sign-in session and publishes the sign-in state. Never throws.
    virtual QCoro::Task<> initialize() = 0;
    virtual bool isLoggedIn() const = 0;
    // True from the start of a sign-out the user asked for until it has finished.
    virtual bool isManualSignOut() const = 0;
    // Called for every assignment of isLoggedIn, repeats included, and once at once with the current value.
    // Returns a token for removeLoginObserver.
    virtual int observeLoggedIn(LoginObserver observer) = 0;
    virtual void removeLoginObserver(int token) = 0;

    virtual std::optional<QString> userEmail() const = 0;
    // The current account's id, or the last one's after the session ended by itself; trimmed, never empty.
    virtual std::optional<QString> currentUserID() const = 0;
    // The sign-in client's access token as held; never refreshes and never touches the network.
    virtual std::optional<QString> currentAccessToken() const = 0;
    // Set by whoever wants the sign-in sheet shown and cleared when it closes; only the windows act on it.
    virtual bool showLoginRequired() const = 0;
    virtual void setShowLoginRequired(bool show) = 0;
    // Called after every assignment of a published value (isLoggedIn, userEmail, currentUserID,
    // showLoginRequired). Returns a token for removeStateObserver.
    virtual int observeState(StateObserver observer) = 0;
    virtual void removeStateObserver(int token) = 0;

    // The sign-in views hand over the user the client signed in. Sets the state before it returns; the purge,
    // sync and event stream follow on a later turn.
    virtual void handleSignInSuccess(const SignInUser& user) = 0;
    virtual QCoro::Task<> signOut() = 0;
    // The one sign-in client of the process, which the sign-in views drive.
    virtual SignInClient& signInClient() = 0;
};

// The non-empty "sub" member of a token's payload, or none. Neither signature nor expiry is examined.
std::optional<QString> extractJWTSubject(const std::optional<QString>& token);

} // namespace quillmark
