#include "SharedSyncFixture.h"

#include "support/LogCapture.h"

namespace quillmark {
namespace {

using test::LogCapture;

const QString epochPath = QStringLiteral("/me/sync?since=1970-01-01T00:00:00Z&limit=200");

class SharedSyncSessionsTest : public SharedSyncFixture {
protected:
    // A committed sync, then a new service as at the next launch: the metadata is stored, nothing is restored.
    void relaunchAfterOneSync() {
        givePage(page({snippet("a", "m")}));
        runSync();
        service = std::make_unique<SharedLibrarySyncService>(collaborators());
        paths.clear();
        notifies = 0;
        accessReads = 0;
    }

    void runTurnsUntilIdle() {
        for (int i = 0; i < 20; ++i) {
            scheduler.runTurns();
            test::waitUntil([] { return false; }, std::chrono::milliseconds(20));
        }
    }
};

TEST_F(SharedSyncSessionsTest, FiveRequestsDuringASessionMakeExactlyOneMoreSession) {
    Gate hold;
    hold.isOpen = false;
    givePage(page({snippet("a", "m")}));
    answers.back().hold = &hold;
    givePage(page({snippet("a", "m")}));
    auto first = std::make_shared<Outcome<Done>>();
    capture<Done>(asDone(service->sync()), first);
    ASSERT_TRUE(test::waitUntil([&] { return paths.size() == 1; }));

    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(awaitTask(asDone(service->sync())).done);
    hold.open();
    ASSERT_TRUE(test::waitUntil([&] { return first->done; }));
    runTurnsUntilIdle();

    EXPECT_EQ(paths.size(), 2);
    EXPECT_FALSE(service->isSyncPending());
    EXPECT_EQ(notifies, 2);
}

TEST_F(SharedSyncSessionsTest, A400OnAnIncrementalSyncIsFollowedByACompleteOne) {
    givePage(page({snippet("a", "m")}, std::nullopt, std::nullopt, QStringLiteral("2026-05-01T10:00:00.750Z")));
    runSync();
    giveError(APIError::serverError(400));
    givePage(page({snippet("b", "m")}));

    runSync();

    ASSERT_EQ(paths.size(), 3);
    // Whole seconds, cut off.
    EXPECT_EQ(paths[1], "/me/sync?since=2026-05-01T10:00:00Z&limit=200");
    EXPECT_EQ(paths[2], epochPath);
    EXPECT_EQ(cachedIds(), (QStringList{"a", "b"}));
    EXPECT_FALSE(service->syncError());
}

TEST_F(SharedSyncSessionsTest, A400OnACompleteSyncIsAnError) {
    LogCapture log("app.quillmark.SharedSync");
    giveError(APIError::serverError(400));

    runSync();

    EXPECT_EQ(paths, QStringList{epochPath});
    EXPECT_TRUE(service->syncError());
    EXPECT_EQ(log.messages(QtCriticalMsg).size(), 1u);
}

TEST_F(SharedSyncSessionsTest, A409IsRetriedOnceWithTheSameSinceAndTwiceIsAnError) {
    LogCapture log("app.quillmark.SharedSync");
    giveError(APIError::serverError(409));
    givePage(page({snippet("a", "m")}));
    runSync();
    EXPECT_EQ(paths, (QStringList{epochPath, epochPath}));
    EXPECT_FALSE(service->syncError());

    giveError(APIError::serverError(409));
    giveError(APIError::serverError(409));
    runSync();

    EXPECT_EQ(paths.size(), 4);
    EXPECT_EQ(paths[2], paths[3]);
    EXPECT_TRUE(service->syncError());
    EXPECT_EQ(log.messages(QtCriticalMsg),
              std::vector<QString>{QStringLiteral("Sync failed: %1").arg(APIError::serverError(409).what())});
}

TEST_F(SharedSyncSessionsTest, A401LeavesTheErrorFlagAndTheLogAlone) {
    LogCapture log("app.quillmark.SharedSync");
    giveError(APIError::unauthorized());

    runSync();

    EXPECT_FALSE(service->syncError());
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(SharedSyncSessionsTest, NotConnectedRestoresTheListsAndSendsNothing) {
    relaunchAfterOneSync();
    access.isConnected = false;

    runSync();

    EXPECT_TRUE(paths.isEmpty());
    EXPECT_EQ(service->memberGroups(), QList<SyncGroup>{group("m")});
    EXPECT_EQ(notifies, 1);
    EXPECT_FALSE(service->syncError());
}

TEST_F(SharedSyncSessionsTest, TheFirstSyncAfterLaunchAsksSinceTheEpochWithTheRestoredListsAlreadyPublished) {
    relaunchAfterOneSync();
    QList<SyncGroup> membersAtRequest;
    givePage(page({snippet("a", "m")}));
    answers.back().beforeAnswer = [&] { membersAtRequest = service->memberGroups(); };

    runSync();

    EXPECT_EQ(paths, QStringList{epochPath});
    EXPECT_EQ(membersAtRequest, QList<SyncGroup>{group("m")});
}

TEST_F(SharedSyncSessionsTest, ARestoreOvertakenByAnotherUserPublishesNothing) {
    relaunchAfterOneSync();
    onAccess = [this](int read) {
        if (read == 2)
            access.userID = QStringLiteral("user-2");
    };

    EXPECT_TRUE(awaitTask(asDone(service->restoreDownloadedGroups())).done);

    EXPECT_TRUE(service->memberGroups().isEmpty());
    EXPECT_EQ(notifies, 0);
}

TEST_F(SharedSyncSessionsTest, ARestoreOvertakenByAPurgePublishesNothing) {
    relaunchAfterOneSync();
    std::shared_ptr<Outcome<Done>> purge;
    onAccess = [this, &purge](int read) {
        if (read == 2 && !purge) {
            purge = std::make_shared<Outcome<Done>>();
            capture<Done>(asDone(service->purgeForLogout()), purge);
        }
    };

    EXPECT_TRUE(awaitTask(asDone(service->restoreDownloadedGroups())).done);
    ASSERT_TRUE(test::waitUntil([&] { return purge && purge->done; }));

    EXPECT_TRUE(service->memberGroups().isEmpty());
    EXPECT_EQ(notifies, 1); // the purge's
}

TEST_F(SharedSyncSessionsTest, AFailedRestoreSetsTheErrorAndIsTriedAgain) {
    relaunchAfterOneSync();
    db.exec("ALTER TABLE sharedLibraryMetadata RENAME TO savedMetadata");
    db.exec("CREATE TABLE sharedLibraryMetadata (id INTEGER PRIMARY KEY)");
    LogCapture log("app.quillmark.SharedSync");

    EXPECT_TRUE(awaitTask(asDone(service->restoreDownloadedGroups())).done);

    EXPECT_TRUE(service->syncError());
    const auto errors = log.messages(QtCriticalMsg);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].startsWith("Could not restore downloaded groups: ")) << errors[0].toStdString();

