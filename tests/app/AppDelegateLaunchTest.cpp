#include "FakeShell.h"
#include "expansion/ExpansionCoordinatorFixture.h"
#include "support/FakeKeyEventSource.h"
#include "support/FakeWorkspace.h"
#include "support/TestDatabase.h"
#include "support/WaitUntil.h"

#include "app/CoordinatorExpansionControl.h"
#include "app/MainWindow.h"
#include "capture/KeystrokeMonitor.h"
#include "library/SharedSnippetCache.h"
#include "library/SnippetStore.h"
#include "support/Clock.h"
#include "support/LogCapture.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

namespace quillmark {
namespace {

TEST(AppDelegateLaunchTest, TheSeventeenStepsRunInOrderThenTheirTasksOnLaterTurns) {
    FakeShell shell;
    shell.defaults.set(QStringLiteral("lastRunExitedCleanly"), false);
    shell.recovery = DatabaseManager::RecoveryState::readOnly(QStringLiteral("/b"), QStringLiteral("locked"));
    auto delegate = shell.makeDelegate();
    {
        // The shell's log lines go into the call log, in order with the calls.
        QLoggingCategory::setFilterRules(QStringLiteral("app.quillmark.*.info=true"));
        test::LogCapture capture("app.quillmark.app", [&shell](const test::LogCapture::Line& line) {
            shell.log.add(QStringLiteral("log ") + line.message);
        });
        delegate->applicationDidFinishLaunching();
    }
    EXPECT_EQ(shell.log.calls, (QStringList{
                                   "scheduler.after(1)", // 1 unexpected-quit notice
                                   "scheduler.after(1)", // 2 read-only notice
                                   "appUpdates.start",   // 4
                                   "requiredUpdates.observeStatus", "coordinator.setUpdatePolicyAllowsExpansion(true)",
                                   "scheduler.nextTurn", // the first readiness check, asked for by the observer
                                   "requiredUpdates.start",
                                   "suppressFocusRings",            // 6
                                   "crashReporting.start",          // 7
                                   "scheduler.nextTurn",            // 8 launch task
                                   "coordinator.setFillInProvider", // 9
                                   "scheduler.nextTurn",            // 10 inline search
                                   "scheduler.nextTurn",            // 11 seeding
                                   "scheduler.repeating(2)",        // 12 (its own check request is dropped)
                                   "hotKeys.start",                 // 13
                                   "scheduler.nextTurn",            // 15 initial window
                                   "log quillmark launched",        // 16
                                   "analytics.record app_launched", // 17
                               }));
    EXPECT_TRUE(shell.defaults.boolean(QStringLiteral("expansionEnabled"))) << "registered default (step 3)";
    EXPECT_FALSE(shell.defaults.contains(QStringLiteral("expansionEnabled")));

    shell.log.calls.clear();
    shell.scheduler.runTurns();
    EXPECT_EQ(shell.log.calls, (QStringList{
                                   "coordinator.start", // the readiness check
                                   "auth.initialize",
                                   "auth.initialized",
                                   "sync.restoreDownloadedGroups",
                                   "coordinator.reloadSnippets",
                                   "auth.observeLoggedIn",
                                   "sse.stop", // the observer's first call: signed out
                                   "inlineSearch.setOnSelect",
                                   "store.countSnippets",
                                   "store.createSnippet ;hello",
                                   "store.createSnippet ;today",
                                   "store.createSnippet ;sig",
                                   "coordinator.reloadSnippets",
                                   "coordinator.start",
                                   "scheduler.after(0.3)",
                               }));
    EXPECT_EQ(delegate->mainWindow(), nullptr);
    shell.scheduler.advance(0.3);
    ASSERT_NE(delegate->mainWindow(), nullptr);
    EXPECT_EQ(shell.log.calls.last(), QStringLiteral("windows.makeOnboardingView"));
    EXPECT_EQ(delegate->mainWindow()->windowTitle(), QStringLiteral("Quillmark"));
    EXPECT_EQ(delegate->mainWindow()->size(), MainWindow::onboardingSize);
}

TEST(AppDelegateLaunchTest, LaunchTasksStartInOrderAndInterleaveWhereOneWaits) {
    FakeShell shell;
    shell.auth.initializeGate.isOpen = false;
    auto delegate = shell.makeDelegate();
    delegate->applicationDidFinishLaunching();
    shell.scheduler.advance(0.3);
    const QStringList milestones{"auth.initialize",         "auth.initialized",  "coordinator.reloadSnippets",
                                 "store.countSnippets",     "coordinator.start", "windows.makeOnboardingView",
                                 "inlineSearch.setOnSelect"};
    shell.log.calls.removeOne(QStringLiteral("coordinator.start")); // the readiness check's start
    EXPECT_EQ(shell.log.only(milestones),
              (QStringList{"auth.initialize", "inlineSearch.setOnSelect", "store.countSnippets",
                           "coordinator.reloadSnippets", // the starter snippets just saved
                           "coordinator.start", "windows.makeOnboardingView"}));
    shell.auth.initializeGate.open();
    EXPECT_EQ(shell.log.only(milestones).mid(6), (QStringList{"auth.initialized", "coordinator.reloadSnippets"}));
}

struct FlagCase {
    const char* name;
    std::optional<bool> stored;
    bool noticeShown;
};

class CleanExitFlagTest : public ::testing::TestWithParam<FlagCase> {};

TEST_P(CleanExitFlagTest, OnlyAFlagLeftFalseShowsTheNoticeOneSecondLater) {
    FakeShell shell;
    if (GetParam().stored)
        shell.defaults.set(QStringLiteral("lastRunExitedCleanly"), *GetParam().stored);
    auto delegate = shell.makeDelegate();
    delegate->applicationDidFinishLaunching();
    EXPECT_TRUE(shell.defaults.contains(QStringLiteral("lastRunExitedCleanly")));
    EXPECT_FALSE(shell.defaults.boolean(QStringLiteral("lastRunExitedCleanly")));

    shell.scheduler.advance(0.9);
    EXPECT_TRUE(shell.notices.shown.isEmpty());
    shell.scheduler.advance(0.1);
    if (GetParam().noticeShown) {
        EXPECT_EQ(shell.notices.shown,
                  QStringList{QStringLiteral("Quillmark quit unexpectedly|Your snippets and settings are safe.")});
    } else {
        EXPECT_TRUE(shell.notices.shown.isEmpty());
    }
}

void PrintTo(const FlagCase& c, std::ostream* os) {
    *os << c.name;
}

INSTANTIATE_TEST_SUITE_P(Flags, CleanExitFlagTest,
                         ::testing::Values(FlagCase{"absent", std::nullopt, false}, FlagCase{"false", false, true},
                                           FlagCase{"true", true, false}));

TEST(AppDelegateLaunchTest, TheNoticeSpeaksOfACrashReportOnlyWhenAReporterStarted) {
    FakeShell shell;
    shell.crashReporterStarts = true;
    shell.defaults.set(QStringLiteral("lastRunExitedCleanly"), false);
    auto delegate = shell.makeDelegate();
    delegate->applicationDidFinishLaunching();
    shell.scheduler.advance(1.0);
    EXPECT_EQ(shell.notices.shown, QStringList{QStringLiteral("Quillmark quit unexpectedly|A crash report has been "
                                                              "sent automatically. Your snippets and settings are "
                                                              "safe.")});
}

TEST(AppDelegateLaunchTest, TheReadOnlyNoticeNamesTheBackupOnlyWhenThereIsOne) {
    const QString body = QStringLiteral(
        "Your library opened in read-only recovery mode|Quillmark could not safely update the local database, so "
        "it will not modify your data. Export your library from Settings before repairing or replacing the "
        "database.");
    for (const auto& backup :
         {std::optional<QString>(QStringLiteral("/data/Backups/20260101-000000-000")), std::optional<QString>()}) {
        FakeShell shell;
        shell.recovery = DatabaseManager::RecoveryState::readOnly(backup, QStringLiteral("not shown"));
        auto delegate = shell.makeDelegate();
        delegate->applicationDidFinishLaunching();
        shell.scheduler.advance(1.0);
        const QString expected = backup ? body + QStringLiteral("\nBackup: ") + *backup : body;
        EXPECT_EQ(shell.notices.shown, QStringList{expected});
    }
}

// Seeding over a real store: "empty" means no snippet that is not soft-deleted.
TEST(AppDelegateLaunchTest, SeedsAnEmptyOrAllDeletedLibraryAndLeavesOneWithALiveSnippet) {
    for (const bool oneLive : {false, true}) {
        TestDatabase db;
        auto clock = std::make_shared<TestClock>();
        SnippetStore store(db.queue(), clock);
        Snippet old = AppDelegate::starterSnippets(clock->now()).front();
        old.abbreviation = QStringLiteral(";old");
        old.isDeleted = !oneLive;
        store.createSnippet(old);

        FakeShell shell;
        shell.store = &store;
        auto delegate = shell.makeDelegate();
        delegate->seedDefaultSnippetsIfEmpty();

        const auto live = store.fetchEnabledSnippets();
        QStringList abbreviations;
        for (const Snippet& s : live)
            abbreviations.append(s.abbreviation);
        abbreviations.sort();
        if (oneLive) {
            EXPECT_EQ(abbreviations, QStringList{";old"});
        } else {
            EXPECT_EQ(abbreviations, (QStringList{";hello", ";sig", ";today"}));
        }
        EXPECT_EQ(shell.coordinator.starts, 1);
    }
}

// The readiness check can start the coordinator (and its listener) before the seeding runs; a start then finds it
// running and loads nothing. The starter snippets must expand all the same.
TEST(AppDelegateLaunchTest, StarterSnippetsSavedWhileTheListenerRunsExpandAtOnce) {
    TestDatabase db;
    CoordinatorFakes fakes;
    fakes.defaults->registerDefaults({{QStringLiteral("expansionEnabled"), true}});
    auto cache = std::make_shared<SharedSnippetCache>(db.queue());
    auto store = std::make_shared<SnippetStore>(db.queue(), fakes.clock, *cache);
    auto monitor = std::make_shared<KeystrokeMonitor>(std::make_shared<FakeKeyEventSource>(), fakes.inputSource,
                                                      std::make_shared<FakeWorkspace>(), fakes.clock);
    ExpansionCoordinator::Dependencies deps = fakes.dependencies(store, cache);
    deps.monitor = monitor;
    const auto coordinator = ExpansionCoordinator::create(std::move(deps));
    CoordinatorExpansionControl control(coordinator, monitor);
    const auto pump = [&] { fakes.mainQueue->runAll(); };

    // The listener runs over the empty library.
    const QFuture<void> started = coordinator->start();
    ASSERT_TRUE(test::waitUntil([&] {
        pump();
        return started.isFinished();
    }));
    ASSERT_TRUE(monitor->isTapActive());
    ASSERT_FALSE(coordinator->trieMatcher()->match(QStringLiteral(";today")));

    FakeShell shell;
    shell.store = store.get();
    shell.realCoordinator = &control;
    auto delegate = shell.makeDelegate();
    QCoro::Task<> seeding = delegate->seedDefaultSnippetsIfEmpty();
    EXPECT_TRUE(test::waitUntil([&] {
        pump();
        return seeding.isReady();
    }));
    for (const QString& abbreviation : {QStringLiteral(";hello"), QStringLiteral(";today"), QStringLiteral(";sig")})
        EXPECT_TRUE(coordinator->trieMatcher()->match(abbreviation)) << abbreviation.toStdString();
    EXPECT_TRUE(monitor->isTapActive());
    monitor->stop();
}

TEST(AppDelegateLaunchTest, StarterSnippetsCarryEveryField) {
    const QDateTime now = QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9), Qt::UTC);
    const QList<Snippet> snippets = AppDelegate::starterSnippets(now);
    ASSERT_EQ(snippets.size(), 3);
    EXPECT_EQ(snippets[0].title, QStringLiteral("Hello"));
    EXPECT_EQ(snippets[0].content, QStringLiteral("Hello! Thanks for reaching out."));
    EXPECT_EQ(snippets[1].title, QStringLiteral("Today's Date"));
    EXPECT_EQ(snippets[1].content, QStringLiteral("Today is %Y-%m-%d."));
    EXPECT_EQ(snippets[2].abbreviation, QStringLiteral(";sig"));
    EXPECT_EQ(snippets[2].content, QStringLiteral("Best regards,\n%filltext:name=Your Name%"));
    for (const Snippet& s : snippets) {
        EXPECT_FALSE(s.id.isNull());
        EXPECT_EQ(s.contentType, ContentType::plainText);
        EXPECT_FALSE(s.richContent || s.scriptType || s.groupId || s.allowedBundleIds);
        EXPECT_EQ(s.fillInFieldsData, std::optional<QByteArray>("[]"));
        EXPECT_TRUE(s.isEnabled && s.caseSensitive && s.expandImmediately);
        EXPECT_FALSE(s.isDeleted || s.keepDelimiter);
        EXPECT_EQ(s.usageCount, 0);
        EXPECT_EQ(s.createdAt, now);
        EXPECT_EQ(s.updatedAt, now);
    }
    EXPECT_NE(snippets[0].id, snippets[1].id);
}

