#include "expansion/ExpansionCoordinatorFixture.h"

#include "expansion/SnippetIndexSource.h"
#include "library/SharedSnippetCache.h"
#include "library/SnippetStore.h"
#include "support/LogCapture.h"
#include "support/StorageForms.h"
#include "support/TestDatabase.h"

#include <gmock/gmock.h>

#include <thread>

using namespace quillmark;
using ::testing::UnorderedElementsAre;

namespace {

// Over a real library database.

class ReloadFromDatabaseTest : public ::testing::Test, public CoordinatorFakes {
protected:
    ReloadFromDatabaseTest() { coordinator = ExpansionCoordinator::create(dependencies(store, cache)); }

    QUuid addLocal(const QString& abbreviation, const QString& content, bool caseSensitive = true,
                   bool enabled = true) {
        clock->advance(1); // each later snippet is more recently updated
        Snippet s;
        s.id = QUuid::createUuid();
        s.title = QStringLiteral("Local ") + abbreviation;
        s.abbreviation = abbreviation;
        s.content = content;
        s.caseSensitive = caseSensitive;
        s.isEnabled = enabled;
        s.createdAt = clock->now();
        store->createSnippet(s);
        return s.id;
    }

    void addShared(const QString& id, const QString& abbreviation, const QString& content,
                   const QString& contentType = QStringLiteral("plainText")) {
        clock->advance(1);
        CachedSharedSnippet row;
        row.id = id;
        row.groupId = QStringLiteral("team");
        row.title = QStringLiteral("Shared ") + abbreviation;
        row.abbreviation = abbreviation;
        row.contentType = contentType;
        row.content = content;
        row.updatedAt = clock->now();
        db.queue()->write([&](SQLite::Database& d) { SharedSnippetCache::upsertCachedSnippet(d, row); });
    }

    std::optional<TrieMatchResult> match(const QString& typed) { return coordinator->trieMatcher()->match(typed); }

