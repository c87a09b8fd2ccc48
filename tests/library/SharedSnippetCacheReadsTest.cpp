#include "library/SharedSnippetCache.h"

#include "support/FakeSharedSynchroniser.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

using namespace quillmark;

namespace {

void insertCached(TestDatabase& db, const QString& id, const QString& contentType, const QString& content,
                  bool enabled = true, bool deleted = false, const QString& group = QStringLiteral("g1")) {
    db.queue()->write([&](SQLite::Database& d) {
        SQLite::Statement insert(d, "INSERT INTO sharedSnippetsCache (id, groupId, title, abbreviation, contentType, "
                                    "content, isDeleted, isEnabled) VALUES (?, ?, 't', 'a', ?, ?, ?, ?)");
        sql::bind(insert, 1, sql::value(id));
        sql::bind(insert, 2, sql::value(group));
        sql::bind(insert, 3, sql::value(contentType));
        sql::bind(insert, 4, sql::value(content));
        sql::bind(insert, 5, sql::value(deleted));
        sql::bind(insert, 6, sql::value(enabled));
        insert.exec();
    });
}

QStringList sortedIds(const std::vector<CachedSharedSnippet>& rows) {
    QStringList list;
    for (const auto& s : rows)
        list.append(s.id);
    list.sort();
    return list;
}

SharedLibraryMetadata metadata(const QString& user) {
    SharedLibraryMetadata m;
    m.userID = user;
    m.subscribedGroups = {FakeSharedSynchroniser::group(QStringLiteral("both")),
                          FakeSharedSynchroniser::group(QStringLiteral("pack"))};
    m.memberGroups = {FakeSharedSynchroniser::group(QStringLiteral("team")),
                      FakeSharedSynchroniser::group(QStringLiteral("both"))};
    m.syncedAt = QDateTime(QDate(2026, 6, 7), QTime(8, 9, 10, 500), Qt::UTC);
    return m;
}

void storeMetadata(TestDatabase& db, const QByteArray& payload) {
    db.queue()->write([&](SQLite::Database& d) {
        SQLite::Statement insert(d, "INSERT OR REPLACE INTO sharedLibraryMetadata (id, payload) VALUES (1, ?)");
        sql::bind(insert, 1, sql::value(payload));
        insert.exec();
    });
}

} // namespace

// Shared content comes from other people: only plain text that expands nothing else, presses no key and reads
// no clipboard may ever be offered for expansion, whatever the cache row says.
TEST(SharedSnippetCacheReads, ActiveSnippetsAreTheExpansionBoundary) {
    TestDatabase db;
    SharedSnippetCache cache(db.queue());
    const std::vector<std::tuple<const char*, const char*, QString>> refused = {
        {"script", "script", QStringLiteral("console.log(1)")},
        {"rich", "richText", QStringLiteral("bold")},
        {"image", "image", QStringLiteral("")},
        {"caseOfType", "PlainText", QStringLiteral("plain")},
        {"unknownType", "markdown", QStringLiteral("plain")},
        {"keyMixed", "plainText", QStringLiteral("then %Key:return%")},
        {"keyUpper", "plainText", QStringLiteral("%KEY:tab%")},
        {"snippetLower", "plainText", QStringLiteral("nested %snippet:sig%")},
        {"snippetMixed", "plainText", QStringLiteral("%SnIpPeT:sig%")},
        {"clipboardUpper", "plainText", QStringLiteral("paste %CLIPBOARD")},
        {"clipboardMixed", "plainText", QStringLiteral("%cLiPbOaRd%")},
        // KELVIN SIGN lower-cases to "k": a look-alike spelling is refused too.
        {"kelvin", "plainText", QStringLiteral("%\u212Aey:enter%")},
    };
    for (const auto& [id, type, content] : refused)
        insertCached(db, QString::fromLatin1(id), QString::fromLatin1(type), content);
    insertCached(db, QStringLiteral("plain"), QStringLiteral("plainText"), QStringLiteral("Kind regards, 100%"));
    insertCached(db, QStringLiteral("nearMiss"), QStringLiteral("plainText"), QStringLiteral("%key and %snippet"));
    insertCached(db, QStringLiteral("disabled"), QStringLiteral("plainText"), QStringLiteral("x"), false);
    insertCached(db, QStringLiteral("tomb"), QStringLiteral("plainText"), QStringLiteral("x"), true, true);

    EXPECT_EQ(sortedIds(cache.activeSnippets()), (QStringList{"nearMiss", "plain"}));

    // Every live row, whatever its type or state, is listed for display.
    QStringList all = sortedIds(cache.fetchAllSnippets());
    EXPECT_EQ(all.size(), static_cast<qsizetype>(refused.size()) + 3);
    EXPECT_TRUE(all.contains(QStringLiteral("disabled")));
    EXPECT_TRUE(all.contains(QStringLiteral("script")));
    EXPECT_FALSE(all.contains(QStringLiteral("tomb")));
}

