// Reads through statements that SQLite recompiles on its own because another connection changed the schema
// since they were compiled. The test build runs under AddressSanitizer, which reports any look at the column
// names SQLite freed when it recompiled.

#include "library/SharedSnippetCache.h"
#include "library/SnippetStore.h"
#include "support/Clock.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

using namespace quillmark;

namespace {

QUuid uuid(int n) {
    return QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QChar('0')));
}

QDateTime at(int seconds) {
    return QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC).addSecs(seconds);
}

Snippet snippet(int n, const QUuid& group) {
    Snippet s;
    s.id = uuid(n);
    s.title = QStringLiteral("Title %1").arg(n);
    s.abbreviation = QStringLiteral(";a%1").arg(n);
    s.content = QStringLiteral("Content %1").arg(n);
    s.isEnabled = n % 3 != 0;
    s.usageCount = n;
    s.groupId = group;
    s.createdAt = at(n);
    s.updatedAt = at(100 - n);
    return s;
}

CachedSharedSnippet shared(int n) {
    CachedSharedSnippet s;
    s.id = QStringLiteral("shared-%1").arg(n);
    s.groupId = QStringLiteral("team");
    s.title = QStringLiteral("Shared %1").arg(n);
    s.abbreviation = QStringLiteral(";s%1").arg(n);
    s.content = QStringLiteral("Shared content %1").arg(n);
    s.updatedAt = at(n);
    return s;
}

std::vector<CachedSharedSnippet> byId(std::vector<CachedSharedSnippet> rows) {
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return rows;
}

// One read, run once before and once after a schema change; the second must answer what the first did.
struct ReadCase {
    std::string name;
    std::function<std::function<bool()>()> readTwice; // reads now; the function returned reads again and compares
};

template <class Read> ReadCase sameAfter(std::string name, Read read) {
    return {std::move(name), [read] {
                auto before = std::make_shared<decltype(read())>(read());
                return std::function<bool()>([read, before] { return read() == *before; });
            }};
}

class RowSchemaChangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        SnippetGroup group;
        group.id = uuid(900);
        group.name = QStringLiteral("Work");
        store.saveGroup(group);
        std::vector<Snippet> snippets;
        for (int n = 1; n <= 12; ++n)
            snippets.push_back(snippet(n, group.id));
        store.commitImport({}, snippets);
        cache.resetStaging(QStringLiteral("session"), cache.syncGeneration());
        cache.stagePage(QStringLiteral("session"), {shared(1), shared(2), shared(3)});
        SharedLibraryMetadata metadata;
        metadata.userID = QStringLiteral("user");
        metadata.syncedAt = at(5);
        cache.commitStaging(QStringLiteral("session"), {QStringLiteral("team")}, {}, {}, metadata);
    }

    // Changes the schema the way another connection (another program on the same file, a migration) would:
    // each time a column more on both tables the reads use, and a table more.
    void changeSchema() {
        ++changes;
        SQLite::Database other(database.path().toStdString(), SQLite::OPEN_READWRITE, 5000);
        const std::string n = std::to_string(changes);
        other.exec("ALTER TABLE snippets ADD COLUMN later" + n + " TEXT DEFAULT 'x'");
        other.exec("ALTER TABLE sharedSnippetsCache ADD COLUMN later" + n + " TEXT");
        other.exec("CREATE TABLE unrelated" + n + " (a)");
    }

    TestDatabase database;
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>(1000.0, at(1000));
    SharedSnippetCache cache{database.queue()};
    SnippetStore store{database.queue(), clock, cache};
    int changes = 0;
};