    TestDatabase db;
    std::shared_ptr<SharedSnippetCache> cache = std::make_shared<SharedSnippetCache>(db.queue());
    std::shared_ptr<SnippetStore> store = std::make_shared<SnippetStore>(db.queue(), clock, *cache);
    std::shared_ptr<ExpansionCoordinator> coordinator;
};

TEST_F(ReloadFromDatabaseTest, DuplicatesLocalOverSharedAndTheSharedFilter) {
    const QUuid older = addLocal(QStringLiteral(";dup"), QStringLiteral("older"));
    const QUuid newer = addLocal(QStringLiteral(";dup"), QStringLiteral("newer"));
    const QUuid anyCase = addLocal(QStringLiteral("Hey"), QStringLiteral("hello"), /*caseSensitive=*/false);
    addLocal(QStringLiteral("off"), QStringLiteral("disabled"), true, /*enabled=*/false);
    const QString sameAbbreviation = QUuid::createUuid().toString(QUuid::WithoutBraces);
    addShared(sameAbbreviation, QStringLiteral(";dup"), QStringLiteral("shared dup"));
    const QString plain = QUuid::createUuid().toString(QUuid::WithoutBraces);
    addShared(plain, QStringLiteral(";sh"), QStringLiteral("shared text"));
    addShared(QUuid::createUuid().toString(), QStringLiteral(";rt"), QStringLiteral("rich"),
              QStringLiteral("richText"));
    addShared(QUuid::createUuid().toString(), QStringLiteral(";keys"), QStringLiteral("press %KEY:tab%"));
    addShared(QStringLiteral("not-a-uuid"), QStringLiteral(";odd"), QStringLiteral("odd one"));

    ASSERT_TRUE(coordinator->reloadSnippetsNow());

    // The trie: the most recently updated local snippet of a duplicate, local over shared.
    EXPECT_EQ(match(QStringLiteral("x;dup")), (TrieMatchResult{newer, QStringLiteral(";dup"), false}));
    EXPECT_EQ(match(QStringLiteral("HEY")), (TrieMatchResult{anyCase, QStringLiteral("hey"), false}));
    EXPECT_EQ(match(QStringLiteral(";sh")), (TrieMatchResult{QUuid::fromString(plain), QStringLiteral(";sh"), true}));
    for (const char* typed : {";rt", ";keys", ";odd", "off"})
        EXPECT_FALSE(match(QString::fromLatin1(typed))) << typed;

    // The nested contents: the least recently updated local snippet of a duplicate, local over shared.
    const auto nested = coordinator->nestedSnippetContents();
    EXPECT_EQ(nested.value(QStringLiteral(";dup")), (NestedSnippetContent{QStringLiteral("older"), false}));
    EXPECT_EQ(nested.value(QStringLiteral("Hey")), (NestedSnippetContent{QStringLiteral("hello"), false}));
    EXPECT_EQ(nested.value(QStringLiteral("hey")), (NestedSnippetContent{QStringLiteral("hello"), false}));
    EXPECT_EQ(nested.value(QStringLiteral(";sh")), (NestedSnippetContent{QStringLiteral("shared text"), true}));
    EXPECT_EQ(nested.value(QStringLiteral(";odd")), (NestedSnippetContent{QStringLiteral("odd one"), true}));
    EXPECT_FALSE(nested.value(QStringLiteral(";rt")));
    EXPECT_FALSE(nested.value(QStringLiteral(";keys")));
    EXPECT_FALSE(nested.value(QStringLiteral("off")));

    // The ids: every local one and every shared one that is a UUID.
    EXPECT_THAT(
        coordinator->loadedSnippetIDs().values(),
        UnorderedElementsAre(older, newer, anyCase, QUuid::fromString(sameAbbreviation), QUuid::fromString(plain)));

    // Suggestions: local first, then shared, each newest first, the odd id included.
    QStringList suggested;
    for (const Suggestion& s : coordinator->suggestionEngine()->abbreviations())
        suggested.append(s.abbreviation);
    EXPECT_EQ(suggested, (QStringList{QStringLiteral("Hey"), QStringLiteral(";dup"), QStringLiteral(";dup"),
                                      QStringLiteral(";odd"), QStringLiteral(";sh"), QStringLiteral(";dup")}));
}

TEST_F(ReloadFromDatabaseTest, EmptyLibraryLoadsNothing) {
    ASSERT_TRUE(coordinator->reloadSnippetsNow());
    EXPECT_TRUE(coordinator->nestedSnippetContents().local.isEmpty());
    EXPECT_TRUE(coordinator->nestedSnippetContents().shared.isEmpty());
    EXPECT_TRUE(coordinator->loadedSnippetIDs().isEmpty());
    EXPECT_TRUE(coordinator->suggestionEngine()->abbreviations().isEmpty());
    EXPECT_FALSE(match(QStringLiteral("anything")));
}

TEST_F(ReloadFromDatabaseTest, AsynchronousReloadAppliesOffTheCallingThread) {
    const QUuid id = addLocal(QStringLiteral(";a"), QStringLiteral("A"));
    QFuture<void> done = coordinator->reloadSnippets();
    done.waitForFinished();
    EXPECT_TRUE(coordinator->loadedSnippetIDs().contains(id));
}

// Each read hands out again the strings of the texts the read before it read, once they are put together after
// that read: unchanged texts are shared, a changed one is read anew and shared by the read after.
TEST_F(ReloadFromDatabaseTest, EachReadSharesTheUnchangedTextsOfTheReadBeforeIt) {
    const QUuid kept = addLocal(QStringLiteral(";kept"), QStringLiteral("kept"));
    const QUuid edited = addLocal(QStringLiteral(";edited"), QStringLiteral("before"));
    addShared(QStringLiteral("team-1"), QStringLiteral(";team"), QStringLiteral("shared"));
    StoreSnippetIndexSource source(store, cache);
    const auto contentOf = [](const std::vector<SnippetIndexRow>& rows, const QUuid& id) {
        for (const SnippetIndexRow& row : rows)
            if (row.uuid == id)
                return row.content;
        ADD_FAILURE() << "no row " << id.toString().toStdString();
        return QString();
    };
    const std::vector<SnippetIndexRow> first = source.enabledLocalSnippets();
    const std::vector<SnippetIndexRow> firstShared = source.activeSharedSnippets();
    db.queue()->write([&](SQLite::Database& d) {
        d.exec("UPDATE snippets SET content = 'after' WHERE id = '" + storage::uuidText(edited).toStdString() + "'");
    });
    const std::vector<SnippetIndexRow> second = source.enabledLocalSnippets();
    const std::vector<SnippetIndexRow> secondShared = source.activeSharedSnippets();
    EXPECT_TRUE(contentOf(second, kept).isSharedWith(contentOf(first, kept)));
    EXPECT_EQ(contentOf(second, edited), QStringLiteral("after"));
    ASSERT_EQ(secondShared.size(), 1u);
    EXPECT_TRUE(secondShared.front().content.isSharedWith(firstShared.front().content));

    const std::vector<SnippetIndexRow> third = source.enabledLocalSnippets();
    EXPECT_TRUE(contentOf(third, edited).isSharedWith(contentOf(second, edited)));
    EXPECT_TRUE(contentOf(third, kept).isSharedWith(contentOf(first, kept)));
}

// Over a scripted library.

using ReloadTest = CoordinatorFixture;

TEST_F(ReloadTest, FailedReadKeepsEverythingInPlace) {
    const QUuid id = QUuid::createUuid();
    load({localRow(id, QStringLiteral(";a"), QStringLiteral("A"))});
    source->setRows({});
    for (auto [local, shared] : {std::pair{true, false}, std::pair{false, true}}) {
        source->setFailures(local, shared);
        EXPECT_FALSE(coordinator->reloadSnippetsNow());
        EXPECT_TRUE(coordinator->loadedSnippetIDs().contains(id));
        EXPECT_TRUE(coordinator->trieMatcher()->match(QStringLiteral(";a")));
        EXPECT_TRUE(coordinator->nestedSnippetContents().value(QStringLiteral(";a")));
        EXPECT_EQ(coordinator->suggestionEngine()->abbreviations().size(), 1);
    }
}

// A reload that fails leaves the snippets in force and says so, once; what the database said stays private.
TEST_F(ReloadTest, FailedReloadLeavesOneLogLine) {
    load({localRow(QUuid::createUuid(), QStringLiteral(";a"), QStringLiteral("A"))});
    source->setFailures(true, false);
    test::LogCapture log("app.quillmark.ExpansionCoordinator");
    EXPECT_FALSE(coordinator->reloadSnippetsNow());
    const std::vector<test::LogCapture::Line> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].type, QtWarningMsg);
    EXPECT_EQ(lines[0].message,
              QStringLiteral("Snippet reload failed, the snippets loaded before stay in force: <private>"));
}

