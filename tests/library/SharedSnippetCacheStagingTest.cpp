#include "library/SharedSnippetCache.h"

#include "support/FakeSharedSynchroniser.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

using namespace quillmark;

namespace {

QDateTime at(int minute) {
    return QDateTime(QDate(2026, 2, 3), QTime(10, minute, 0, 125), Qt::UTC);
}

CachedSharedSnippet row(const QString& id, const QString& group, const QString& content = QStringLiteral("text"),
                        std::optional<QDateTime> updatedAt = std::nullopt) {
    return FakeSharedSynchroniser::serviceSnippet(id, group, content, updatedAt);
}

QSet<QString> ids(std::initializer_list<const char*> list) {
    QSet<QString> set;
    for (const char* id : list)
        set.insert(QString::fromLatin1(id));
    return set;
}

SharedLibraryMetadata metadataFor(const QString& user) {
    SharedLibraryMetadata m;
    m.userID = user;
    m.memberGroups = {FakeSharedSynchroniser::group(QStringLiteral("g1"))};
    m.syncedAt = at(30);
    return m;
}

class SharedSnippetCacheStaging : public ::testing::Test {
protected:
    TestDatabase db;
    SharedSnippetCache cache{db.queue()};

    // One whole session: reset, the pages, commit.
    void sync(const std::vector<std::vector<CachedSharedSnippet>>& pages, const QSet<QString>& accessible,
              const QSet<QString>& reconciled = {}, const QSet<QString>& deleted = {},
              const std::optional<SharedLibraryMetadata>& metadata = std::nullopt) {
        const QString session = QUuid::createUuid().toString(QUuid::WithoutBraces);
        cache.resetStaging(session, cache.syncGeneration());
        for (const auto& page : pages)
            cache.stagePage(session, page);
        cache.commitStaging(session, accessible, reconciled, deleted, metadata);
    }

    // Every cached row, tombstones included, in storage order.
    std::vector<CachedSharedSnippet> cached() { return allCachedRows(*db.queue()); }

    QStringList cachedIds() {
        QStringList list;
        for (const auto& s : cached())
            list.append(s.id);
        return list;
    }

    qint64 count(const char* sqlText) {
        return db.queue()->read([&](SQLite::Database& d) { return d.execAndGet(sqlText).getInt64(); });
    }
};

} // namespace

TEST_F(SharedSnippetCacheStaging, CommitFoldsStagedRowsInOrderOfLastChange) {
    sync({{row("c", "g1", "c", at(3)), row("a", "g1", "a", at(5))}, {row("b", "g1", "b"), row("d", "g2", "d", at(1))}},
         ids({"g1", "g2"}));
    // Rows without a time first, then by time, then by id.
    EXPECT_EQ(cachedIds(), (QStringList{"b", "d", "c", "a"}));
    EXPECT_FALSE(cache.activeStagingSessionId().has_value());
    EXPECT_EQ(count("SELECT COUNT(*) FROM sharedSyncStaging"), 0);
    for (const auto& s : cached()) {
        EXPECT_TRUE(s.isEnabled);
        EXPECT_EQ(s.blockedApps, QString());
    }
}

TEST_F(SharedSnippetCacheStaging, LocalChoicesSurviveAResyncOfNewContent) {
    sync({{row("s1", "g1", "old"), row("s2", "g1", "other")}}, ids({"g1"}));
    // The user's choices, as the snippet store writes them.
    db.exec("UPDATE sharedSnippetsCache SET isEnabled = 0, blockedApps = 'org.gnome.Terminal' WHERE id = 's1'");

    CachedSharedSnippet incoming = row("s1", "g1", "new content", at(9));
    incoming.title = QStringLiteral("New title");
    incoming.isEnabled = true; // whatever a staged row carries, the user's choices stay
    incoming.blockedApps = QString();
    sync({{incoming}}, ids({"g1"}));

    const auto rows = cached();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].content, QStringLiteral("new content"));
    EXPECT_EQ(rows[0].title, QStringLiteral("New title"));
    EXPECT_EQ(rows[0].updatedAt, std::optional(at(9)));
    EXPECT_FALSE(rows[0].isEnabled);
    EXPECT_EQ(rows[0].blockedApps, QStringLiteral("org.gnome.Terminal"));
    EXPECT_EQ(rows[1].content, QStringLiteral("other")); // accessible, not reconciled: kept
}

