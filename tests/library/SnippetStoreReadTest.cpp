#include "SnippetStoreFixture.h"

#include <functional>

using namespace quillmark;

namespace {

std::vector<QUuid> ids(const std::vector<Snippet>& snippets) {
    std::vector<QUuid> result;
    for (const Snippet& s : snippets)
        result.push_back(s.id);
    return result;
}

} // namespace

class SnippetStoreReads : public SnippetStoreFixture {};

TEST_F(SnippetStoreReads, EnabledSnippetsComeNewestFirstWithTiesByIdAndHonourTheLimit) {
    // Two rows share the newest-but-one time; the lower id text must come first whatever the insert order.
    Snippet newest = snippet(uuid(50), "newest");
    newest.updatedAt = at(30);
    Snippet tieHigh = snippet(uuid(20), "tieHigh");
    tieHigh.updatedAt = at(20);
    Snippet tieLow = snippet(uuid(10), "tieLow");
    tieLow.updatedAt = at(20);
    Snippet oldest = snippet(uuid(5), "oldest");
    oldest.updatedAt = at(10);
    Snippet disabled = snippet(uuid(60), "disabled", false);
    disabled.updatedAt = at(40);
    Snippet deleted = snippet(uuid(70), "deleted");
    deleted.updatedAt = at(50);
    deleted.isDeleted = true;
    for (const Snippet& s : {tieHigh, oldest, disabled, newest, deleted, tieLow})
        insertRow(s);

    const std::vector<QUuid> all = {newest.id, tieLow.id, tieHigh.id, oldest.id};
    struct Case {
        const char* name;
        std::optional<qint64> limit;
        std::vector<QUuid> expected;
    };
    const Case cases[] = {
        {"no limit", std::nullopt, all},
        {"negative limit", -1, all},
        {"limit 0", 0, {}},
        {"limit 1", 1, {newest.id}},
        {"limit cuts between the tied rows", 2, {newest.id, tieLow.id}},
        {"limit above the count", 100, all},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ids(store.fetchEnabledSnippets(c.limit)), c.expected) << c.name;
}

TEST_F(SnippetStoreReads, SoftDeletedSnippetsAreInvisibleToEveryRead) {
    const Snippet live = snippet(uuid(1), "live");
    const Snippet gone = snippet(uuid(2), "gone");
    store.createSnippet(live);
    clock->advance(1);
    store.createSnippet(gone);
    clock->advance(1);
    store.deleteSnippet(gone.id);
    ASSERT_TRUE(stored(gone.id).isDeleted); // the row is still there

    struct Case {
        const char* name;
        std::function<std::vector<QUuid>()> visible;
    };
    const Case cases[] = {
        {"fetchSnippet",
         [&] {
             std::vector<QUuid> found;
             for (const QUuid& id : {live.id, gone.id})
                 if (auto s = store.fetchSnippet(id))
                     found.push_back(s->id);
             return found;
         }},
        {"fetchAllSnippets", [&] { return ids(store.fetchAllSnippets()); }},
        {"fetchEnabledSnippets", [&] { return ids(store.fetchEnabledSnippets()); }},
        {"fetchCollection snippets", [&] { return ids(store.fetchCollection().snippets); }},
        {"fetchCollection revisions",
         [&] {
             const auto revisions = store.fetchCollection().editorContentRevisions;
             return std::vector<QUuid>(revisions.keyBegin(), revisions.keyEnd());
         }},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.visible(), std::vector<QUuid>{live.id}) << c.name;

    EXPECT_EQ(store.countSnippets(), 1);
    EXPECT_EQ(store.importedSnippetStatus({live.id, gone.id}), (ImportedSnippetStatus{1, 1}));

    store.deleteSnippet(live.id);
    EXPECT_EQ(store.countSnippets(), 0);
}

TEST_F(SnippetStoreReads, ImportedSnippetStatusCountsDistinctLiveIdsAndTheEnabledOnes) {
    store.createSnippet(snippet(uuid(1), "on"));
    store.createSnippet(snippet(uuid(2), "off", false));
    store.createSnippet(snippet(uuid(3), "deleted"));
    store.deleteSnippet(uuid(3));

    EXPECT_EQ(store.importedSnippetStatus({uuid(1), uuid(1), uuid(2), uuid(3), uuid(99)}),
              (ImportedSnippetStatus{2, 1}));
}

TEST_F(SnippetStoreReads, EmptyRequestsDoNotTouchTheDatabase) {
    // With the snippets table gone any database access fails, so answering proves no access was made.
    database.exec("ALTER TABLE snippets RENAME TO snippetsElsewhere");
    EXPECT_EQ(store.importedSnippetStatus({}), (ImportedSnippetStatus{0, 0}));
    EXPECT_EQ(store.commitImport({}, {}), ImportCommitResult{});
    EXPECT_THROW(store.importedSnippetStatus({uuid(1)}), DatabaseError);
}

