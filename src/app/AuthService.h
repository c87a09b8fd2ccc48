#pragma once

#include <QCoro/QCoroTask>

#include <functional>

namespace quillmark {

// The account service as the launch uses it. Main thread.
class AuthService {
public:
    using LoginObserver = std::function<void(bool isLoggedIn)>;

    virtual ~AuthService() = default;

    // Restores the hosted sign-in session and publishes the sign-in state. Never throws.
    virtual QCoro::Task<> initialize() = 0;
    virtual bool isLoggedIn() const = 0;
    // True from the start of a sign-out the user asked for until it has finished.
    virtual bool isManualSignOut() const = 0;
    // The observer is also called at once with the current value. Returns a token for removeLoginObserver.
    virtual int observeLoggedIn(LoginObserver observer) = 0;
    virtual void removeLoginObserver(int token) = 0;
};

} // namespace quillmark
