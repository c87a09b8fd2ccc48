#include "FakeShell.h"
#include "account/AccountFakes.h"
#include "app/MainWindow.h"
#include "support/LoopbackService.h"
#include "support/TestDatabase.h"

#include "account/QuillmarkAPIClient.h"
#include "account/SharedLibrarySyncService.h"
#include "app/AccountComposition.h"
#include "app/CoordinatorExpansionControl.h"
#include "app/URLSchemeHandler.h"
#include "expansion/ExpansionCoordinator.h"
#include "library/SnippetStore.h"
#include "support/Clock.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace quillmark {
namespace {

using test::LoopbackService;
using test::ScriptedBrowser;

// The real coordinator's control, counting the starts and reloads still on their way: one a sync asked for can
// outlive the test's last check, and must end before the coordinator goes.
class TrackedExpansion final : public ExpansionControl {
public:
    explicit TrackedExpansion(std::shared_ptr<ExpansionCoordinator> coordinator)
        : inner_(std::move(coordinator), nullptr) {}

    QCoro::Task<> start() override {
        ++inFlight;
        {
            auto awaited = inner_.start();
            co_await awaited;
        }
        --inFlight;
    }
    QCoro::Task<> reloadSnippets() override {
        ++inFlight;
        {
            auto awaited = inner_.reloadSnippets();
            co_await awaited;
        }
        --inFlight;
    }
    void stop() override { inner_.stop(); }
    void setUpdatePolicyAllowsExpansion(bool allowed) override { inner_.setUpdatePolicyAllowsExpansion(allowed); }
    bool isTapActive() const override { return inner_.isTapActive(); }
    std::optional<QUuid> lastExpandedSnippetId() const override { return inner_.lastExpandedSnippetId(); }
    void setFillInProvider(std::shared_ptr<FillInProvider> provider) override {
        inner_.setFillInProvider(std::move(provider));
    }
    QCoro::Task<> expandFromInlineSearch(const Snippet& snippet) override {
        return inner_.expandFromInlineSearch(snippet);
    }

    int inFlight = 0;

private:
    CoordinatorExpansionControl inner_;
};

// The application's account services against the loopback service, driven by the shell over a real cache and
// a real coordinator.
class AccountCompositionTest : public ::testing::Test {
protected:
    AccountCompositionTest() {
        service.addUser({QStringLiteral("user-1"), QStringLiteral("one@example.org"), QString()});
        SyncResponse page;
        page.memberGroups = {SyncGroup{QStringLiteral("team"), QStringLiteral("Team"), std::nullopt,
                                       QStringLiteral("updated"), std::nullopt}};
        for (const QUuid& id : sharedIds) {
            SyncSnippet snippet;
            snippet.id = id.toString(QUuid::WithoutBraces).toUpper();
            snippet.groupId = QStringLiteral("team");
            snippet.title = QStringLiteral("Shared");
            snippet.abbreviation = QStringLiteral(";s") + snippet.id.left(4);
            snippet.content = QStringLiteral("shared text");
            snippet.action = QStringLiteral("updated");
            page.snippets.append(snippet);
        }
        page.serverTime = QStringLiteral("2026-06-01T12:00:00Z");
        service.setSyncPages({page.toJson()});

        ExpansionCoordinator::Dependencies deps;
        deps.store = store;
        deps.sharedCache = cache;
        deps.userDefaults = std::shared_ptr<UserDefaults>(&shell.defaults, [](UserDefaults*) {});
        deps.clock = clock;
        coordinator = ExpansionCoordinator::create(std::move(deps));
        expansion = std::make_unique<TrackedExpansion>(coordinator);
        shell.realCoordinator = expansion.get();
        shell.scheduler.log = nullptr;
    }

    void TearDown() override {
        EXPECT_TRUE(test::waitUntil([&] {
            shell.scheduler.runTurns();
            return expansion->inFlight == 0 && shell.scheduler.queuedTurns() == 0;
        })) << "a reload of the coordinator never ended";
    }

    std::unique_ptr<AccountServices> compose() {
        return AccountServices::compose(
            {service.origin(), QStringLiteral("test-key"), browser.opener()},
            {keychain, shell.scheduler, shell.notifications, shell.defaults, *cache, clock, nullptr});
    }

    // First page requests: one per session.
    int sessions() const {
        int count = 0;
        for (const auto& request : service.requestsTo("/api/v1/me/sync"))
            if (!request.queryValue("cursor"))
                ++count;
        return count;
    }

    // Runs the shell's turns until every session asked for has ended.
    bool settle(AccountServices& account, int atLeast) {
        SharedLibrarySyncService* sync = account.librarySync();
        int quiet = 0;
        return test::waitUntil(
            [&] {
                shell.scheduler.runTurns();
                const bool idle = sessions() >= atLeast && !sync->isSessionRunning() && !sync->isSyncPending() &&
                                  shell.scheduler.queuedTurns() == 0;
                quiet = idle ? quiet + 1 : 0;
                return quiet >= 5;
            },
            std::chrono::seconds(20));
    }

    void signIn(AccountServices& account) {
        const auto user = awaitTask(account.auth().signInClient().signInWithProvider(QStringLiteral("google")));
        ASSERT_TRUE(user.value);
        account.auth().handleSignInSuccess(*user.value);
    }

    bool coordinatorHasSharedSnippets() {
        const auto loaded = coordinator->loadedSnippetIDs();
        for (const QUuid& id : sharedIds)
            if (!loaded.contains(id))
                return false;
        return true;
    }

