#include "SharedSyncFixture.h"

#include "account/InternetDateTime.h"
#include "account/PathSegment.h"
#include "support/LogCapture.h"

namespace quillmark {
namespace {

using test::LogCapture;

class SharedSyncMembershipTest : public SharedSyncFixture {
protected:
    void syncOnce() {
        givePage(page({snippet("a", "m"), snippet("b", "s")}));
        runSync();
        notifies = 0;
    }

    template <class E> std::optional<E> failureOf(const QString& groupID) {
        const auto outcome = awaitTask(asDone(service->unsubscribe(groupID)));
        EXPECT_TRUE(outcome.done);
        return outcome.template errorAs<E>();
    }
};

TEST_F(SharedSyncMembershipTest, UnsubscribingSignedOutIsACancellationAndSendsNothing) {
    syncOnce();
    access = SharedSyncAccess{std::nullopt, false, true};
    EXPECT_TRUE(failureOf<CancellationError>("s"));
    EXPECT_TRUE(unsubscribed.isEmpty());
    EXPECT_EQ(tokenReads, 0);
}

TEST_F(SharedSyncMembershipTest, WithoutTheUsersOwnTokenUnsubscribingIsUnauthorisedAndSendsNothing) {
    syncOnce();
    token.reset();
    const auto error = failureOf<APIError>("s");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), APIError::Kind::unauthorized);
    EXPECT_TRUE(unsubscribed.isEmpty());
}

TEST_F(SharedSyncMembershipTest, ARefusedDeleteKeepsTheGroupAndItsRows) {
    syncOnce();
    unsubscribeError = std::make_exception_ptr(APIError::serverError(404));
    const auto error = failureOf<APIError>("s");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->status(), 404);
    EXPECT_EQ(service->subscribedGroups(), QList<SyncGroup>{group("s")});
    EXPECT_EQ(cachedIds(), (QStringList{"a", "b"}));
    EXPECT_EQ(notifies, 0);
}

TEST_F(SharedSyncMembershipTest, ASuccessRemovesTheGroupEverywhereAndPostsOnce) {
    syncOnce();
    EXPECT_FALSE(failureOf<std::exception>("s"));
    EXPECT_EQ(unsubscribed, QStringList{"s token-1"});
    EXPECT_TRUE(service->subscribedGroups().isEmpty());
    EXPECT_EQ(service->memberGroups(), QList<SyncGroup>{group("m")});
    EXPECT_EQ(cachedIds(), QStringList{"a"});
    EXPECT_TRUE(cache.loadMetadata("user-1")->subscribedGroups.isEmpty());
    EXPECT_EQ(notifies, 1);
}

TEST_F(SharedSyncMembershipTest, AnIdThatIsNoPathSegmentIsRefusedBeforeTheTokenIsRead) {
    syncOnce();
    for (const QString& id : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
        const auto error = failureOf<APIError>(id);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), APIError::Kind::invalidURL);
    }
    EXPECT_EQ(tokenReads, 0);
    EXPECT_TRUE(unsubscribed.isEmpty());
}

struct SegmentCase {
    QString id;
    std::optional<QString> path;
};

TEST(GroupSubscriptionPathTest, EachIdIsOneEncodedSegment) {
    const QString uuid = QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    const std::vector<SegmentCase> cases{
        {"a/b?c#d", QStringLiteral("/groups/a%2Fb%3Fc%23d/subscribe")},
        {uuid, "/groups/" + uuid + "/subscribe"},
        {"é %", QStringLiteral("/groups/%C3%A9%20%25/subscribe")},
        {"-._~", QStringLiteral("/groups/-._~/subscribe")},
        {"...", QStringLiteral("/groups/.../subscribe")},
        {"..", std::nullopt},
        {".", std::nullopt},
        {"", std::nullopt},
    };
    for (const SegmentCase& c : cases)
        EXPECT_EQ(groupSubscriptionPath(c.id), c.path) << c.id.toStdString();
}

