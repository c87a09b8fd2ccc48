#pragma once

#include "account/SignInClient.h"
#include "app/FakeAccount.h" // CallLog, Gate
#include "app/ManualScheduler.h"
#include "support/InMemoryKeychain.h"
#include "support/WaitUntil.h"

#include <chrono>
#include <exception>
#include <map>
#include <memory>
#include <ostream>
#include <vector>

namespace quillmark {

// A sign-in client a test scripts: its session, its token, and the events it emits.
class FakeSignInClient final : public SignInClient {
public:
    explicit FakeSignInClient(CallLog& log) : log_(log) {}

    QCoro::Task<> restoreSession() override {
        log_.add(QStringLiteral("client.restoreSession"));
        co_return;
    }
    bool isSignedIn() const override { return signedIn; }
    std::optional<SignInUser> currentUser() const override { return user; }
    std::optional<QString> accessToken() const override { return token; }
    Unsubscribe subscribe(SignInEvent event, Handler handler) override {
        log_.add(QStringLiteral("client.subscribe"));
        handlers[event].push_back(std::move(handler));
        return [] {};
    }
    QCoro::Task<> signOut() override {
        log_.add(QStringLiteral("client.signOut"));
        signedIn = false;
        if (failSignOut)
            throw SignInError(SignInError::Kind::network, "offline");
        co_return;
    }
    QCoro::Task<SignInUser> signInWithProvider(QString) override {
        throw SignInError::notAvailable();
        co_return SignInUser{};
    }
    QCoro::Task<SignInUser> verify(QString, QString) override {
        throw SignInError::notAvailable();
        co_return SignInUser{};
    }

    void emitEvent(SignInEvent event, std::optional<SignInUser> eventUser = std::nullopt) {
        const auto copy = handlers[event];
        for (const auto& handler : copy)
            handler(eventUser);
    }

    bool signedIn = false;
    std::optional<SignInUser> user;
    std::optional<QString> token;
    bool failSignOut = false;
    std::map<SignInEvent, std::vector<Handler>> handlers;

private:
    CallLog& log_;
};

// The synchroniser as the account service drives it; the purge can be held open by a test.
class RecordingSharedSync final : public SharedSyncService {
public:
    explicit RecordingSharedSync(CallLog& log) : log_(log) {}

    QCoro::Task<> restoreDownloadedGroups() override { co_return; }
    void start() override { log_.add(QStringLiteral("sync.start")); }
    QCoro::Task<> sync() override {
        log_.add(QStringLiteral("sync.sync"));
        co_return;
    }
    QCoro::Task<> purgeForLogout() override {
        log_.add(QStringLiteral("sync.purge"));
        co_await purgeGate.wait();
        log_.add(QStringLiteral("sync.purged"));
    }
    void stop() override { log_.add(QStringLiteral("sync.stop")); }

    Gate purgeGate;

private:
    CallLog& log_;
};

class RecordingSse final : public SseClient {
public:
    explicit RecordingSse(CallLog& log) : log_(log) {}
    void setShouldReconnect(bool) override {}
    void start() override { log_.add(QStringLiteral("sse.start")); }
    void stop() override { log_.add(QStringLiteral("sse.stop")); }

private:
    CallLog& log_;
};

// What a task ended with, waited for through the event loop with a deadline.
template <class T> struct Outcome {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;

    template <class E> std::optional<E> errorAs() const {
        if (!error)
            return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const E& e) {
            return e;
        } catch (...) {
        }
        return std::nullopt;
    }
};

struct Done {};

template <class T> QCoro::Task<> capture(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome) {
    try {
        outcome->value = co_await task;
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

template <class T>
Outcome<T> awaitTask(QCoro::Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    auto outcome = std::make_shared<Outcome<T>>();
    capture<T>(std::move(task), outcome);
    test::waitUntil([&] { return outcome->done; }, timeout);
    return *outcome;
}

inline QCoro::Task<Done> asDone(QCoro::Task<> task) {
    co_await task;
    co_return Done{};
}

} // namespace quillmark

// Readable failure messages for the texts these tests compare.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* out) {
    *out << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}
QT_END_NAMESPACE
