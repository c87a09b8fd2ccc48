#pragma once

#include "account/AuthService.h"
#include "account/SharedSyncService.h"
#include "account/SseClient.h"

#include <QStringList>

#include <coroutine>
#include <map>
#include <vector>

namespace quillmark {

// Every fake of the shell appends what was called to one log, so a test can read the order across them.
struct CallLog {
    QStringList calls;
    void add(const QString& call) { calls.append(call); }
    // The calls named in `names`, in the order they were made.
    QStringList only(const QStringList& names) const {
        QStringList picked;
        for (const QString& call : calls)
            if (names.contains(call))
                picked.append(call);
        return picked;
    }
};

// A wait that a test ends by hand: a fake operation suspends on it while it is closed.
struct Gate {
    bool isOpen = true;
    std::vector<std::coroutine_handle<>> waiters;

    void open() {
        isOpen = true;
        auto resumed = std::move(waiters);
        waiters.clear();
        for (auto handle : resumed)
            handle.resume();
    }

    auto wait() {
        struct Awaiter {
            Gate& gate;
            bool await_ready() const { return gate.isOpen; }
            void await_suspend(std::coroutine_handle<> handle) { gate.waiters.push_back(handle); }
            void await_resume() const {}
        };
        return Awaiter{*this};
    }
};

class FakeAuthService final : public AuthService {
public:
    explicit FakeAuthService(CallLog& log) : log_(log) {}

    QCoro::Task<> initialize() override {
        log_.add(QStringLiteral("auth.initialize"));
        co_await initializeGate.wait();
        log_.add(QStringLiteral("auth.initialized"));
    }
    bool isLoggedIn() const override { return loggedIn; }
    bool isManualSignOut() const override { return manualSignOut; }
    int observeLoggedIn(LoginObserver observer) override {
        log_.add(QStringLiteral("auth.observeLoggedIn"));
        observer(loggedIn);
        observers.emplace(nextToken, std::move(observer));
        return nextToken++;
    }
    void removeLoginObserver(int token) override { observers.erase(token); }
    std::optional<QString> userEmail() const override { return std::nullopt; }
    std::optional<QString> currentUserID() const override { return std::nullopt; }
    std::optional<QString> currentAccessToken() const override { return std::nullopt; }
    bool showLoginRequired() const override { return false; }
    void setShowLoginRequired(bool) override {}
    int observeState(StateObserver) override { return 0; }
    void removeStateObserver(int) override {}
    void handleSignInSuccess(const SignInUser&) override { log_.add(QStringLiteral("auth.handleSignInSuccess")); }
    QCoro::Task<> signOut() override {
        log_.add(QStringLiteral("auth.signOut"));
        co_return;
    }
    SignInClient& signInClient() override { return signInClient_; }

    // As the service publishes a change.
    void setLoggedIn(bool value) {
        loggedIn = value;
        const auto copy = observers;
        for (const auto& [token, observer] : copy)
            observer(value);
    }

    bool loggedIn = false;
    bool manualSignOut = false;
    Gate initializeGate;
    std::map<int, LoginObserver> observers;
    int nextToken = 1;

private:
    CallLog& log_;
    UnavailableSignInClient signInClient_;
};

class FakeSharedSync final : public SharedSyncService {
public:
    explicit FakeSharedSync(CallLog& log) : log_(log) {}

    QCoro::Task<> restoreDownloadedGroups() override {
        log_.add(QStringLiteral("sync.restoreDownloadedGroups"));
        co_return;
    }
    void start() override { log_.add(QStringLiteral("sync.start")); }
    QCoro::Task<> sync() override {
        ++syncCalls;
        log_.add(QStringLiteral("sync.sync"));
        co_return;
    }
    QCoro::Task<> purgeForLogout() override {
        log_.add(QStringLiteral("sync.purgeForLogout"));
        co_return;
    }
    void stop() override { log_.add(QStringLiteral("sync.stop")); }

    int syncCalls = 0;

private:
    CallLog& log_;
};

class FakeSseClient final : public SseClient {
public:
    explicit FakeSseClient(CallLog& log) : log_(log) {}
    void setShouldReconnect(bool value) override {
        log_.add(value ? QStringLiteral("sse.shouldReconnect=true") : QStringLiteral("sse.shouldReconnect=false"));
    }
    void start() override { log_.add(QStringLiteral("sse.start")); }
    void stop() override { log_.add(QStringLiteral("sse.stop")); }

private:
    CallLog& log_;
};

} // namespace quillmark