// The library window posts a change after every edit, so reloads overlap; one that read the older library and
// finishes last must not bring it back.
TEST_F(ReloadTest, OlderReloadFinishingLastLeavesTheNewerInForce) {
    const QUuid before = QUuid::createUuid();
    const QUuid after = QUuid::createUuid();
    source->setRows({localRow(before, QStringLiteral(";old"), QStringLiteral("old"))});
    source->holdNextRead();
    bool olderApplied = true;
    std::thread older([&] { olderApplied = coordinator->reloadSnippetsNow(); });
    source->waitForReads(1);

    source->setRows({localRow(after, QStringLiteral(";new"), QStringLiteral("new"))});
    EXPECT_TRUE(coordinator->reloadSnippetsNow());
    source->release();
    older.join();

    EXPECT_FALSE(olderApplied);
    EXPECT_EQ(coordinator->loadedSnippetIDs(), UuidSet{after});
    EXPECT_TRUE(coordinator->trieMatcher()->match(QStringLiteral(";new")));
    EXPECT_FALSE(coordinator->trieMatcher()->match(QStringLiteral(";old")));
    EXPECT_EQ(coordinator->nestedSnippetContents().local.keys(), QList<QString>{QStringLiteral(";new")});
    EXPECT_TRUE(coordinator->nestedSnippetContents().shared.isEmpty());
    EXPECT_EQ(coordinator->suggestionEngine()->abbreviations().front().abbreviation, QStringLiteral(";new"));
}

