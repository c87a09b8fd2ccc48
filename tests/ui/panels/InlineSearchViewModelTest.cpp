#include "ui/panels/InlineSearchViewModel.h"
#include "library/SharedSnippetCache.h"
#include "library/SnippetStore.h"
#include "support/Clock.h"
#include "support/TestDatabase.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSemaphore>
#include <QTimeZone>

#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace quillmark {
namespace {

Snippet local(const QString& title, const QString& abbreviation = {}, const QString& content = {}) {
    Snippet s;
    s.id = QUuid::createUuid();
    s.title = title;
    s.abbreviation = abbreviation;
    s.content = content;
    s.updatedAt = QDateTime::fromSecsSinceEpoch(1000, Qt::UTC); // long ago
    s.createdAt = s.updatedAt;
    return s;
}

CachedSharedSnippet shared(const QString& id, const QString& title, std::optional<QDateTime> updatedAt,
                           const QString& content = {}) {
    CachedSharedSnippet s;
    s.id = id;
    s.title = title;
    s.abbreviation = "x" + title;
    s.content = content;
    s.updatedAt = updatedAt;
    return s;
}

QStringList titles(const QList<Snippet>& snippets) {
    QStringList out;
    for (const Snippet& s : snippets)
        out << s.title;
    return out;
}

const QDateTime today = QDateTime::currentDateTimeUtc();

TEST(InlineSearchMatchesTest, LocalFirstThenSharedByDateThenLowerCasedId) {
    const auto found =
        inlineSearchMatches("note", {local("Old note")},
                            {shared("b-id", "Note undated", std::nullopt), shared("B-ID2", "Note two", today),
                             shared("A-ID", "Note one", today), shared("c", "Note newest", today.addSecs(60))});
    EXPECT_EQ(titles(found), QStringList({"Old note", "Note newest", "Note one", "Note two", "Note undated"}));
}

TEST(InlineSearchMatchesTest, WhichFieldsAndCasesMatch) {
    const struct {
        const char* name;
        QString query;
        bool matches;
    } cases[] = {
        {"title, query in capitals", "GREET", true},
        {"abbreviation", "gr;", true},
        {"content only", "regards", true},
        {"content in capitals, query in small letters", "mixed", true},
        {"spaces are searched as typed", "  ", true},
        {"composed query, decomposed content", QString::fromUtf8("caf\u00e9"), true},
        {"nowhere", "absent", false},
    };
    const Snippet s = local("Greeting", "gr;", QString::fromUtf8("Best  regards MIXED cafe\u0301"));
    for (const auto& c : cases)
        EXPECT_EQ(inlineSearchMatches(c.query, {s}, {}).size(), c.matches ? 1 : 0) << c.name;
}

TEST(InlineSearchMatchesTest, SharedSnippetsThatMayNotExpandAreNeverListed) {
    auto rich = shared("1", "Rich hit", today);
    rich.contentType = "richText";
    auto clip = shared("2", "Clip hit", today, "paste %CLIPBOARD here");
    auto key = shared("3", "Key hit", today, "%key:tab");
    const auto found = inlineSearchMatches("hit", {local("Local hit", "", "uses %clipboard")},
                                           {rich, clip, key, shared("4", "Plain hit", today)});
    EXPECT_EQ(titles(found), QStringList({"Local hit", "Plain hit"}));
}

// Sources over scripted lists; a read can be held until the test lets it go.
struct ScriptedSources {
    std::vector<Snippet> local;
    std::vector<CachedSharedSnippet> shared;
    bool failShared = false;
    std::atomic<int> reads{0};
    QByteArray version; // empty: no version, every search reads
    int holdRead = -1;  // the read with this number waits for `gate`
    QSemaphore gate;