TEST_F(RowSchemaChangeTest, EveryStoreAndCacheReadAnswersTheSameAfterTheSchemaChangedUnderItsStatements) {
    const std::vector<ReadCase> cases = {
        sameAfter("fetchSnippet", [&] { return store.fetchSnippet(uuid(4)); }),
        sameAfter("fetchAllSnippets", [&] { return store.fetchAllSnippets(); }),
        sameAfter("fetchUsageSnippets", [&] { return store.fetchUsageSnippets(); }),
        sameAfter("fetchCollection",
                  [&] {
                      SnippetCollectionSnapshot snapshot = store.fetchCollection();
                      return std::make_pair(snapshot.snippets, snapshot.editorContentRevisions);
                  }),
        sameAfter("fetchEnabledSnippets", [&] { return store.fetchEnabledSnippets(); }),
        sameAfter("fetchEnabledSnippets with a limit", [&] { return store.fetchEnabledSnippets(5); }),
        sameAfter("fetchGroups", [&] { return store.fetchGroups(); }),
        sameAfter("visitLibrary",
                  [&] {
                      std::vector<Snippet> visited;
                      store.visitLibrary([](std::vector<SnippetGroup>, qsizetype) { return true; },
                                         [&](const Snippet& s) {
                                             visited.push_back(s);
                                             return true;
                                         });
                      return visited;
                  }),
        sameAfter("importedSnippetStatus",
                  [&] {
                      return store.importedSnippetStatus({uuid(1), uuid(3), uuid(77)});
                  }),
        sameAfter("countSnippets", [&] { return store.countSnippets(); }),
        sameAfter("activeSnippetCount", [&] { return store.activeSnippetCount(); }),
        sameAfter("fetchEnabledSnippetIndexRows", [&] { return store.fetchEnabledSnippetIndexRows().rows; }),
        sameAfter("shared fetchSnippet", [&] { return cache.fetchSnippet(QStringLiteral("shared-2")); }),
        sameAfter("shared activeSnippets", [&] { return byId(cache.activeSnippets()); }),
        sameAfter("shared fetchAllSnippets", [&] { return byId(cache.fetchAllSnippets()); }),
        sameAfter("shared loadMetadata", [&] { return cache.loadMetadata(QStringLiteral("user")); }),
        sameAfter("shared fetchEnabledPlainTextIndexRows", [&] { return cache.fetchEnabledPlainTextIndexRows().rows; }),
        sameAfter("stored row inside a write",
                  [&] {
                      return database.queue()->write(
                          [](SQLite::Database& db) { return SnippetStore::fetchStoredSnippet(db, uuid(5)); });
                  }),
        sameAfter("stored shared row inside a write",
                  [&] {
                      return database.queue()->write([](SQLite::Database& db) {
                          return SnippetStore::fetchStoredSharedSnippet(db, QStringLiteral("shared-1"));
                      });
                  }),
    };
    // Every read first, so that every connection has compiled its statements against the schema of before.
    std::vector<std::function<bool()>> again;
    for (const ReadCase& c : cases)
        again.push_back(c.readTwice());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        changeSchema();
        EXPECT_TRUE(again[i]());
    }
    // The reads read something: an empty answer would compare equal too.
    ASSERT_EQ(store.fetchAllSnippets().size(), 12u);
    ASSERT_EQ(store.fetchSnippet(uuid(4))->title, QStringLiteral("Title 4"));
    ASSERT_EQ(cache.fetchAllSnippets().size(), 3u);
}

// The writes that read stored rows first, in a commit whose schema changed since the last one.
TEST_F(RowSchemaChangeTest, SavesThatReadTheStoredRowFirstStillSeeItAfterTheSchemaChanged) {
    store.fetchAllSnippets();
    changeSchema();
    Snippet renamed = snippet(2, uuid(900));
    renamed.title = QStringLiteral("Renamed");
    const ImportCommitResult imported = store.commitImport({}, {renamed});
    EXPECT_EQ(imported.savedSnippetCount, 1);
    changeSchema();
    const SnippetActivationResult enabled = store.setSnippetEnabled(uuid(3), true, 0);
    EXPECT_FALSE(enabled.denial);
    ASSERT_TRUE(enabled.snippet);
    EXPECT_TRUE(enabled.snippet->isEnabled);
    changeSchema();
    const SharedSnippetActivationResult disabled = store.setSharedSnippetEnabled(QStringLiteral("shared-3"), false);
    ASSERT_TRUE(disabled.snippet);
    EXPECT_FALSE(disabled.snippet->isEnabled);

    const std::optional<Snippet> stored = store.fetchSnippet(uuid(2));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->title, QStringLiteral("Renamed"));
    // The update kept one earlier version: the stored row it was made from was read whole.
    EXPECT_EQ(database.queue()->read([](SQLite::Database& db) {
        SQLite::Statement q(db, "SELECT title FROM snippetVersions");
        return q.executeStep() ? q.getColumn(0).getString() : std::string();
    }),
              "Title 2");
    EXPECT_TRUE(store.fetchSnippet(uuid(3))->isEnabled);
}

// A statement recompiled after its table was made anew may have its columns in another order: the row reads
// each value by its name in the statement as it now stands.
TEST(RowAfterRecompilation, LooksTheColumnsUpAgainWhenTheirOrderChanged) {
    TestDatabase database;
    database.exec("CREATE TABLE pairs (first TEXT, second TEXT)");
    database.exec("INSERT INTO pairs VALUES ('one', 'two')");
    SQLite::Database reader(database.path().toStdString(), SQLite::OPEN_READONLY, 5000);
    SQLite::Statement query(reader, "SELECT * FROM pairs");
    const Row row(query);
    ASSERT_TRUE(query.executeStep());
    EXPECT_EQ(row.text("first"), QStringLiteral("one"));
    query.reset();

    database.exec("DROP TABLE pairs");
    database.exec("CREATE TABLE pairs (second TEXT, first TEXT)");
    database.exec("INSERT INTO pairs VALUES ('deux', 'un')");
    ASSERT_TRUE(query.executeStep());
    EXPECT_EQ(row.text("first"), QStringLiteral("un"));
    EXPECT_EQ(row.text("second"), QStringLiteral("deux"));
}

} // namespace