TEST(SharedSnippetCacheReads, FetchSnippetMatchesTheIdExactlyAndSkipsTombstones) {
    TestDatabase db;
    SharedSnippetCache cache(db.queue());
    const QString id = QStringLiteral("AB12CD34-0000-4000-8000-000000000001");
    insertCached(db, id, QStringLiteral("script"), QStringLiteral("x"), false);
    insertCached(db, QStringLiteral("tomb"), QStringLiteral("plainText"), QStringLiteral("x"), true, true);

    const auto found = cache.fetchSnippet(id);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->contentType, QStringLiteral("script")); // any state: the caller applies mayExpand
    EXPECT_FALSE(found->mayExpand());
    EXPECT_FALSE(cache.fetchSnippet(id.toLower()).has_value());
    EXPECT_FALSE(cache.fetchSnippet(QStringLiteral("tomb")).has_value());
    EXPECT_FALSE(cache.fetchSnippet(QStringLiteral("missing")).has_value());
}

TEST(SharedSnippetCacheReads, LoadMetadataIsAbsentForAnotherUserAnUnreadablePayloadOrAMissingTable) {
    {
        TestDatabase db;
        SharedSnippetCache cache(db.queue());
        EXPECT_FALSE(cache.loadMetadata(QStringLiteral("a")).has_value());
        storeMetadata(db, metadata(QStringLiteral("a")).encode());
        EXPECT_EQ(cache.loadMetadata(QStringLiteral("a")), std::optional(metadata(QStringLiteral("a"))));
        EXPECT_FALSE(cache.loadMetadata(QStringLiteral("b")).has_value());
        storeMetadata(db, "{not json");
        EXPECT_FALSE(cache.loadMetadata(QStringLiteral("a")).has_value());
    }
    {
        // A database from before the metadata table (opened read-only without migrating).
        TestDatabase db(QStringLiteral("v_editor_content_revision"));
        SharedSnippetCache cache(db.queue());
        EXPECT_NO_THROW(EXPECT_FALSE(cache.loadMetadata(QStringLiteral("a")).has_value()));
    }
}

TEST(SharedSnippetCacheReads, OlderSchemasReadWithDefaults) {
    {
        TestDatabase db(QStringLiteral("v_shared_snippets_cache"));
        db.exec("INSERT INTO sharedSnippetsCache (id, groupId, content) VALUES ('old', 'g', 'text')");
        db.exec("INSERT INTO sharedSnippetsCache (id, groupId, content) VALUES ('oldMacro', 'g', '%clipboard')");
        SharedSnippetCache cache(db.queue());
        const auto active = cache.activeSnippets();
        ASSERT_EQ(active.size(), 1u);
        EXPECT_EQ(active[0].id, QStringLiteral("old"));
        EXPECT_TRUE(active[0].isEnabled);
        EXPECT_EQ(active[0].source, QStringLiteral("member"));
        EXPECT_EQ(cache.fetchAllSnippets().size(), 2u);
    }
    {
        TestDatabase db(QStringLiteral("v4"));
        SharedSnippetCache cache(db.queue());
        EXPECT_TRUE(cache.activeSnippets().empty());
        EXPECT_TRUE(cache.fetchAllSnippets().empty());
        EXPECT_FALSE(cache.fetchSnippet(QStringLiteral("x")).has_value());
    }
}

TEST(SharedSnippetCacheReads, UnreadableRowIsSkippedNotFatal) {
    TestDatabase db;
    SharedSnippetCache cache(db.queue());
    insertCached(db, QStringLiteral("good"), QStringLiteral("plainText"), QStringLiteral("x"));
    db.exec("INSERT INTO sharedSnippetsCache (id, groupId, updatedAt) VALUES ('bad', 'g', 'yesterday')");
    EXPECT_EQ(sortedIds(cache.activeSnippets()), QStringList{"good"});
}