    const QList<QUuid> sharedIds{QUuid::createUuid(), QUuid::createUuid()};
    LoopbackService service;
    ScriptedBrowser browser;
    InMemoryKeychain keychain;
    FakeShell shell;
    TestDatabase db;
    std::shared_ptr<Clock> clock = Clock::system();
    std::shared_ptr<SharedSnippetCache> cache = std::make_shared<SharedSnippetCache>(db.queue());
    std::shared_ptr<SnippetStore> store = std::make_shared<SnippetStore>(db.queue(), clock, *cache);
    std::shared_ptr<ExpansionCoordinator> coordinator;
    std::unique_ptr<TrackedExpansion> expansion;
};

TEST_F(AccountCompositionTest, ASignInSyncsOnceOrTwiceAndTheCoordinatorLoadsTheSharedSnippets) {
    auto account = compose();
    shell.realAuth = &account->auth();
    shell.realSync = &account->sharedSync();
    auto delegate = shell.makeDelegate();
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(settle(*account, 0));
    EXPECT_EQ(sessions(), 0);

    signIn(*account);
    ASSERT_TRUE(settle(*account, 1));
    EXPECT_GE(sessions(), 1);
    EXPECT_LE(sessions(), 2);
    EXPECT_TRUE(test::waitUntil([&] { return coordinatorHasSharedSnippets(); }));

    // The URL command: one more session.
    const int before = sessions();
    URLSchemeHandler urls(account->sharedSync(), shell.scheduler);
    urls.handleURL(QStringLiteral("quillmark://sync"));
    ASSERT_TRUE(settle(*account, before + 1));
    EXPECT_EQ(sessions(), before + 1);
}

// The launch starts the service (a sync) and asks for a sync, which finds that one going and runs after it; the
// sign-in observer, called at once with the current state, starts the service again and asks for a sync on the
// next turn. Syncs never overlap and a request during one is remembered once: each pair makes at most two
// sessions, and when the observer's pair comes while the launch's rerun still runs, they make one. A slow machine
// finishes the launch's pair first: four at most.
TEST_F(AccountCompositionTest, SignedInAtLaunchSyncsAtMostFourTimes) {
    {
        auto first = compose();
        signIn(*first);
        ASSERT_TRUE(first->auth().isLoggedIn());
        ASSERT_TRUE(settle(*first, 1));
        cache->clearAll();
    }
    const int before = sessions();
    auto account = compose();
    shell.realAuth = &account->auth();
    shell.realSync = &account->sharedSync();
    auto delegate = shell.makeDelegate();
    delegate->applicationDidFinishLaunching();

    ASSERT_TRUE(settle(*account, before + 1));
    EXPECT_TRUE(account->auth().isLoggedIn());
    EXPECT_GE(sessions() - before, 1);
    EXPECT_LE(sessions() - before, 4);
    EXPECT_TRUE(test::waitUntil([&] { return coordinatorHasSharedSnippets(); }));
}

// The program's event stream is composed with the account: once someone signs in it is held open with their
// token, and a "sync" event on it makes the synchroniser ask for its page.
TEST_F(AccountCompositionTest, ASyncEventOnTheStreamMakesTheSynchroniserAskForItsPage) {
    auto account = compose();
    signIn(*account);
    ASSERT_TRUE(settle(*account, 1));
    ASSERT_TRUE(test::waitUntil([&] {
        shell.scheduler.runTurns();
        return service.openEventStreams() == 1;
    }));
    const auto streams = service.requestsTo("/api/v1/me/events");
    ASSERT_EQ(streams.size(), 1);
    EXPECT_EQ(streams.front().headers.value("authorization"), "Bearer " + service.issuedAccessTokens().last().toUtf8());

    for (int event = 1; event <= 2; ++event) {
        SCOPED_TRACE(event);
        const int before = sessions();
        service.pushEvent("event: sync\ndata: {}\n\n");
        ASSERT_TRUE(settle(*account, before + 1));
        EXPECT_EQ(sessions(), before + 1);
    }
}

TEST_F(AccountCompositionTest, WithoutAnOriginNothingIsSynchronised) {
    auto account =
        AccountServices::compose({QString(), QString(), nullptr}, {keychain, shell.scheduler, shell.notifications,
                                                                   shell.defaults, *cache, clock, nullptr});
    EXPECT_EQ(account->librarySync(), nullptr);
    EXPECT_FALSE(account->auth().isLoggedIn());
    EXPECT_TRUE(account->origin().isEmpty());
}

TEST_F(AccountCompositionTest, IdsThatAreNoPathSegmentNeverReachTheService) {
    auto account = compose();
    signIn(*account);
    ASSERT_TRUE(settle(*account, 1));
    SharedLibrarySyncService& sync = *account->librarySync();

    const auto refused = awaitTask(asDone(sync.unsubscribe(QStringLiteral(".."))));
    const auto sent = awaitTask(asDone(sync.unsubscribe(QStringLiteral("a/b?c#d"))));

    EXPECT_EQ(refused.errorAs<APIError>()->kind(), APIError::Kind::invalidURL);
    EXPECT_FALSE(sent.error);
    QList<QByteArray> deletes;
    for (const auto& request : service.requests())
        if (request.method == "DELETE")
            deletes.append(request.target);
    EXPECT_EQ(deletes, QList<QByteArray>{"/api/v1/groups/a%2Fb%3Fc%23d/subscribe"});
}

} // namespace
} // namespace quillmark
