#include "SharedSyncFixture.h"

#include "support/LogCapture.h"

#include <QUrlQuery>

namespace quillmark {
namespace {

using test::LogCapture;

class SharedSyncPagingTest : public SharedSyncFixture {};

TEST_F(SharedSyncPagingTest, OnePageIsOneRequestOneStagingAndOneCommit) {
    LogCapture log("app.quillmark.SharedSync");
    givePage(page({snippet("a", "m"), snippet("b", "s"), snippet("c", "m")}));

    runSync();

    EXPECT_EQ(paths, QStringList{"/me/sync?since=1970-01-01T00:00:00Z&limit=200"});
    EXPECT_EQ(cachedIds(), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(stagedRows(), 0);
    EXPECT_EQ(log.messages(QtInfoMsg), std::vector<QString>{"Sync complete: 2 groups, 3 snippets across 1 page(s)"});
    EXPECT_EQ(notifies, 1);
    EXPECT_EQ(service->lastSyncDate(), QDateTime(QDate(2026, 3, 2), QTime(9, 30, 15, 250), Qt::UTC));
    EXPECT_EQ(service->memberGroups(), QList<SyncGroup>{group("m")});
    EXPECT_EQ(service->subscribedGroups(), QList<SyncGroup>{group("s")});
    const auto metadata = cache.loadMetadata(QStringLiteral("user-1"));
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->memberGroups, QList<SyncGroup>{group("m")});
    const auto rows = allCachedRows(*db.queue());
    EXPECT_EQ(rows[0].source, "member");
    EXPECT_EQ(rows[1].source, "subscription");
}

TEST_F(SharedSyncPagingTest, AThreePageChainFollowsTheCursorsAndCommitsOnce) {
    givePage(page({snippet("a", "m")}, true, QStringLiteral("c1")));
    givePage(page({snippet("b", "m")}, std::nullopt, QStringLiteral("c 2&x")));
    givePage(page({snippet("c", "s")}, false, QStringLiteral("ignored")));

    runSync();

    ASSERT_EQ(paths.size(), 3);
    EXPECT_EQ(paths[1], "/me/sync?since=1970-01-01T00:00:00Z&limit=200&cursor=c1");
    EXPECT_EQ(QUrlQuery(QUrl(paths[2]).query()).queryItemValue("cursor", QUrl::FullyDecoded), "c 2&x");
    EXPECT_EQ(cachedIds(), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(notifies, 1);
}

struct ChainErrorCase {
    const char* name;
    std::function<void(SharedSyncFixture&)> script;
    SharedSyncPaginationError expected;
};

void PrintTo(const ChainErrorCase& c, std::ostream* out) {
    *out << c.name;
}

class SharedSyncChainErrors : public SharedSyncPagingTest, public ::testing::WithParamInterface<ChainErrorCase> {};

TEST_P(SharedSyncChainErrors, LeaveCacheMetadataAndPublishedStateAsBefore) {
    // A committed first sync to compare with.
    givePage(page({snippet("old", "m")}, std::nullopt, std::nullopt, QStringLiteral("2026-01-01T00:00:00Z")));
    runSync();
    const QStringList before = sharedCacheSnapshot(*db.queue());
    const auto lastSync = service->lastSyncDate();
    const auto members = service->memberGroups();
    const int notifiesBefore = notifies;
    paths.clear();

    LogCapture log("app.quillmark.SharedSync");
    GetParam().script(*this);
    runSync();

    EXPECT_EQ(sharedCacheSnapshot(*db.queue()), before);
    EXPECT_EQ(stagedRows(), 0);
    EXPECT_EQ(service->lastSyncDate(), lastSync);
    EXPECT_EQ(service->memberGroups(), members);
    EXPECT_EQ(notifies, notifiesBefore);
    EXPECT_TRUE(service->syncError());
    const auto errors = log.messages(QtCriticalMsg);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], QStringLiteral("Sync failed: %1")
                             .arg(QString::fromUtf8(SharedSyncPaginationFailure(GetParam().expected).what())));
}

SyncResponse newPage(const char* id, std::optional<bool> more, std::optional<QString> cursor,
                     QString time = QStringLiteral("2026-03-02T09:30:15Z")) {
    return SharedSyncFixture::page({SharedSyncFixture::snippet(QString::fromLatin1(id), "m")}, more, cursor, time);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SharedSyncChainErrors,
    ::testing::Values(ChainErrorCase{"MoreWithoutCursor",
                                     [](SharedSyncFixture& f) { f.givePage(newPage("n1", true, std::nullopt)); },
                                     SharedSyncPaginationError::invalidCursorChain},
                      ChainErrorCase{"MoreWithEmptyCursor",
                                     [](SharedSyncFixture& f) { f.givePage(newPage("n1", true, QString())); },
                                     SharedSyncPaginationError::invalidCursorChain},
                      ChainErrorCase{"RepeatedCursor",
                                     [](SharedSyncFixture& f) {
                                         f.givePage(newPage("n1", true, "c1"));
                                         f.givePage(newPage("n2", true, "c2"));
                                         f.givePage(newPage("n3", true, "c1"));
                                     },
                                     SharedSyncPaginationError::invalidCursorChain},
                      ChainErrorCase{"AnotherServerTime",
                                     [](SharedSyncFixture& f) {
                                         f.givePage(newPage("n1", true, "c1"));
                                         f.givePage(newPage("n2", false, std::nullopt, "2026-03-02T09:30:16Z"));
                                     },
                                     SharedSyncPaginationError::snapshotChanged},
                      ChainErrorCase{"UnreadableServerTime",
                                     [](SharedSyncFixture& f) {
                                         f.givePage(newPage("n1", true, "c1", "2026-03-02 09:30:15"));
                                         f.givePage(newPage("n2", false, std::nullopt, "2026-03-02 09:30:15"));
                                     },
                                     SharedSyncPaginationError::invalidServerTime}),
    [](const ::testing::TestParamInfo<ChainErrorCase>& info) { return std::string(info.param.name); });

// A session without an end is cut off at 10,000 pages; the syncs asked for meanwhile, and right after it, start no
// new one before the sync interval has passed.
TEST_F(SharedSyncPagingTest, ATenThousandthPageStillAnnouncingMoreIsTooManyPagesAndPausesTheSyncs) {
    int served = 0;
    service = std::make_unique<SharedLibrarySyncService>([&] {
        auto c = collaborators();
        c.request = [&served, this](QString) -> QCoro::Task<SyncResponse> {
            ++served;
            if (served == 5000)
                service->sync(); // folded into one rerun after this session
            SyncResponse p;
            p.serverTime = QStringLiteral("2026-03-02T09:30:15Z");
            p.hasMore = served < 10002;
            p.nextCursor = QString::number(served);
            co_return p;
        };
        return c;
    }());
    LogCapture log("app.quillmark.SharedSync");

    const auto outcome = awaitTask(asDone(service->sync()), std::chrono::seconds(120));

    ASSERT_TRUE(outcome.done);
    EXPECT_EQ(served, 10000);
    EXPECT_EQ(
        log.messages(QtCriticalMsg),
        std::vector<QString>{QStringLiteral("Sync failed: %1")
                                 .arg(SharedSyncPaginationFailure(SharedSyncPaginationError::tooManyPages).what())});
    EXPECT_EQ(stagedRows(), 0);

    scheduler.runTurns();
    ASSERT_TRUE(awaitTask(asDone(service->sync())).done);
    scheduler.runTurns();
    EXPECT_EQ(served, 10000) << "a new session started at once";
    EXPECT_FALSE(service->isSessionRunning());

    clock->advance(SharedLibrarySyncService::syncInterval);
    ASSERT_TRUE(awaitTask(asDone(service->sync()), std::chrono::seconds(120)).done);
    EXPECT_EQ(served, 10002) << "the pause outlasted the sync interval";
}

// A page never holds more snippets than the limit asked for; one that does fails the session and changes nothing.
TEST_F(SharedSyncPagingTest, APageWithMoreSnippetsThanItsLimitIsRejected) {
    for (const int count : {SharedLibrarySyncService::pageLimit, SharedLibrarySyncService::pageLimit + 1}) {
        SCOPED_TRACE(count);
        cache.clearAll();
        QList<SyncSnippet> snippets;
        for (int i = 0; i < count; ++i)
            snippets.append(snippet(QStringLiteral("A%1").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("m")));
        givePage(page(snippets));
        LogCapture log("app.quillmark.SharedSync");

        runSync();

        const bool accepted = count <= SharedLibrarySyncService::pageLimit;
        EXPECT_EQ(cachedIds().size(), accepted ? count : 0);
        EXPECT_EQ(service->syncError(), !accepted);
        EXPECT_EQ(log.messages(QtCriticalMsg).size(), accepted ? 0u : 1u);
        EXPECT_EQ(stagedRows(), 0);
    }
}

// --- rate limits, on virtual time ----------------------------------------------------------------------------

TEST_F(SharedSyncPagingTest, WithoutRetryAfterTheWaitsDoubleToThirtyAndTheThirteenthLimitEndsTheSession) {
    for (int i = 0; i < 13; ++i)
        giveError(APIError::rateLimited(std::nullopt));

    runSync();

    EXPECT_EQ(waits, (std::vector<double>{1, 2, 4, 8, 16, 30, 30, 30, 30, 30, 30, 30}));
    EXPECT_EQ(paths.size(), 13);
    EXPECT_TRUE(service->syncError());
    EXPECT_EQ(stagedRows(), 0);
}

TEST_F(SharedSyncPagingTest, RetryAfterIsClampedAndAnInfiniteOneFallsBackToTheExponentialWait) {
    giveError(APIError::rateLimited(0.2));
    giveError(APIError::rateLimited(300));
    giveError(APIError::rateLimited(std::numeric_limits<double>::infinity()));
    givePage(page({snippet("a", "m")}, true, QStringLiteral("c1")));
    // The attempt count starts again for the next page.
    giveError(APIError::rateLimited(std::nullopt));
    givePage(page({snippet("b", "m")}));

    runSync();

    EXPECT_EQ(waits, (std::vector<double>{1, 60, 4, 1}));
    EXPECT_EQ(paths[3], paths[0]);
    EXPECT_EQ(cachedIds(), (QStringList{"a", "b"}));
    EXPECT_FALSE(service->syncError());
}

TEST_F(SharedSyncPagingTest, ALimitArrivingAtTheDeadlineEndsTheSession) {
    giveError(APIError::rateLimited(std::nullopt));
    answers.back().beforeAnswer = [this] { clock->advance(SharedLibrarySyncService::rateLimitBudget); };

    runSync();

    EXPECT_TRUE(waits.empty());
    EXPECT_TRUE(service->syncError());
}

TEST_F(SharedSyncPagingTest, CancellingEndsTheRealWaitAtOnceWithoutAnError) {
    service = std::make_unique<SharedLibrarySyncService>([&] {
        auto c = collaborators();
        c.wait = nullptr;
        return c;
    }());
    giveError(APIError::rateLimited(60));
    LogCapture log("app.quillmark.SharedSync");
    auto outcome = std::make_shared<Outcome<Done>>();
    capture<Done>(asDone(service->sync()), outcome);
    ASSERT_TRUE(test::waitUntil([&] { return paths.size() == 1; }));
    test::waitUntil([] { return false; }, std::chrono::milliseconds(50));

    service->cancel();

    ASSERT_TRUE(test::waitUntil([&] { return outcome->done; }, std::chrono::seconds(2)));
    EXPECT_FALSE(service->syncError());
    EXPECT_TRUE(log.messages(QtCriticalMsg).empty());
    EXPECT_EQ(stagedRows(), 0);
}

// --- what the commit does to the cache ---------------------------------------------------------------------

TEST_F(SharedSyncPagingTest, TheUsersOwnChoicesSurviveAResync) {
    givePage(page({snippet("a", "m")}));
    runSync();
    db.exec("UPDATE sharedSnippetsCache SET isEnabled = 0, blockedApps = 'org.example.app' WHERE id = 'a'");
    SyncSnippet changed = snippet("a", "m");
    changed.content = QStringLiteral("new content");
    givePage(page({changed}));

    runSync();

    const auto rows = allCachedRows(*db.queue());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].content, "new content");
    EXPECT_FALSE(rows[0].isEnabled);
    EXPECT_EQ(rows[0].blockedApps, "org.example.app");
}

