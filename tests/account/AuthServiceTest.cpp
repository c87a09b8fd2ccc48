#include "AccountFakes.h"
#include "account/HostedAuthService.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

namespace quillmark {
namespace {

const QString kIdKey = QStringLiteral("cached_user_id");
const QString kEmailKey = QStringLiteral("cached_user_email");

// Runs a task that completes without the event loop (every fake here finishes at once unless held).
template <class T> void runNow(T task) {
    bool done = false;
    [](T t, bool& d) -> QCoro::Task<> {
        co_await t;
        d = true;
    }(std::move(task), done);
    ASSERT_TRUE(done);
}

class AuthServiceTest : public ::testing::Test {
protected:
    CallLog log;
    InMemoryKeychain keychain;
    FakeSignInClient client{log};
    RecordingSharedSync sync{log};
    RecordingSse sse{log};
    ManualScheduler scheduler;
    HostedAuthService service{{client, keychain, sync, sse, scheduler}};
    QList<bool> loginAssignments;
    QList<bool> manualSignOutAtAssignment;

    void observe() {
        service.observeLoggedIn([this](bool value) {
            loginAssignments.append(value);
            manualSignOutAtAssignment.append(service.isManualSignOut());
        });
        loginAssignments.clear();
        manualSignOutAtAssignment.clear();
    }
    QStringList accountCalls() const {
        return log.only({"sync.purge", "sync.purged", "sync.start", "sync.sync", "sse.start", "client.subscribe"});
    }
};

TEST(ExtractJWTSubject, ReadsOnlyANonEmptyTextSubjectOfAThreePieceToken) {
    struct Row {
        const char* token;
        std::optional<QString> subject;
    };
    const Row rows[] = {
        {"h.eyJzdWIiOiJ1c2VyLTEifQ.s", QStringLiteral("user-1")}, // two "=" appended
        {"h.eyJzdWIiOiJhYiJ9.s", QStringLiteral("ab")},           // a multiple of four: none appended
        {"h.eyJzdWIiOiJ-fn4-In0.s", QStringLiteral("~~~>")},      // URL-safe "-"
        {"h.eyJzdWIiOiI_Pz4ifQ.s", QStringLiteral("?\?>")},       // URL-safe "_"
        {"h.eyJzdWIiOiIifQ.s", std::nullopt},                     // empty "sub"
        {"h.WyJzdWIiXQ.s", std::nullopt},                         // a JSON array
        {"h.eyJuYW1lIjoieCJ9.s", std::nullopt},                   // no "sub"
        {"h.eyJzdWIiOjF9.s", std::nullopt},                       // "sub" is a number
        {"eyJzdWIiOiJ1c2VyLTEifQ.s", std::nullopt},               // two pieces
        {"h.eyJzdWIiOiJ1c2VyLTEifQ.s.x", std::nullopt},           // four pieces
        {"h.ey*zdWIiOiJ1c2VyLTEifQ.s", std::nullopt},             // not Base64
        {"h.bm90IGpzb24.s", std::nullopt},                        // not JSON
    };
    for (const Row& row : rows)
        EXPECT_EQ(extractJWTSubject(QString::fromLatin1(row.token)), row.subject) << row.token;
    EXPECT_EQ(extractJWTSubject(std::nullopt), std::nullopt);
}

TEST_F(AuthServiceTest, IdentityIsTrimmedComparedCaseSensitivelyAndFallsBackToTheKeychain) {
    struct Row {
        const char* name;
        std::optional<QString> cachedId; // in the keychain before; currentUserID is none
        QString signedInId;
        std::optional<QString> storedId; // afterwards
        bool purged;                     // the account changed
    };
    const Row rows[] = {
        {"trimmed", std::nullopt, QStringLiteral(" user-1 \n"), QStringLiteral("user-1"), false},
        {"white space only stores nothing", QStringLiteral("user-1"), QStringLiteral("   "), QStringLiteral("user-1"),
         false},
        {"case differs", QStringLiteral("user-1"), QStringLiteral("User-1"), QStringLiteral("User-1"), true},
        {"no previous id", std::nullopt, QStringLiteral("user-2"), QStringLiteral("user-2"), false},
        {"same as the keychain", QStringLiteral("user-1"), QStringLiteral("user-1"), QStringLiteral("user-1"), false},
        {"other than the keychain", QStringLiteral("user-1"), QStringLiteral("user-2"), QStringLiteral("user-2"), true},
    };
    for (const Row& row : rows) {
        CallLog rowLog;
        InMemoryKeychain rowKeychain;
        FakeSignInClient rowClient(rowLog);
        RecordingSharedSync rowSync(rowLog);
        RecordingSse rowSse(rowLog);
        ManualScheduler rowScheduler;
        HostedAuthService rowService({rowClient, rowKeychain, rowSync, rowSse, rowScheduler});
        if (row.cachedId)
            rowKeychain.items.insert(kIdKey, *row.cachedId);

        rowService.handleSignInSuccess({row.signedInId, std::nullopt});
        rowScheduler.runTurns();

        EXPECT_EQ(rowKeychain.value(kIdKey), row.storedId) << row.name;
        EXPECT_EQ(rowLog.calls.contains(QStringLiteral("sync.purge")), row.purged) << row.name;
        EXPECT_TRUE(rowService.isLoggedIn()) << row.name;
    }
}

TEST_F(AuthServiceTest, LaunchWithoutASessionTakesTheCachedIdAndChangesNothing) {
    keychain.items.insert(kIdKey, QStringLiteral("user-1"));
    keychain.items.insert(kEmailKey, QStringLiteral("a@example.org"));
    runNow(service.initialize());
    EXPECT_FALSE(service.isLoggedIn());
    EXPECT_EQ(service.userEmail(), std::nullopt);
    EXPECT_EQ(service.currentUserID(), QStringLiteral("user-1"));
    EXPECT_EQ(keychain.items.size(), 2);
    EXPECT_EQ(log.only({"sync.purge"}), QStringList());
}

TEST_F(AuthServiceTest, LaunchWithASessionButNoUsableIdentityFallsBackToTheCachedId) {
    keychain.items.insert(kIdKey, QStringLiteral("user-1"));
    client.signedIn = true;
    client.token = QStringLiteral("not-a-jwt");
    runNow(service.initialize());
    EXPECT_TRUE(service.isLoggedIn());
    EXPECT_EQ(service.currentUserID(), QStringLiteral("user-1"));
    EXPECT_EQ(log.only({"sync.purge"}), QStringList());
}

TEST_F(AuthServiceTest, AnotherAccountAtLaunchIsPurgedBeforeTheEventsAreSubscribed) {
    keychain.items.insert(kIdKey, QStringLiteral("user-1"));
    client.signedIn = true;
    client.user = SignInUser{QStringLiteral("user-2"), QStringLiteral("b@example.org")};
    sync.purgeGate.isOpen = false;

    bool done = false;
    [](HostedAuthService& s, bool& d) -> QCoro::Task<> {
        auto awaited = s.initialize();
        co_await awaited;
        d = true;
    }(service, done);

    // Held in the purge: the state is already published, nothing is subscribed yet.
    EXPECT_FALSE(done);
    EXPECT_TRUE(service.isLoggedIn());
    EXPECT_EQ(service.currentUserID(), QStringLiteral("user-2"));
    EXPECT_EQ(keychain.value(kEmailKey), QStringLiteral("b@example.org"));
    EXPECT_EQ(accountCalls(), QStringList({"sync.purge"}));

    sync.purgeGate.open();
    EXPECT_TRUE(done);
    EXPECT_EQ(accountCalls(),
              QStringList({"sync.purge", "sync.purged", "client.subscribe", "client.subscribe", "client.subscribe"}));
}

TEST_F(AuthServiceTest, SignInSuccessSetsTheStateBeforeReturningThenPurgesStartsSyncsAndStreamsInOrder) {
    keychain.items.insert(kIdKey, QStringLiteral("user-1"));
    observe();
    service.handleSignInSuccess({QStringLiteral("user-2"), QStringLiteral("b@example.org")});

    EXPECT_EQ(loginAssignments, QList<bool>({true}));
    EXPECT_EQ(service.userEmail(), QStringLiteral("b@example.org"));
    EXPECT_EQ(service.currentUserID(), QStringLiteral("user-2"));
    EXPECT_EQ(keychain.value(kEmailKey), QStringLiteral("b@example.org"));
    EXPECT_EQ(accountCalls(), QStringList());

    scheduler.runTurns();
    EXPECT_EQ(accountCalls(), QStringList({"sync.purge", "sync.purged", "sync.start", "sync.sync", "sse.start"}));
}

// A keychain that answers only when the test says, in the order it was asked, as the Secret Service's thread does.
class DeferredKeychain final : public Keychain {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override {
        Gate gate;
        gate.isOpen = false;
        std::optional<QString> value;
        pending.push_back([this, key, &value, &gate] {
            value = store.value(key);
            gate.open();
        });
        co_await gate.wait();
        co_return value;
    }
    QCoro::Task<> save(QString key, QString value) override {
        pending.push_back([this, key, value] { store.items.insert(key, value); });
        co_return;
    }
    QCoro::Task<> remove(QString key) override {
        pending.push_back([this, key] { store.items.remove(key); });
        co_return;
    }
    void answerAll() {
        while (!pending.empty()) {
            auto next = std::move(pending.front());
            pending.erase(pending.begin());
            next();
        }
    }