    db.exec("DROP TABLE sharedLibraryMetadata");
    db.exec("ALTER TABLE savedMetadata RENAME TO sharedLibraryMetadata");
    EXPECT_TRUE(awaitTask(asDone(service->restoreDownloadedGroups())).done);
    EXPECT_EQ(service->memberGroups(), QList<SyncGroup>{group("m")});
}

TEST_F(SharedSyncSessionsTest, StartSignedOutSchedulesNothingAndTwiceKeepsOneTimerAndOneObserver) {
    access = SharedSyncAccess{std::nullopt, false, true};
    service->start();
    EXPECT_FALSE(service->isStarted());
    EXPECT_EQ(scheduler.queuedTurns(), 0u);

    access = SharedSyncAccess{QStringLiteral("user-1"), true, true};
    service->start();
    service->start();
    EXPECT_TRUE(service->isStarted());
    EXPECT_TRUE(service->hasNetworkObserver());

    // Each start asks for one sync: the second folds into one rerun. Then one timer: 300 s bring one sync; one
    // observer: one post brings one sync.
    for (int i = 0; i < 4; ++i)
        givePage(page({}));
    runTurnsUntilIdle();
    EXPECT_EQ(paths.size(), 2);
    scheduler.advance(SharedLibrarySyncService::syncInterval);
    ASSERT_TRUE(test::waitUntil([&] { return paths.size() == 3; }));
    runTurnsUntilIdle();
    centre.post(QStringLiteral("networkRestored"));
    runTurnsUntilIdle();
    EXPECT_EQ(paths.size(), 4);

    service->stop();
    centre.post(QStringLiteral("networkRestored"));
    scheduler.advance(SharedLibrarySyncService::syncInterval);
    runTurnsUntilIdle();
    EXPECT_EQ(paths.size(), 4);
}

} // namespace
} // namespace quillmark