TEST_F(SharedSyncPagingTest, DeletedSnippetsAreStagedWithEmptyTexts) {
    SyncSnippet flagged = snippet("b", "m");
    flagged.isDeleted = true;
    const CachedSharedSnippet byAction = SharedLibrarySyncService::makeCachedSnippet(snippet("a", "m", "deleted"), {});
    const CachedSharedSnippet byFlag = SharedLibrarySyncService::makeCachedSnippet(flagged, {"m"});

    for (const CachedSharedSnippet& row : {byAction, byFlag}) {
        EXPECT_TRUE(row.isDeleted);
        EXPECT_EQ(row.title, "");
        EXPECT_EQ(row.abbreviation, "");
        EXPECT_EQ(row.content, "");
    }
    EXPECT_EQ(byAction.source, "subscription");
    EXPECT_EQ(byFlag.source, "member");
}

TEST_F(SharedSyncPagingTest, MakeCachedSnippetReadsTheWireStrictly) {
    SyncSnippet wire = snippet("a", "m");
    wire.contentType = QStringLiteral("richText");
    wire.updatedAt = QStringLiteral("2026-03-01T10:00:00.5+02:00");
    const CachedSharedSnippet row = SharedLibrarySyncService::makeCachedSnippet(wire, {});
    EXPECT_EQ(row.contentType, "plainText");
    EXPECT_TRUE(row.caseSensitive);
    EXPECT_EQ(row.updatedAt, QDateTime(QDate(2026, 3, 1), QTime(8, 0, 0, 500), Qt::UTC));
    wire.updatedAt = QStringLiteral("2026-03-01");
    EXPECT_EQ(SharedLibrarySyncService::makeCachedSnippet(wire, {}).updatedAt, std::nullopt);
}