TEST_F(SharedSnippetCacheStaging, EmptyAccessibleSetEmptiesTheCacheButStillWritesMetadata) {
    sync({{row("s1", "g1"), row("s2", "g2")}}, ids({"g1", "g2"}));
    const QString session = QStringLiteral("session-2");
    cache.resetStaging(session, cache.syncGeneration());
    cache.stagePage(session, {row("s3", "g1")});
    cache.commitStaging(session, {}, {}, {}, metadataFor(QStringLiteral("u")));

    EXPECT_TRUE(cached().empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM sharedSyncStaging WHERE sessionId = 'session-2'"), 0);
    EXPECT_EQ(cache.loadMetadata(QStringLiteral("u")), std::optional(metadataFor(QStringLiteral("u"))));
}

TEST_F(SharedSnippetCacheStaging, DeletedInaccessibleAndReconciledGroups) {
    sync({{row("a1", "accessible"), row("a2", "accessible"), row("r1", "reconciled"), row("r2", "reconciled"),
           row("e1", "emptyReconciled"), row("d1", "deleted"), row("x1", "gone")}},
         ids({"accessible", "reconciled", "emptyReconciled", "deleted", "gone"}));

    // Next session: "gone" is no longer accessible; "deleted" is accessible but reported deleted; "reconciled"
    // sends only r2 and a new r3; "emptyReconciled" sends nothing; "accessible" sends a2 only, unreconciled.
    sync({{row("a2", "accessible", "changed"), row("r2", "reconciled"), row("r3", "reconciled"), row("d2", "deleted"),
           row("x2", "gone")}},
         ids({"accessible", "reconciled", "emptyReconciled", "deleted"}), ids({"reconciled", "emptyReconciled"}),
         ids({"deleted"}));

    QStringList remaining = cachedIds();
    remaining.sort();
    EXPECT_EQ(remaining, (QStringList{"a1", "a2", "r2", "r3"}));
}

TEST_F(SharedSnippetCacheStaging, TombstonesAreCachedAsDeletedAndNoReadReturnsThem) {
    sync({{row("s1", "g1", "text"), row("s2", "g1")}}, ids({"g1"}));
    sync({{FakeSharedSynchroniser::tombstone("s1", "g1")}}, ids({"g1"}));

    const auto rows = cached();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].isDeleted);
    EXPECT_EQ(rows[0].title, QString());
    EXPECT_EQ(rows[0].abbreviation, QString());
    EXPECT_EQ(rows[0].content, QString());
    EXPECT_FALSE(cache.fetchSnippet(QStringLiteral("s1")).has_value());
    ASSERT_EQ(cache.fetchAllSnippets().size(), 1u);
    EXPECT_EQ(cache.fetchAllSnippets()[0].id, QStringLiteral("s2"));
    ASSERT_EQ(cache.activeSnippets().size(), 1u);
    EXPECT_EQ(cache.activeSnippets()[0].id, QStringLiteral("s2"));
}

TEST_F(SharedSnippetCacheStaging, SnippetStagedTwiceKeepsItsLastValuesAndEmptyPageWritesNothing) {
    const QString session = QStringLiteral("s");
    cache.resetStaging(session, 0);
    cache.stagePage(session, {row("s1", "g1", "first")});
    cache.stagePage(session, {row("s1", "g1", "second")});
    const qint64 before = totalChanges(*db.queue());
    cache.stagePage(session, {});
    EXPECT_EQ(totalChanges(*db.queue()), before);
    cache.commitStaging(session, ids({"g1"}), {}, {}, std::nullopt);
    ASSERT_EQ(cached().size(), 1u);
    EXPECT_EQ(cached()[0].content, QStringLiteral("second"));
}

TEST_F(SharedSnippetCacheStaging, CommitWithoutMetadataLeavesStoredMetadataUntouched) {
    sync({{row("s1", "g1")}}, ids({"g1"}), {}, {}, metadataFor(QStringLiteral("u")));
    const QStringList before = sharedCacheSnapshot(*db.queue());
    sync({{row("s1", "g1")}}, ids({"g1"}));
    EXPECT_EQ(sharedCacheSnapshot(*db.queue()).mid(before.indexOf("SELECT * FROM sharedLibraryMetadata ORDER BY id")),
              before.mid(before.indexOf("SELECT * FROM sharedLibraryMetadata ORDER BY id")));
    EXPECT_TRUE(cache.loadMetadata(QStringLiteral("u")).has_value());
}