TEST(InternetDateTimeTest, ReadsOnlyTheStrictForm) {
    const QDateTime ten(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
    const std::vector<std::pair<QString, std::optional<QDateTime>>> cases{
        {"2024-05-01T10:00:00Z", ten},
        {"2024-05-01T10:00:00.123456Z", ten.addMSecs(123)},
        {"2024-05-01T12:30:00+02:30", ten},
        {"2024-05-01T07:00:00-03:00", ten},
        {"2024-05-01 10:00:00Z", std::nullopt},
        {"2024-05-01T10:00:00", std::nullopt},
        {"2024-05-01", std::nullopt},
        {"2024-05-01t10:00:00z", std::nullopt},
        {"2024-02-30T10:00:00Z", std::nullopt},
        {"2024-05-01T10:00:00+24:00", std::nullopt},
        {"2024-05-01T10:00:00.Z", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(readInternetDateTime(text), expected) << text.toStdString();
    EXPECT_EQ(writeInternetDateTime(QDateTime(QDate(2024, 5, 1), QTime(10, 0, 0, 999), Qt::UTC)),
              "2024-05-01T10:00:00Z");
}

TEST_F(SharedSyncMembershipTest, AForgetDuringPagingEndsTheSyncWithoutAnErrorAndTheGroupStaysGone) {
    syncOnce();
    LogCapture log("app.quillmark.SharedSync");
    Gate hold;
    hold.isOpen = false;
    givePage(page({snippet("a", "m")}, true, QStringLiteral("c1")));
    givePage(page({snippet("b", "s"), snippet("c", "s")}));
    answers.back().hold = &hold;
    auto outcome = std::make_shared<Outcome<Done>>();
    capture<Done>(asDone(service->sync()), outcome);
    ASSERT_TRUE(test::waitUntil([&] { return paths.size() == 2; }));

    EXPECT_FALSE(awaitTask(asDone(service->forgetGroup("s"))).error);
    hold.open();

    ASSERT_TRUE(test::waitUntil([&] { return outcome->done; }));
    EXPECT_FALSE(service->syncError());
    EXPECT_TRUE(log.messages(QtCriticalMsg).empty());
    EXPECT_EQ(cachedIds(), QStringList{"a"});
    EXPECT_TRUE(service->subscribedGroups().isEmpty());
    EXPECT_EQ(stagedRows(), 0);
}

TEST_F(SharedSyncMembershipTest, APurgeDuringPagingEndsTheSyncAndClearsAPendingRequest) {
    syncOnce();
    Gate hold;
    hold.isOpen = false;
    givePage(page({snippet("z", "m")}));
    answers.back().hold = &hold;
    auto outcome = std::make_shared<Outcome<Done>>();
    capture<Done>(asDone(service->sync()), outcome);
    ASSERT_TRUE(test::waitUntil([&] { return paths.size() == 2; }));
    EXPECT_TRUE(awaitTask(asDone(service->sync())).done);
    EXPECT_TRUE(service->isSyncPending());

    EXPECT_FALSE(awaitTask(asDone(service->purgeForLogout())).error);
    hold.open();

    ASSERT_TRUE(test::waitUntil([&] { return outcome->done; }));
    scheduler.runTurns();
    EXPECT_FALSE(service->isSyncPending());
    EXPECT_EQ(paths.size(), 2);
    EXPECT_TRUE(cachedIds().isEmpty());
    EXPECT_FALSE(service->syncError());
    EXPECT_EQ(service->lastSyncDate(), std::nullopt);
    EXPECT_EQ(stagedRows(), 0);
}

// --- a purge that fails ------------------------------------------------------------------------------------

class SharedSyncFailedPurgeTest : public SharedSyncMembershipTest {
protected:
    void failThePurge() {
        syncOnce();
        db.exec("CREATE TRIGGER refusePurge BEFORE DELETE ON sharedSnippetsCache "
                "BEGIN SELECT RAISE(ABORT, 'purge refused'); END");
        LogCapture log("app.quillmark.SharedSync");
        EXPECT_FALSE(awaitTask(asDone(service->purgeForLogout())).error);
        ASSERT_EQ(log.messages(QtCriticalMsg),
                  std::vector<QString>{"Failed to purge shared cache on logout: purge refused"});
        EXPECT_TRUE(service->subscribedGroups().isEmpty());
        EXPECT_TRUE(service->memberGroups().isEmpty());
        EXPECT_EQ(service->lastSyncDate(), std::nullopt);
        EXPECT_FALSE(service->syncError());
        EXPECT_TRUE(defaults.boolean(SharedLibrarySyncService::purgePendingKey()));
        EXPECT_EQ(notifies, 0);
    }
};

TEST_F(SharedSyncFailedPurgeTest, RestoreAndSyncAreRefusedUntilTheRetryEmptiesTheCache) {
    failThePurge();
    givePage(page({snippet("new", "m")}));

    EXPECT_TRUE(awaitTask(asDone(service->restoreDownloadedGroups())).done);
    runSync();
    EXPECT_TRUE(paths.size() == 1); // only the first sync's
    EXPECT_TRUE(service->memberGroups().isEmpty());
    EXPECT_EQ(cachedIds(), (QStringList{"a", "b"}));

    db.exec("DROP TRIGGER refusePurge");
    answers.clear();
    givePage(page({}, std::nullopt, std::nullopt));
    answers.back().beforeAnswer = [this] { EXPECT_TRUE(cachedIds().isEmpty()); };
    runSync();

    EXPECT_FALSE(defaults.contains(SharedLibrarySyncService::purgePendingKey()));
    EXPECT_EQ(notifies, 2); // the retry's and the sync's
    EXPECT_EQ(paths.size(), 2);
}

TEST_F(SharedSyncFailedPurgeTest, TheNextLaunchRetriesBeforeAnythingReadsTheCache) {
    failThePurge();
    db.exec("DROP TRIGGER refusePurge");
    service = std::make_unique<SharedLibrarySyncService>(collaborators());

    EXPECT_TRUE(service->retryPendingPurgeNow());

    EXPECT_TRUE(cachedIds().isEmpty());
    EXPECT_EQ(cache.loadMetadata("user-1"), std::nullopt);
    EXPECT_FALSE(defaults.contains(SharedLibrarySyncService::purgePendingKey()));
    EXPECT_EQ(notifies, 1);
}

} // namespace
} // namespace quillmark