TEST_F(SharedSyncPagingTest, ADeletedGroupLosesItsRowsAndLeavesTheLists) {
    givePage(page({snippet("a", "m"), snippet("b", "s")}));
    runSync();
    SyncResponse next = page({snippet("c", "s")});
    next.subscribedGroups = {group("s", "deleted")};
    givePage(next);

    runSync();

    EXPECT_EQ(cachedIds(), QStringList{"a"});
    EXPECT_TRUE(service->subscribedGroups().isEmpty());
    EXPECT_TRUE(cache.loadMetadata("user-1")->subscribedGroups.isEmpty());
}

TEST_F(SharedSyncPagingTest, AGroupOutsideTheAuthorisedIdsIsDroppedAtTheCommit) {
    givePage(page({snippet("a", "m"), snippet("b", "s")}));
    runSync();
    SyncResponse next = page({snippet("c", "s"), snippet("d", "m")});
    next.authorizedGroupIds = QStringList{"m"};
    givePage(next);

    runSync();

    EXPECT_EQ(cachedIds(), (QStringList{"a", "d"}));
}

TEST_F(SharedSyncPagingTest, AReconcileGroupLosesTheRowsThisSessionDidNotSend) {
    givePage(page({snippet("a", "m"), snippet("b", "m"), snippet("c", "s")}));
    runSync();
    SyncResponse next = page({snippet("b", "m")});
    next.reconcileGroupIds = QStringList{"m"};
    givePage(next);

    runSync();

    EXPECT_EQ(cachedIds(), (QStringList{"b", "c"}));
}