// Every way a session stops being current. Each must throw the cancellation error and write nothing.
TEST_F(SharedSnippetCacheStaging, EveryCancellationPathThrowsBeforeWriting) {
    struct Case {
        const char* name;
        std::function<void(SharedSnippetCache&, const QString& session, quint64 generationBefore)> interfere;
        std::function<void(SharedSnippetCache&, const QString& session, quint64 generationBefore)> attempt;
    };
    const auto stage = [](SharedSnippetCache& c, const QString& s, quint64) { c.stagePage(s, {row("late", "g1")}); };
    const auto commit = [](SharedSnippetCache& c, const QString& s, quint64) {
        c.commitStaging(s, ids({"g1"}), {}, {}, metadataFor(QStringLiteral("u")));
    };
    const auto reset = [](SharedSnippetCache& c, const QString& s, quint64 g) { c.resetStaging(s, g); };
    const auto removeGroup = [](SharedSnippetCache& c, const QString&, quint64) { c.removeGroup("unrelated"); };
    const auto clearAll = [](SharedSnippetCache& c, const QString&, quint64) { c.clearAll(); };
    const auto overtake = [](SharedSnippetCache& c, const QString&, quint64) {
        c.resetStaging(QStringLiteral("second"), c.syncGeneration());
        c.stagePage(QStringLiteral("second"), {row("other", "g1")});
    };
    const auto otherSession = [](SharedSnippetCache&, const QString&, quint64) {};
    const std::vector<Case> cases = {
        {"stage after removeGroup", removeGroup, stage},
        {"stage after clearAll", clearAll, stage},
        {"commit after removeGroup", removeGroup, commit},
        {"commit after clearAll", clearAll, commit},
        {"reset with generation read before removeGroup", removeGroup, reset},
        {"reset with generation read before clearAll", clearAll, reset},
        {"stage after being overtaken", overtake, stage},
        {"commit after being overtaken", overtake, commit},
        {"commit of a session that is not the active one", otherSession,
         [](SharedSnippetCache& c, const QString&, quint64) {
             c.commitStaging(QStringLiteral("not-active"), ids({"g1"}), {}, {}, metadataFor(QStringLiteral("u")));
         }},
        {"stage of a session that is not the active one", otherSession,
         [](SharedSnippetCache& c, const QString&, quint64) {
             c.stagePage(QStringLiteral("not-active"), {row("x", "g1")});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDatabase fresh;
        SharedSnippetCache subject(fresh.queue());
        {
            const QString seed = QStringLiteral("seed");
            subject.resetStaging(seed, 0);
            subject.stagePage(seed, {row("kept", "g1")});
            subject.commitStaging(seed, ids({"g1"}), {}, {}, metadataFor(QStringLiteral("u")));
        }
        const quint64 generationBefore = subject.syncGeneration();
        const QString session = QStringLiteral("first");
        subject.resetStaging(session, generationBefore);
        subject.stagePage(session, {row("staged", "g1")});
        c.interfere(subject, session, generationBefore);

        const QStringList before = sharedCacheSnapshot(*fresh.queue());
        const qint64 changesBefore = totalChanges(*fresh.queue());
        const auto activeBefore = subject.activeStagingSessionId();
        EXPECT_THROW(c.attempt(subject, session, generationBefore), CancellationError);
        EXPECT_EQ(totalChanges(*fresh.queue()), changesBefore);
        EXPECT_EQ(sharedCacheSnapshot(*fresh.queue()), before);
        EXPECT_EQ(subject.activeStagingSessionId(), activeBefore);
    }
}

TEST_F(SharedSnippetCacheStaging, OvertakingSessionDeletesTheFirstOnesStagingRows) {
    cache.resetStaging(QStringLiteral("first"), 0);
    cache.stagePage(QStringLiteral("first"), {row("s1", "g1"), row("s2", "g1")});
    cache.resetStaging(QStringLiteral("second"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sharedSyncStaging"), 0);
    EXPECT_EQ(cache.activeStagingSessionId(), std::optional(QStringLiteral("second")));
}

TEST_F(SharedSnippetCacheStaging, FailingCommitChangesNothingAndLeavesTheSessionActive) {
    sync({{row("s1", "g1", "old")}}, ids({"g1"}), {}, {}, metadataFor(QStringLiteral("u")));
    const QString session = QStringLiteral("s");
    cache.resetStaging(session, cache.syncGeneration());
    cache.stagePage(session, {row("s1", "g1", "new"), row("s2", "g1")});
    const QStringList before = sharedCacheSnapshot(*db.queue());

    // The last write of the commit fails, after the cache rows were already changed inside the transaction.
    db.exec("CREATE TRIGGER failStagingDelete BEFORE DELETE ON sharedSyncStaging "
            "BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
    EXPECT_THROW(cache.commitStaging(session, ids({"g1"}), {}, {}, metadataFor(QStringLiteral("v"))), DatabaseError);
    EXPECT_EQ(sharedCacheSnapshot(*db.queue()), before);
    EXPECT_EQ(cache.activeStagingSessionId(), std::optional(session));

    // Metadata that cannot be written fails the same way.
    db.exec("DROP TRIGGER failStagingDelete");
    SharedLibraryMetadata unwritable = metadataFor(QStringLiteral("v"));
    unwritable.syncedAt = QDateTime();
    EXPECT_THROW(cache.commitStaging(session, ids({"g1"}), {}, {}, unwritable), EncodingError);
    EXPECT_EQ(sharedCacheSnapshot(*db.queue()), before);
    EXPECT_EQ(cache.activeStagingSessionId(), std::optional(session));

    // The session can still finish.
    cache.commitStaging(session, ids({"g1"}), {}, {}, metadataFor(QStringLiteral("v")));
    EXPECT_EQ(cached().size(), 2u);
    EXPECT_EQ(cached()[0].content, QStringLiteral("new"));
}

TEST_F(SharedSnippetCacheStaging, FailingPageStagesNoneOfItsRows) {
    const QString session = QStringLiteral("s");
    cache.resetStaging(session, 0);
    db.exec("CREATE TRIGGER poison BEFORE INSERT ON sharedSyncStaging WHEN NEW.id = 'poison' "
            "BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
    EXPECT_THROW(cache.stagePage(session, {row("s1", "g1"), row("poison", "g1")}), DatabaseError);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sharedSyncStaging"), 0);
    EXPECT_EQ(cache.activeStagingSessionId(), std::optional(session));
}

TEST_F(SharedSnippetCacheStaging, AbortOfAStaleSessionDeletesOnlyItsRowsAndKeepsTheActiveOne) {
    cache.resetStaging(QStringLiteral("active"), 0);
    cache.stagePage(QStringLiteral("active"), {row("s1", "g1")});
    db.exec("INSERT INTO sharedSyncStaging (sessionId, id, groupId, source) VALUES ('stale', 'x', 'g1', 'member')");

    cache.abortStaging(QStringLiteral("stale"));
    EXPECT_EQ(cache.activeStagingSessionId(), std::optional(QStringLiteral("active")));
    EXPECT_EQ(count("SELECT COUNT(*) FROM sharedSyncStaging WHERE sessionId = 'stale'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sharedSyncStaging WHERE sessionId = 'active'"), 1);

    cache.abortStaging(QStringLiteral("active"));
    EXPECT_FALSE(cache.activeStagingSessionId().has_value());
    EXPECT_EQ(count("SELECT COUNT(*) FROM sharedSyncStaging"), 0);
    EXPECT_THROW(cache.stagePage(QStringLiteral("active"), {row("s2", "g1")}), CancellationError);
}

TEST_F(SharedSnippetCacheStaging, UpsertKeepsLocalChoicesOfAnExistingRow) {
    CachedSharedSnippet first = row("s1", "g1", "v1");
    first.isEnabled = false;
    first.blockedApps = QStringLiteral("code");
    db.queue()->write([&](SQLite::Database& d) { SharedSnippetCache::upsertCachedSnippet(d, first); });
    CachedSharedSnippet second = row("s1", "g2", "v2", at(1));
    second.source = QStringLiteral("subscription");
    db.queue()->write([&](SQLite::Database& d) { SharedSnippetCache::upsertCachedSnippet(d, second); });

    CachedSharedSnippet expected = second;
    expected.isEnabled = false;
    expected.blockedApps = QStringLiteral("code");
    EXPECT_EQ(cached(), std::vector{expected});
}

TEST_F(SharedSnippetCacheStaging, ReconciledGroupIdsAreMatchedExactlyWhateverTheirCharacters) {
    const QString quoted = QStringLiteral("team \"A\", 'b'); DROP TABLE sharedSnippetsCache; --");
    const QString unicode = QStringLiteral("gruppe-\u00e4\u00f6\u00fc-\U0001F600");
    sync({{row("q1", quoted), row("q2", quoted), row("u1", unicode), row("u2", unicode), row("o1", "Team")}},
         {quoted, unicode, QStringLiteral("Team")});
    sync({{row("q2", quoted), row("u2", unicode)}}, {quoted, unicode, QStringLiteral("Team")},
         {quoted, unicode, QStringLiteral("team")});
    QStringList remaining = cachedIds();
    remaining.sort();
    EXPECT_EQ(remaining, (QStringList{"o1", "q2", "u2"})); // "team" is not "Team"
}
