#pragma once

// A sign-in client whose answers a test scripts, and an account service that records what the form hands it.

#include "app/FakeAccount.h"
#include "support/Log.h"

#include <QLoggingCategory>

#include <deque>
#include <map>
#include <vector>

namespace quillmark::test {

class ScriptedSignInClient final : public SignInClient {
public:
    QCoro::Task<> restoreSession() override { co_return; }
    bool isSignedIn() const override { return false; }
    std::optional<SignInUser> currentUser() const override { return std::nullopt; }
    std::optional<QString> accessToken() const override { return std::nullopt; }
    Unsubscribe subscribe(SignInEvent event, Handler handler) override {
        handlers[event].push_back(std::move(handler));
        return [] {};
    }
    // As the client reports a sign-in of its own, for instance one finished in another form.
    void emitEvent(SignInEvent event, std::optional<SignInUser> eventUser) {
        const auto copy = handlers[event];
        for (const auto& handler : copy)
            handler(eventUser);
    }
    QCoro::Task<> signOut() override {
        ++signOutCalls;
        if (signOutFails)
            throw SignInError(SignInError::Kind::network, "offline");
        co_return;
    }
    QCoro::Task<SignInUser> signInWithProvider(QString provider) override {
        providers.append(provider);
        co_await signInGate.wait();
        if (cancelled) {
            cancelled = false;
            throw SignInError(SignInError::Kind::cancelled, "cancelled");
        }
        if (signInError)
            throw *signInError;
        co_return SignInUser(user);
    }
    QCoro::Task<SignInUser> verify(QString token, QString code) override {
        sent.append({token, code});
        co_await verifyGate.wait();
        if (verifyResults.empty() || !verifyResults.front()) {
            if (!verifyResults.empty())
                verifyResults.pop_front();
            throw SignInError(SignInError::Kind::service, "wrong code");
        }
        verifyResults.pop_front();
        co_return SignInUser(user);
    }
    bool canSignIn() const override { return available; }
    void cancelSignIn() override {
        cancelled = true;
        signInGate.open();
    }

    bool available = true;
    QStringList providers;
    QList<std::pair<QString, QString>> sent;
    Gate signInGate;
    Gate verifyGate;
    std::optional<SignInError> signInError;
    bool cancelled = false;
    // One entry per verify: true succeeds, false fails; a verify past the end fails.
    std::deque<bool> verifyResults;
    SignInUser user{QStringLiteral("user-1"), QStringLiteral("a@example.test")};
    int signOutCalls = 0;
    bool signOutFails = false;
    std::map<SignInEvent, std::vector<Handler>> handlers;
};

class RecordingAuthService final : public AuthService {
public:
    explicit RecordingAuthService(SignInClient& client) : client_(client) {}

    QCoro::Task<> initialize() override { co_return; }
    bool isLoggedIn() const override { return loggedIn; }
    bool isManualSignOut() const override { return false; }
    int observeLoggedIn(LoginObserver observer) override {
        observer(loggedIn);
        loginObservers.emplace(next, std::move(observer));
        return next++;
    }
    void removeLoginObserver(int token) override { loginObservers.erase(token); }
    std::optional<QString> userEmail() const override { return email; }
    std::optional<QString> currentUserID() const override { return std::nullopt; }
    std::optional<QString> currentAccessToken() const override { return std::nullopt; }
    bool showLoginRequired() const override { return showLogin; }
    void setShowLoginRequired(bool show) override {
        showLogin = show;
        publish();
    }
    int observeState(StateObserver observer) override {
        stateObservers.emplace(next, std::move(observer));
        return next++;
    }
    void removeStateObserver(int token) override { stateObservers.erase(token); }
    void handleSignInSuccess(const SignInUser& user) override {
        signedIn.append(user);
        email = user.email;
        setLoggedIn(true);
    }
    QCoro::Task<> signOut() override {
        try {
            co_await client_.signOut();
        } catch (const SignInError&) {
        }
        email.reset();
        setLoggedIn(false);
    }
    SignInClient& signInClient() override { return client_; }

    // As the service assigns the flag, repeats included.
    void setLoggedIn(bool value) {
        loggedIn = value;
        const auto observers = loginObservers;
        for (const auto& [token, observer] : observers)
            observer(value);
        publish();
    }
    void publish() {
        const auto observers = stateObservers;
        for (const auto& [token, observer] : observers)
            observer();
    }

    bool loggedIn = false;
    bool showLogin = false;
    std::optional<QString> email;
    QList<SignInUser> signedIn;
    std::map<int, LoginObserver> loginObservers;
    std::map<int, StateObserver> stateObservers;
    int next = 1;

private:
    SignInClient& client_;
};

// Every category at every level, private values in the clear: what a leak would look like if anything logged it.
class EveryLogLine {
public:
    EveryLogLine() {
        QLoggingCategory::setFilterRules(QStringLiteral("*=true"));
        log::setPrivateValuesShown(true);
    }
    ~EveryLogLine() {
        log::setPrivateValuesShown(false);
        QLoggingCategory::setFilterRules(QString());
    }
    EveryLogLine(const EveryLogLine&) = delete;
    EveryLogLine& operator=(const EveryLogLine&) = delete;
};

} // namespace quillmark::test