    InMemoryKeychain store;
    std::vector<std::function<void()>> pending;
};

// A sign-in that finishes while the launch still waits for the keychain: its state is set at once and stands,
// and the id stored before it (read before the new one is saved) still shows the change of account.
TEST(AuthServiceSlowKeychain, ASignInDuringTheLaunchsKeychainReadKeepsItsStateAndSeesTheChangeOfAccount) {
    CallLog log;
    DeferredKeychain keychain;
    keychain.store.items.insert(kIdKey, QStringLiteral("user-1"));
    FakeSignInClient client{log};
    RecordingSharedSync sync{log};
    RecordingSse sse{log};
    ManualScheduler scheduler;
    HostedAuthService service{{client, keychain, sync, sse, scheduler}};

    bool launched = false;
    [](HostedAuthService& s, bool& done) -> QCoro::Task<> {
        auto awaited = s.initialize();
        co_await awaited;
        done = true;
    }(service, launched);
    EXPECT_FALSE(launched);

    service.handleSignInSuccess({QStringLiteral("user-2"), QStringLiteral("b@example.org")});
    EXPECT_TRUE(service.isLoggedIn());
    EXPECT_EQ(service.currentUserID(), QStringLiteral("user-2"));
    scheduler.runTurns();
    EXPECT_EQ(log.only({"sync.purge"}), QStringList()) << "decided before the keychain answered";

    keychain.answerAll();
    scheduler.runTurns();
    EXPECT_TRUE(launched);
    EXPECT_TRUE(service.isLoggedIn());
    EXPECT_EQ(service.currentUserID(), QStringLiteral("user-2"));
    EXPECT_EQ(service.userEmail(), QStringLiteral("b@example.org"));
    EXPECT_EQ(log.only({"sync.purge", "sync.start", "sync.sync", "sse.start"}),
              QStringList({"sync.purge", "sync.start", "sync.sync", "sse.start"}));
    EXPECT_EQ(keychain.store.value(kIdKey), QStringLiteral("user-2"));
    EXPECT_EQ(keychain.store.value(kEmailKey), QStringLiteral("b@example.org"));
}

TEST_F(AuthServiceTest, AnotherAccountAfterSignOutIsNoChangeButAfterTheClientsSignedOutEventItIs) {
    client.signedIn = true;
    client.user = SignInUser{QStringLiteral("user-1"), std::nullopt};
    runNow(service.initialize());
    runNow(service.signOut());
    log.calls.clear();

    service.handleSignInSuccess({QStringLiteral("user-2"), std::nullopt});
    scheduler.runTurns();
    EXPECT_EQ(log.only({"sync.purge"}), QStringList());

    client.emitEvent(SignInEvent::signedOut);
    scheduler.runTurns();
    EXPECT_FALSE(service.isLoggedIn());
    EXPECT_EQ(service.currentUserID(), QStringLiteral("user-2")); // kept for the next comparison
    EXPECT_EQ(keychain.value(kIdKey), QStringLiteral("user-2"));

    service.handleSignInSuccess({QStringLiteral("user-3"), std::nullopt});
    scheduler.runTurns();
    EXPECT_EQ(log.only({"sync.purge"}), QStringList({"sync.purge"}));
}

TEST_F(AuthServiceTest, EverySignedInOrRefreshedEventReassignsTheStateAndEachRefreshStreamsAndSyncsOnce) {
    client.signedIn = true;
    client.user = SignInUser{QStringLiteral("user-1"), QStringLiteral("a@example.org")};
    runNow(service.initialize());
    observe();
    log.calls.clear();

    client.emitEvent(SignInEvent::tokenRefreshed, client.user);
    client.emitEvent(SignInEvent::tokenRefreshed, client.user);
    EXPECT_TRUE(loginAssignments.isEmpty()); // the handlers' work begins on a later turn
    scheduler.runTurns();
    EXPECT_EQ(loginAssignments, QList<bool>({true, true}));
    EXPECT_EQ(accountCalls(), QStringList({"sse.start", "sync.sync", "sse.start", "sync.sync"}));

    // A signed-in event without a user: no e-mail, the id from the token's subject, never the keychain.
    keychain.items.insert(kIdKey, QStringLiteral("cached"));
    client.token = QStringLiteral("h.eyJzdWIiOiJ1c2VyLTEifQ.s");
    log.calls.clear();
    client.emitEvent(SignInEvent::signedIn);
    scheduler.runTurns();
    EXPECT_EQ(loginAssignments, QList<bool>({true, true, true}));
    EXPECT_EQ(service.userEmail(), std::nullopt);
    EXPECT_EQ(service.currentUserID(), QStringLiteral("user-1"));
    EXPECT_EQ(accountCalls(), QStringList()); // the shell starts sync and stream when it sees the sign-in
}

TEST_F(AuthServiceTest, AFailingClientSignOutStillClearsAndPurges) {
    client.signedIn = true;
    client.user = SignInUser{QStringLiteral("user-1"), QStringLiteral("a@example.org")};
    runNow(service.initialize());
    observe();
    client.failSignOut = true;
    log.calls.clear();

    runNow(service.signOut());

    EXPECT_EQ(loginAssignments, QList<bool>({false}));
    EXPECT_EQ(manualSignOutAtAssignment, QList<bool>({true}));
    EXPECT_FALSE(service.isManualSignOut());
    EXPECT_EQ(service.userEmail(), std::nullopt);
    EXPECT_EQ(service.currentUserID(), std::nullopt);
    EXPECT_TRUE(keychain.items.isEmpty());
    EXPECT_EQ(log.only({"client.signOut", "sync.purge", "sync.purged"}),
              QStringList({"client.signOut", "sync.purge", "sync.purged"}));
}

TEST_F(AuthServiceTest, AnEventAfterTheServiceIsGoneDoesNothing) {
    auto owned =
        std::make_unique<HostedAuthService>(HostedAuthService::Collaborators{client, keychain, sync, sse, scheduler});
    runNow(owned->initialize());
    client.emitEvent(SignInEvent::tokenRefreshed, SignInUser{QStringLiteral("user-1"), std::nullopt});
    owned.reset();
    client.emitEvent(SignInEvent::signedOut);
    scheduler.runTurns();
    EXPECT_EQ(accountCalls().filter(QStringLiteral("sync.sync")), QStringList());
    EXPECT_FALSE(keychain.items.contains(kIdKey));
}

} // namespace
} // namespace quillmark