TEST_F(SharedSyncPagingTest, SigningOutWhilePageThreeIsRequestedLeavesTheCacheAndNoStagedRows) {
    givePage(page({snippet("old", "m")}));
    runSync();
    const QStringList before = sharedCacheSnapshot(*db.queue());
    LogCapture log("app.quillmark.SharedSync");
    Gate hold;
    hold.isOpen = false;
    givePage(page({snippet("a", "m")}, true, QStringLiteral("c1"), QStringLiteral("2026-03-03T00:00:00Z")));
    givePage(page({snippet("b", "m")}, true, QStringLiteral("c2"), QStringLiteral("2026-03-03T00:00:00Z")));
    givePage(page({snippet("c", "m")}, false, std::nullopt, QStringLiteral("2026-03-03T00:00:00Z")));
    answers.back().hold = &hold;
    auto outcome = std::make_shared<Outcome<Done>>();
    capture<Done>(asDone(service->sync()), outcome);
    ASSERT_TRUE(test::waitUntil([&] { return paths.size() == 4; }));
    EXPECT_GT(stagedRows(), 0);

    access = SharedSyncAccess{std::nullopt, false, true};
    hold.open();

    ASSERT_TRUE(test::waitUntil([&] { return outcome->done; }));
    EXPECT_EQ(sharedCacheSnapshot(*db.queue()), before);
    EXPECT_EQ(stagedRows(), 0);
    EXPECT_FALSE(service->syncError());
    EXPECT_TRUE(log.messages(QtCriticalMsg).empty());
}

} // namespace
} // namespace quillmark