TEST(AppDelegateLaunchTest, TheCoordinatorStartsWhenCountingOrSavingFails) {
    {
        FakeShell shell;
        shell.countFails = true;
        auto delegate = shell.makeDelegate();
        delegate->seedDefaultSnippetsIfEmpty();
        EXPECT_EQ(shell.log.calls, (QStringList{"store.countSnippets", "coordinator.start"}));
    }
    {
        FakeShell shell;
        shell.createFails = true;
        auto delegate = shell.makeDelegate();
        delegate->seedDefaultSnippetsIfEmpty();
        EXPECT_EQ(shell.created.size(), 2) << "the failed first save does not stop the next ones";
        EXPECT_EQ(shell.coordinator.starts, 1);
    }
}

struct WindowCase {
    bool onboarded;
    bool loginItem;
    bool active;
    bool shown;
};

class InitialWindowTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(InitialWindowTest, OnlyALoginLaunchAfterOnboardingStaysInTheBackground) {
    FakeShell shell;
    shell.defaults.set(QStringLiteral("hasCompletedOnboarding"), GetParam().onboarded);
    shell.loginItemEnabled = GetParam().loginItem;
    shell.applicationActive = GetParam().active;
    auto delegate = shell.makeDelegate();
    delegate->applicationDidFinishLaunching();
    shell.scheduler.advance(0.29);
    EXPECT_EQ(delegate->mainWindow(), nullptr);
    shell.scheduler.advance(0.01);
    EXPECT_EQ(delegate->mainWindow() != nullptr, GetParam().shown);
    if (GetParam().shown) {
        EXPECT_TRUE(shell.log.calls.contains(GetParam().onboarded ? QStringLiteral("windows.makeLibraryView")
                                                                  : QStringLiteral("windows.makeOnboardingView")));
    }
}