TEST(SharedSnippetCacheReads, RemoveGroupRewritesMetadataAndDropsTheGroupsRows) {
    TestDatabase db;
    SharedSnippetCache cache(db.queue());
    insertCached(db, QStringLiteral("b1"), QStringLiteral("plainText"), QStringLiteral("x"), true, false,
                 QStringLiteral("both"));
    insertCached(db, QStringLiteral("t1"), QStringLiteral("plainText"), QStringLiteral("x"), true, false,
                 QStringLiteral("team"));
    storeMetadata(db, metadata(QStringLiteral("a")).encode());

    cache.removeGroup(QStringLiteral("both"));
    SharedLibraryMetadata expected = metadata(QStringLiteral("a"));
    expected.subscribedGroups = {FakeSharedSynchroniser::group(QStringLiteral("pack"))};
    expected.memberGroups = {FakeSharedSynchroniser::group(QStringLiteral("team"))};
    EXPECT_EQ(cache.loadMetadata(QStringLiteral("a")), std::optional(expected));
    EXPECT_EQ(sortedIds(cache.fetchAllSnippets()), QStringList{"t1"});
    EXPECT_EQ(cache.syncGeneration(), 1u);

    // A group in neither list: the payload is rewritten, with the same content.
    cache.removeGroup(QStringLiteral("elsewhere"));
    EXPECT_EQ(cache.loadMetadata(QStringLiteral("a")), std::optional(expected));

    // An undecodable payload stays as it is and the removal still succeeds.
    storeMetadata(db, "garbage");
    EXPECT_NO_THROW(cache.removeGroup(QStringLiteral("team")));
    EXPECT_TRUE(cache.fetchAllSnippets().empty());
    EXPECT_EQ(db.queue()->read([](SQLite::Database& d) {
        return d.execAndGet("SELECT CAST(payload AS TEXT) FROM sharedLibraryMetadata").getString();
    }),
              "garbage");
    EXPECT_EQ(cache.syncGeneration(), 3u);
}

TEST(SharedSnippetCacheReads, RemoveGroupWhileStagingCancelsTheSessionAndDropsItsRows) {
    TestDatabase db;
    SharedSnippetCache cache(db.queue());
    cache.resetStaging(QStringLiteral("s"), 0);
    cache.stagePage(QStringLiteral("s"), {FakeSharedSynchroniser::serviceSnippet("x", "g1", "text")});
    cache.removeGroup(QStringLiteral("other"));
    EXPECT_EQ(db.queue()->read([](SQLite::Database& d) {
        return d.execAndGet("SELECT COUNT(*) FROM sharedSyncStaging").getInt64();
    }),
              0);
    EXPECT_THROW(cache.stagePage(QStringLiteral("s"), {}), CancellationError);
    EXPECT_THROW(cache.commitStaging(QStringLiteral("s"), {QStringLiteral("g1")}, {}, {}, std::nullopt),
                 CancellationError);
}

TEST(SharedSnippetCacheReads, FailedRemovalRollsBackButTheCancellationStands) {
    TestDatabase db;
    SharedSnippetCache cache(db.queue());
    insertCached(db, QStringLiteral("g1row"), QStringLiteral("plainText"), QStringLiteral("x"));
    cache.resetStaging(QStringLiteral("s"), 0);
    cache.stagePage(QStringLiteral("s"), {FakeSharedSynchroniser::serviceSnippet("x", "g1", "text")});
    db.exec("CREATE TRIGGER failCacheDelete BEFORE DELETE ON sharedSnippetsCache "
            "BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
    const QStringList before = sharedCacheSnapshot(*db.queue());

    EXPECT_THROW(cache.removeGroup(QStringLiteral("g1")), DatabaseError);
    EXPECT_EQ(sharedCacheSnapshot(*db.queue()), before);
    EXPECT_EQ(cache.syncGeneration(), 1u);
    EXPECT_FALSE(cache.activeStagingSessionId().has_value());

    EXPECT_THROW(cache.clearAll(), DatabaseError);
    EXPECT_EQ(sharedCacheSnapshot(*db.queue()), before);
    EXPECT_EQ(cache.syncGeneration(), 2u);
}

TEST(SharedSnippetCacheReads, ClearAllEmptiesEverything) {
    TestDatabase db;
    SharedSnippetCache cache(db.queue());
    insertCached(db, QStringLiteral("a"), QStringLiteral("plainText"), QStringLiteral("x"));
    storeMetadata(db, metadata(QStringLiteral("u")).encode());
    cache.resetStaging(QStringLiteral("s"), 0);
    cache.stagePage(QStringLiteral("s"), {FakeSharedSynchroniser::serviceSnippet("x", "g1", "text")});

    cache.clearAll();
    EXPECT_FALSE(cache.loadMetadata(QStringLiteral("u")).has_value());
    EXPECT_TRUE(cache.activeSnippets().empty());
    EXPECT_TRUE(cache.fetchAllSnippets().empty());
    EXPECT_EQ(sharedCacheSnapshot(*db.queue()), (QStringList{"SELECT * FROM sharedSnippetsCache ORDER BY rowid",
                                                             "SELECT * FROM sharedSyncStaging ORDER BY rowid",
                                                             "SELECT * FROM sharedLibraryMetadata ORDER BY id"}));
    EXPECT_EQ(cache.syncGeneration(), 1u);
    EXPECT_FALSE(cache.activeStagingSessionId().has_value());
}
