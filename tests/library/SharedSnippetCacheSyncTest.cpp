#include "library/SharedSnippetCache.h"

#include "support/FakeSharedSynchroniser.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

using namespace quillmark;

namespace {

using Sync = FakeSharedSynchroniser;

QDateTime at(int minute) {
    return QDateTime(QDate(2026, 2, 3), QTime(10, minute), Qt::UTC);
}

class SharedSnippetCacheSync : public ::testing::Test {
protected:
    TestDatabase db;
    SharedSnippetCache cache{db.queue()};
    Sync synchroniser{cache};

    // Page 1 names the groups; page 2 carries the rest of the snippets.
    void twoPages(const QString& teamContent) {
        FakeSyncPage first;
        first.memberGroups = {Sync::group("team"), Sync::group("oldTeam", "deleted")};
        first.subscribedGroups = {Sync::group("pack")};
        first.snippets = {Sync::serviceSnippet("t1", "team", teamContent, at(2)),
                          Sync::serviceSnippet("p1", "pack", "pack one", at(1))};
        first.reconcileGroupIds = {"pack"};
        FakeSyncPage second;
        second.snippets = {Sync::serviceSnippet("t2", "team", "team two", at(3))};
        second.reconcileGroupIds = {"team"};
        synchroniser.pages = {first, second};
    }

    qint64 stagedRows() {
        return db.queue()->read(
            [](SQLite::Database& d) { return d.execAndGet("SELECT COUNT(*) FROM sharedSyncStaging").getInt64(); });
    }

    QStringList ids() {
        QStringList list;
        for (const auto& s : cache.fetchAllSnippets())
            list.append(s.id);
        list.sort();
        return list;
    }
};

} // namespace

TEST_F(SharedSnippetCacheSync, WholeSynchronisationStagesCommitsAndKeepsLocalChoicesOnTheNextOne) {
    twoPages("team one");
    synchroniser.performSync();

    EXPECT_EQ(ids(), (QStringList{"p1", "t1", "t2"}));
    EXPECT_EQ(stagedRows(), 0);
    EXPECT_FALSE(cache.activeStagingSessionId().has_value());
    EXPECT_EQ(synchroniser.didSyncPosts, 1);
    const auto stored = cache.loadMetadata(synchroniser.userId);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored, synchroniser.publishedMetadata);
    EXPECT_EQ(stored->memberGroups, (QList<SyncGroup>{Sync::group("team")})); // the deleted group is left out
    EXPECT_EQ(stored->syncedAt, synchroniser.serverTime);

    // The user switches t1 off; the next synchronisation brings new content, t2 is gone from the reconciled team.
    db.exec("UPDATE sharedSnippetsCache SET isEnabled = 0 WHERE id = 't1'");
    twoPages("team one, revised");
    synchroniser.pages[1].snippets.clear();
    synchroniser.performSync();

    EXPECT_EQ(ids(), (QStringList{"p1", "t1"}));
    const auto t1 = cache.fetchSnippet("t1");
    ASSERT_TRUE(t1.has_value());
    EXPECT_EQ(t1->content, QStringLiteral("team one, revised"));
    EXPECT_FALSE(t1->isEnabled);
    ASSERT_EQ(cache.activeSnippets().size(), 1u);
    EXPECT_EQ(cache.activeSnippets()[0].id, QStringLiteral("p1"));
}

TEST_F(SharedSnippetCacheSync, FailingPageAbortsAndRethrowsTheFirstError) {
    twoPages("team one");
    synchroniser.performSync();
    const QStringList before = sharedCacheSnapshot(*db.queue());

    // Page 2 fails in the database; the abort that follows fails too, and must not mask the page's error.
    twoPages("changed");
    synchroniser.pages[1].snippets.push_back(Sync::serviceSnippet("poison", "team", "x"));
    db.exec("CREATE TRIGGER poison BEFORE INSERT ON sharedSyncStaging WHEN NEW.id = 'poison' "
            "BEGIN SELECT RAISE(ABORT, 'page failure'); END");
    db.exec("CREATE TRIGGER failAbort BEFORE DELETE ON sharedSyncStaging "
            "BEGIN SELECT RAISE(ABORT, 'abort failure'); END");
    try {
        synchroniser.performSync();
        FAIL() << "the synchronisation should have failed";
    } catch (const DatabaseError& error) {
        EXPECT_NE(std::string(error.what()).find("page failure"), std::string::npos) << error.what();
    }
    EXPECT_EQ(synchroniser.abortCalls, 1);
    EXPECT_EQ(synchroniser.failureLogs, 1);
    EXPECT_EQ(synchroniser.didSyncPosts, 1);
    EXPECT_FALSE(cache.activeStagingSessionId().has_value()); // the abort ended the session before its write

    // Page 1 stayed staged only because the abort's delete failed; the cache itself is untouched.
    db.exec("DROP TRIGGER failAbort");
    cache.abortStaging(synchroniser.lastSessionId);
    EXPECT_EQ(sharedCacheSnapshot(*db.queue()), before);
}

TEST_F(SharedSnippetCacheSync, GroupForgottenMidwayCancelsQuietly) {
    twoPages("team one");
    synchroniser.beforePage = [this](std::size_t page) {
        if (page == 1)
            cache.removeGroup(QStringLiteral("pack"));
    };
    EXPECT_THROW(synchroniser.performSync(), CancellationError);
    EXPECT_EQ(synchroniser.abortCalls, 1);
    EXPECT_EQ(synchroniser.failureLogs, 0);
    EXPECT_EQ(synchroniser.didSyncPosts, 0);
    EXPECT_TRUE(ids().isEmpty());
    EXPECT_EQ(stagedRows(), 0);

    // The next synchronisation reads the new generation and succeeds.
    synchroniser.beforePage = nullptr;
    synchroniser.performSync();
    EXPECT_EQ(ids(), (QStringList{"p1", "t1", "t2"}));
}

TEST_F(SharedSnippetCacheSync, OvertakingSynchronisationCancelsTheFirstQuietly) {
    twoPages("team one");
    // Another synchronisation overtakes this one after its first page.
    Sync other(cache);
    other.pages = synchroniser.pages;
    synchroniser.beforePage = [&](std::size_t page) {
        if (page == 1)
            other.performSync();
    };
    EXPECT_THROW(synchroniser.performSync(), CancellationError);
    EXPECT_EQ(synchroniser.failureLogs, 0);
    EXPECT_EQ(other.didSyncPosts, 1);
    EXPECT_EQ(ids(), (QStringList{"p1", "t1", "t2"}));
}