void PrintTo(const WindowCase& c, std::ostream* os) {
    *os << "onboarded=" << c.onboarded << " loginItem=" << c.loginItem << " active=" << c.active;
}

INSTANTIATE_TEST_SUITE_P(Rule, InitialWindowTest,
                         ::testing::Values(WindowCase{true, true, false, false}, WindowCase{true, true, true, true},
                                           WindowCase{true, false, false, true}, WindowCase{false, true, false, true},
                                           WindowCase{false, false, true, true}));

TEST(AppDelegateLaunchTest, ASignedInLaunchStartsStreamAndSyncAndAwaitsOneSync) {
    FakeShell shell;
    shell.auth.loggedIn = true;
    auto delegate = shell.makeDelegate();
    delegate->runLaunchTask();
    shell.scheduler.runTurns();
    EXPECT_EQ(shell.log.calls,
              (QStringList{"auth.initialize", "auth.initialized", "sync.restoreDownloadedGroups",
                           "coordinator.reloadSnippets", "sse.shouldReconnect=true", "sse.start", "sync.start",
                           "sync.sync", "auth.observeLoggedIn", "sse.shouldReconnect=true", "sse.start", "sync.start",
                           "scheduler.nextTurn", "sync.sync"}));
}

TEST(AppDelegateLaunchTest, SigningOutPurgesTheSharedLibrariesOnlyWhenTheUserAskedForIt) {
    for (const bool manual : {false, true}) {
        FakeShell shell;
        auto delegate = shell.makeDelegate();
        shell.auth.manualSignOut = manual;
        delegate->handleLoginChange(false);
        shell.scheduler.runTurns();
        const QStringList expected =
            manual ? QStringList{"sse.stop", "scheduler.nextTurn", "sync.purgeForLogout"} : QStringList{"sse.stop"};
        EXPECT_EQ(shell.log.calls, expected);
    }
}