// Requests made while a reload reads join it when the library is known to be as it was when those reads
// began; otherwise they share one more reload, which reads the library as it then is, and none of them is done
// before the reload that saw its library has been applied.
TEST_F(ReloadTest, RequestsDuringAReloadJoinItOrShareTheNextOne) {
    struct Case {
        const char* name;
        std::optional<quint64> versionBefore;
        std::optional<quint64> versionAfter;
        bool libraryChanges;
        int reads;
    };
    const Case cases[] = {
        {"unchanged", 4, 4, false, 1},
        {"changed", 6, 7, true, 2},
        {"cannot tell", std::nullopt, std::nullopt, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid first = QUuid::createUuid();
        const QUuid second = QUuid::createUuid();
        source->setRows({localRow(first, QStringLiteral(";a"), QStringLiteral("A"))});
        source->setLibraryVersion(c.versionBefore);
        const int readsBefore = source->readsStarted();
        source->holdNextRead();
        QFuture<void> inFlight = coordinator->reloadSnippets();
        source->waitForReads(readsBefore + 1);

        if (c.libraryChanges)
            source->setRows({localRow(second, QStringLiteral(";b"), QStringLiteral("B"))});
        source->setLibraryVersion(c.versionAfter);
        QFuture<void> later = coordinator->reloadSnippets();
        QFuture<void> latest = coordinator->reloadSnippets();
        source->release();

        later.waitForFinished();
        EXPECT_TRUE(coordinator->loadedSnippetIDs().contains(c.libraryChanges ? second : first));
        latest.waitForFinished();
        inFlight.waitForFinished();
        EXPECT_EQ(source->readsStarted() - readsBefore, c.reads);
        EXPECT_EQ(coordinator->loadedSnippetIDs().size(), 1);
    }
}

// A request made when nothing was committed since the reads of the reload in force began is done at once.
TEST_F(ReloadTest, RequestForTheLibraryInForceIsDoneAtOnce) {
    const QUuid id = QUuid::createUuid();
    source->setLibraryVersion(3);
    load({localRow(id, QStringLiteral(";a"), QStringLiteral("A"))});
    const int reads = source->readsStarted();
    EXPECT_TRUE(coordinator->reloadSnippets().isFinished());
    EXPECT_EQ(source->readsStarted(), reads);

    const QUuid added = QUuid::createUuid();
    source->setRows({localRow(added, QStringLiteral(";b"), QStringLiteral("B"))});
    source->setLibraryVersion(4);
    coordinator->reloadSnippets().waitForFinished();
    EXPECT_EQ(source->readsStarted(), reads + 1);
    EXPECT_TRUE(coordinator->loadedSnippetIDs().contains(added));
}

// Keys, input events from the capture thread, reloads and a running expansion's checks all at once. Run under
// ThreadSanitizer this shows the shared state is only touched under its locks; the counts show no raise of
// the revision is lost and the index in force is always one reload's.
TEST_F(ReloadTest, InputReloadsAndAttemptChecksRaceSafely) {
    constexpr int versions = 12;
    std::vector<std::vector<SnippetIndexRow>> libraries;
    std::vector<QUuid> ids;
    for (int v = 0; v < versions; ++v) {
        ids.push_back(QUuid::createUuid());
        libraries.push_back({localRow(ids.back(), QStringLiteral("ab%1").arg(v), QStringLiteral("v%1").arg(v))});
    }
    load(libraries[0]);

    std::atomic<bool> done{false};
    constexpr int captureEvents = 3000;
    std::thread capture([&] {
        for (int i = 0; i < captureEvents; ++i)
            coordinator->noteInputEvent();
    });
    std::thread reloader([&] {
        for (int v = 1; v < versions; ++v) {
            source->setRows(libraries[size_t(v)]);
            coordinator->reloadSnippetsNow();
        }
    });
    std::thread run([&] {
        while (!done.load()) {
            const auto attempt = coordinator->beginAttempt(0, /*force=*/true);
            if (attempt) {
                Snippet snippet;
                snippet.id = ids[0];
                coordinator->revalidateAttempt(*attempt, snippet);
                coordinator->nestedSnippetContents();
                coordinator->setLastExpandedSnippetId(snippet.id);
                coordinator->finishAttempt(*attempt);
            }
        }
    });
    int mainEvents = 0;
    for (int i = 0; i < 400; ++i) {
        type(QStringLiteral("a"));
        ++mainEvents;
        coordinator->handleBackspace();
    }
    capture.join();
    reloader.join();
    done = true;
    run.join();

    EXPECT_EQ(coordinator->inputRevision(), quint64(captureEvents + mainEvents));
    // Whichever reload applied last, its four structures belong together.
    const UuidSet loaded = coordinator->loadedSnippetIDs();
    ASSERT_EQ(loaded.size(), 1);
    const auto version = size_t(std::find(ids.begin(), ids.end(), *loaded.begin()) - ids.begin());
    EXPECT_EQ(version, size_t(versions - 1)) << "the reloads ran one after another, the last is the newest";
    ASSERT_LT(version, size_t(versions));
    const QString abbreviation = QStringLiteral("ab%1").arg(version);
    EXPECT_EQ(coordinator->trieMatcher()->match(abbreviation)->snippetId, ids[version]);
    EXPECT_EQ(coordinator->nestedSnippetContents().local.keys(), QList<QString>{abbreviation});
    EXPECT_TRUE(coordinator->nestedSnippetContents().shared.isEmpty());
    EXPECT_EQ(coordinator->suggestionEngine()->abbreviations().front().abbreviation, abbreviation);
}

} // namespace