TEST_F(SnippetStoreReads, CollectionCarriesTheStoredRevisionOfEachSnippet) {
    store.createSnippet(snippet(uuid(1), "a"));
    clock->advance(1);
    store.createSnippet(snippet(uuid(2), "b"));
    Snippet replaced = snippet(uuid(2), "b");
    replaced.content = QStringLiteral("replaced from elsewhere");
    clock->advance(1);
    store.createSnippet(replaced);

    const SnippetCollectionSnapshot snapshot = store.fetchCollection();
    EXPECT_EQ(ids(snapshot.snippets), (std::vector<QUuid>{uuid(2), uuid(1)}));
    EXPECT_EQ(snapshot.editorContentRevisions.value(uuid(1), -1), 0);
    EXPECT_EQ(snapshot.editorContentRevisions.value(uuid(2), -1), 1);
}

TEST(SnippetStoreOlderSchema, CollectionOfADatabaseWithoutTheRevisionColumnReportsRevisionZero) {
    // A database opened read-only before its later migrations ran.
    TestDatabase database(QStringLiteral("v_shared_sync_staging"));
    SnippetStore store(database.queue(), std::make_shared<TestClock>());
    Snippet s;
    s.id = QUuid::createUuid();
    s.title = QStringLiteral("t");
    s.createdAt = s.updatedAt = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    database.queue()->write([&](SQLite::Database& db) { insertSnippet(db, s); });

    const SnippetCollectionSnapshot snapshot = store.fetchCollection();
    ASSERT_EQ(snapshot.snippets.size(), 1u);
    EXPECT_EQ(snapshot.snippets[0], s);
    EXPECT_EQ(snapshot.editorContentRevisions.value(s.id, -1), 0);
    EXPECT_EQ(store.fetchSnippet(s.id), s);
}

TEST_F(SnippetStoreReads, FullEnabledListIsOrderedExactlyAsTheDatabaseOrdersIt) {
    // The full list is sorted in the store, a limited one by SQLite; both must agree even on rows that other
    // writers stored in unusual forms: times as numbers or with a "T", ids as lower-case text or as bytes.
    struct RowSpec {
        int n;
        const char* updatedAt; // an SQL literal
        const char* id;        // an SQL literal, or null for the usual upper-case text
    };
    const RowSpec rows[] = {
        {1, "'2026-03-01 12:00:00.000'", nullptr},
        {2, "'2026-03-01 12:00:00.000'", nullptr},
        {3, "'2026-03-01T12:00:00.000'", nullptr},
        {4, "1772366400", nullptr},
        {5, "1772366400.5", nullptr},
        {6, "1772366400", nullptr},
        {7, "'2026-03-01 12:00:00.000'", "lower('00000000-0000-4000-8000-0000000000AA')"},
        {8, "'2026-03-01 12:00:00.000'", "X'00000000000040008000000000000008'"},
        {9, "'2026-03-01 12:00:00'", nullptr},
    };
    for (const RowSpec& r : rows) {
        const std::string id = r.id ? r.id : "'" + storage::uuidText(uuid(r.n)).toStdString() + "'";
        database.exec("INSERT INTO snippets (id, title, abbreviation, content, createdAt, updatedAt) VALUES (" + id +
                      ", 't', 'a" + std::to_string(r.n) + "', 'c', '2026-01-01 00:00:00.000', " + r.updatedAt + ")");
    }
    const auto full = ids(store.fetchEnabledSnippets());
    ASSERT_EQ(full.size(), std::size(rows));
    EXPECT_EQ(full, ids(store.fetchEnabledSnippets(100)));
    EXPECT_EQ(full, ids(store.fetchEnabledSnippets(-5)));
}

TEST_F(SnippetStoreReads, CollectionAndUsageReadAreOrderedExactlyAsTheDatabaseOrdersIt) {
    // Both are sorted in the store (the usage read after reading the table in parts); they must come out as
    // ORDER BY updatedAt DESC gives it, equal times in table order, whatever the form in which a writer stored
    // the time.
    const char* times[] = {"'2026-03-01 12:00:00.000'",
                           "1772366400",
                           "'2026-03-01 12:00:00.000'",
                           "'2026-03-01T12:00:00.000'",
                           "1772366400.5",
                           "'2026-02-01 12:00:00.000'",
                           "1772366400",
                           "'2026-03-01 12:00:00.000'",
                           "'2026-03-01 12:00:00'"};
    int n = 0;
    for (const char* updatedAt : times) {
        ++n;
        database.exec("INSERT INTO snippets (id, title, abbreviation, content, createdAt, updatedAt) VALUES ('" +
                      storage::uuidText(uuid(n)).toStdString() + "', 't', 'a', 'c', '2026-01-01 00:00:00.000', " +
                      updatedAt + ")");
    }
    const std::vector<QUuid> expected = database.queue()->read([](SQLite::Database& db) {
        SQLite::Statement query(db, "SELECT id FROM snippets WHERE isDeleted = 0 ORDER BY updatedAt DESC");
        std::vector<QUuid> found;
        while (query.executeStep())
            found.push_back(*storage::uuidFromText(QString::fromUtf8(query.getColumn(0).getText())));
        return found;
    });
    ASSERT_EQ(expected.size(), std::size(times));
    EXPECT_EQ(ids(store.fetchCollection().snippets), expected);
    EXPECT_EQ(ids(store.fetchUsageSnippets()), expected);
}