TEST(AppDelegateLaunchTest, ASyncNotificationFromAnySenderReloadsTheSnippets) {
    FakeShell shell;
    auto delegate = shell.makeDelegate();
    delegate->applicationDidFinishLaunching();
    shell.scheduler.advance(0.3);
    shell.log.calls.clear();
    shell.notifications.post(notifications::snippetsDidSync);
    shell.scheduler.runTurns();
    EXPECT_EQ(shell.log.calls, (QStringList{"scheduler.nextTurn", "coordinator.reloadSnippets"}));
}

TEST(AppDelegateLaunchTest, QuitMarksTheExitCleanAndStopsInOrder) {
    FakeShell shell;
    auto delegate = shell.makeDelegate();
    delegate->applicationDidFinishLaunching();
    shell.scheduler.advance(0.3);
    shell.log.calls.clear();
    delegate->applicationWillTerminate();
    EXPECT_TRUE(shell.defaults.boolean(QStringLiteral("lastRunExitedCleanly")));
    EXPECT_EQ(shell.log.calls,
              (QStringList{"coordinator.stop", "requiredUpdates.stop", "sync.stop", "idleSync.stopTimer"}));
    // The readiness timer is gone: time passing starts no check.
    shell.log.calls.clear();
    shell.scheduler.advance(10);
    EXPECT_TRUE(shell.log.calls.isEmpty()) << shell.log.calls.join(QLatin1Char(',')).toStdString();
}

TEST(AppDelegateLaunchTest, ReopeningWithoutAVisibleWindowShowsTheMainWindowOnTheNextTurn) {
    FakeShell shell;
    auto delegate = shell.makeDelegate();
    delegate->applicationShouldHandleReopen(true);
    shell.scheduler.runTurns();
    EXPECT_EQ(delegate->mainWindow(), nullptr);
    delegate->applicationShouldHandleReopen(false);
    EXPECT_EQ(delegate->mainWindow(), nullptr);
    shell.scheduler.runTurns();
    ASSERT_NE(delegate->mainWindow(), nullptr);
    EXPECT_TRUE(delegate->mainWindow()->isVisible());
}

} // namespace
} // namespace quillmark