    InlineSearchSources sources() {
        InlineSearchSources s;
        s.enabledSnippets = [this] {
            if (reads++ == holdRead)
                gate.acquire();
            return local;
        };
        s.activeSharedSnippets = [this] {
            if (failShared)
                throw std::runtime_error("disk I/O error");
            return shared;
        };
        s.libraryVersion = [this] { return version; };
        return s;
    }
};

class InlineSearchViewModelTest : public ::testing::Test {
protected:
    InlineSearchViewModelTest() { data.local = {local("Alpha", "al"), local("Alphabet", "ab"), local("Beta", "be")}; }
    void searchFor(const QString& query) {
        const int before = finished;
        model.setQuery(query);
        model.search();
        ASSERT_TRUE(test::waitUntil([&] { return finished > before; }));
    }
    ScriptedSources data;
    InlineSearchViewModel model{data.sources()};
    int finished = 0;
    QMetaObject::Connection counter =
        QObject::connect(&model, &InlineSearchViewModel::searchFinished, [this] { ++finished; });
};

TEST_F(InlineSearchViewModelTest, SelectionMovesWithinTheListWithoutWrapping) {
    EXPECT_FALSE(model.selectedSnippet());
    model.moveSelectionDown();
    model.moveSelectionUp();
    EXPECT_EQ(model.selectedIndex(), 0); // empty list: nothing moves

    searchFor("alp");
    ASSERT_EQ(titles(model.results()), QStringList({"Alpha", "Alphabet"}));
    model.moveSelectionUp();
    EXPECT_EQ(model.selectedIndex(), 0);
    model.moveSelectionDown();
    model.moveSelectionDown();
    EXPECT_EQ(model.selectedIndex(), 1);
    EXPECT_EQ(model.selectedSnippet()->title, "Alphabet");

    searchFor("beta"); // every successful search highlights the first row
    EXPECT_EQ(model.selectedIndex(), 0);
    model.moveSelectionDown();
    EXPECT_EQ(model.selectedIndex(), 0);
}

TEST_F(InlineSearchViewModelTest, EmptyQueryEmptiesTheListWithoutReading) {
    searchFor("a");
    const int reads = data.reads;
    EXPECT_EQ(model.results().size(), 3);
    model.moveSelectionDown();
    searchFor("");
    EXPECT_TRUE(model.results().isEmpty());
    EXPECT_EQ(model.selectedIndex(), 0);
    EXPECT_EQ(data.reads, reads);
}

TEST_F(InlineSearchViewModelTest, FailedReadEmptiesTheListAndKeepsTheSelection) {
    searchFor("alp");
    model.moveSelectionDown();
    data.failShared = true;
    searchFor("alpha");
    EXPECT_TRUE(model.results().isEmpty());
    EXPECT_EQ(model.selectedIndex(), 1);
    EXPECT_FALSE(model.selectedSnippet()); // bounds checked
}

TEST_F(InlineSearchViewModelTest, SlowSearchNeverPublishesForAQueryTheUserLeft) {
    data.holdRead = 0;
    model.setQuery("a");
    model.search(); // held
    ASSERT_TRUE(test::waitUntil([&] { return data.reads == 1; }));
    model.setQuery("");
    model.search(); // the field was emptied
    EXPECT_TRUE(model.results().isEmpty());
    data.gate.release();
    ASSERT_TRUE(test::waitUntil([&] { return finished == 2; }));
    EXPECT_TRUE(model.results().isEmpty());
    EXPECT_FALSE(model.selectedSnippet()); // Return would insert nothing
}

TEST_F(InlineSearchViewModelTest, KeysTypedDuringASlowSearchRunOneSearchForTheLastQuery) {
    data.holdRead = 0;
    model.setQuery("b");
    model.search(); // held
    ASSERT_TRUE(test::waitUntil([&] { return data.reads == 1; }));
    for (const char* typed : {"al", "alp", "alph"}) {
        model.setQuery(QString::fromLatin1(typed));
        model.search();
    }
    EXPECT_EQ(model.searchesInFlight(), 2); // the held one and the last one
    EXPECT_EQ(finished, 2);                 // "al" and "alp" ended without reading or publishing
    EXPECT_TRUE(model.results().isEmpty());
    data.gate.release();
    ASSERT_TRUE(test::waitUntil([&] { return finished == 4; }));
    EXPECT_EQ(data.reads, 2); // the held read, then the one for "alph"
    EXPECT_EQ(titles(model.results()), QStringList({"Alpha", "Alphabet"}));
    EXPECT_EQ(model.searchesInFlight(), 0);
}

TEST_F(InlineSearchViewModelTest, LibraryIsReadAgainOnlyWhenItsVersionMoved) {
    data.version = "1";
    model.prefetch(); // as the panel opens: read ahead, publish nothing
    ASSERT_TRUE(test::waitUntil([&] { return model.searchesInFlight() == 0; }));
    EXPECT_EQ(data.reads, 1);
    EXPECT_TRUE(model.results().isEmpty());
    searchFor("alp");
    searchFor("alph");
    EXPECT_EQ(data.reads, 1);
    EXPECT_EQ(titles(model.results()), QStringList({"Alpha", "Alphabet"}));
    data.local = {local("Alphorn")};
    data.version = "2";
    searchFor("alpho");
    EXPECT_EQ(data.reads, 2);
    EXPECT_EQ(titles(model.results()), QStringList({"Alphorn"}));
}

TEST(InlineSearchLibraryTest, DisabledAndDeletedSnippetsAreNeverListed) {
    TestDatabase database;
    auto clock = std::make_shared<SystemClock>();
    auto store = std::make_shared<SnippetStore>(database.queue(), clock);
    auto cache = std::make_shared<SharedSnippetCache>(database.queue());
    Snippet live = local("Memo live");
    Snippet disabled = local("Memo disabled");
    disabled.isEnabled = false;
    Snippet deleted = local("Memo deleted");
    deleted.isDeleted = true;
    for (const Snippet& s : {live, disabled, deleted})
        store->createSnippet(s);
    auto sharedOff = shared("s1", "Memo shared off", today);
    sharedOff.isEnabled = false;
    auto sharedGone = shared("s2", "Memo shared gone", today);
    sharedGone.isDeleted = true;
    auto sharedOn = shared("s3", "Memo shared", today);
    database.queue()->write([&](SQLite::Database& db) {
        for (const auto& row : {sharedOff, sharedGone, sharedOn})
            SharedSnippetCache::upsertCachedSnippet(db, row);
    });

    InlineSearchViewModel model(InlineSearchSources::fromLibrary(store, cache));
    bool done = false;
    QObject::connect(&model, &InlineSearchViewModel::searchFinished, [&] { done = true; });
    model.setQuery("MEMO");
    model.search();
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    EXPECT_EQ(titles(model.results()), QStringList({"Memo live", "Memo shared"}));

    // A write through any store over the same database is seen by the next search.
    SnippetStore other(database.queue(), clock);
    Snippet added = local("Memo added");
    other.createSnippet(added);
    done = false;
    model.setQuery("memo");
    model.search();
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    EXPECT_EQ(titles(model.results()), QStringList({"Memo added", "Memo live", "Memo shared"}));
}

} // namespace
} // namespace quillmark
