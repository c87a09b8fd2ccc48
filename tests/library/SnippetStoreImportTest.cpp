#include "SnippetStoreFixture.h"

#include "library/formats/LibraryJSON.h"

using namespace quillmark;

class SnippetStoreImport : public SnippetStoreFixture {
protected:
    static SnippetGroup group(const QUuid& id, const QString& name, qint64 sortOrder = 0) {
        SnippetGroup g;
        g.id = id;
        g.name = name;
        g.sortOrder = sortOrder;
        return g;
    }
};

TEST_F(SnippetStoreImport, LastOccurrenceOfAnIdWinsAndCountsOnce) {
    Snippet first = snippet(uuid(1), "first");
    Snippet other = snippet(uuid(2), "other");
    Snippet last = snippet(uuid(1), "last");
    SnippetGroup groupFirst = group(uuid(10), QStringLiteral("first name"), 1);
    SnippetGroup groupLast = group(uuid(10), QStringLiteral("last name"), 7);
    groupLast.icon = QStringLiteral("star");
    groupLast.isEnabled = false;

    const ImportCommitResult result =
        store.commitImport({groupFirst, group(uuid(11), QStringLiteral("B")), groupLast}, {first, other, last});

    // Saving order is the order of the last occurrences: "other" now stands before the kept uuid(1).
    EXPECT_EQ(result.savedSnippetIDs, (std::vector<QUuid>{uuid(2), uuid(1)}));
    EXPECT_EQ(result.savedSnippetCount, 2);
    EXPECT_EQ(result.savedGroupCount, 2);
    EXPECT_EQ(stored(uuid(1)).abbreviation, QStringLiteral("last"));
    const auto groups = store.fetchGroups();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[1], groupLast);
    EXPECT_EQ(versionCount(uuid(1)), 0); // the duplicate was dropped before saving, not saved twice
}

TEST_F(SnippetStoreImport, ScriptsAreStoredDisabledAndOtherSnippetsKeepTheirSwitch) {
    struct Case {
        const char* name;
        ContentType type;
        bool arrivesEnabled;
        bool arrivesDeleted;
        bool expectEnabled;
    };
    const Case cases[] = {
        {"script arriving enabled", ContentType::script, true, false, false},
        {"script arriving disabled", ContentType::script, false, false, false},
        {"plain text arriving disabled", ContentType::plainText, false, false, false},
        {"plain text arriving enabled", ContentType::plainText, true, false, true},
        {"rich text arriving enabled", ContentType::richText, true, false, true},
        {"enabled but marked deleted", ContentType::plainText, true, true, true},
    };
    std::vector<Snippet> input;
    int n = 0;
    for (const Case& c : cases) {
        Snippet s = snippet(uuid(++n), c.name, c.arrivesEnabled);
        s.contentType = c.type;
        s.isDeleted = c.arrivesDeleted;
        input.push_back(s);
    }
    const ImportCommitResult result = store.commitImport({}, input);

    n = 0;
    for (const Case& c : cases)
        EXPECT_EQ(stored(uuid(++n)).isEnabled, c.expectEnabled) << c.name;
    // Only live, enabled rows count as enabled: the deleted one counts as disabled although its switch is on.
    EXPECT_EQ(result.enabledSnippetCount, 2);
    EXPECT_EQ(result.disabledSnippetCount, 4);
}

TEST_F(SnippetStoreImport, ADanglingGroupIdRollsBackTheWholeImport) {
    Snippet existing = snippet(uuid(1), "existing");
    store.createSnippet(existing);
    const QString before = fingerprint();

    Snippet replacing = existing;
    replacing.content = QStringLiteral("imported");
    Snippet inImportedGroup = snippet(uuid(2), "grouped");
    inImportedGroup.groupId = uuid(10);
    Snippet dangling = snippet(uuid(3), "dangling");
    dangling.groupId = uuid(99); // neither stored nor imported
    EXPECT_THROW(store.commitImport({group(uuid(10), QStringLiteral("G"))}, {replacing, inImportedGroup, dangling}),
                 DatabaseError);
    EXPECT_EQ(fingerprint(), before); // no group, snippet, version or revision of the import remains

    // Without the dangling snippet the same import goes through, groups before snippets.
    const ImportCommitResult result =
        store.commitImport({group(uuid(10), QStringLiteral("G"))}, {replacing, inImportedGroup});
    EXPECT_EQ(result.savedSnippetCount, 2);
    EXPECT_EQ(stored(uuid(2)).groupId, uuid(10));
}

TEST_F(SnippetStoreImport, ImportingTwiceReplacesTheSameRowsKeepingVersions) {
    Snippet unchanged = snippet(uuid(1), "same");
    unchanged.usageCount = 3;
    Snippet changing = snippet(uuid(2), "change");
    store.commitImport({}, {unchanged, changing});
    EXPECT_EQ(versionCount(uuid(1)), 0);

    store.incrementUsageCount(uuid(1)); // a use after the first import is replaced by the document's count
    changing.content = QStringLiteral("new text");
    clock->advance(60);
    const ImportCommitResult second = store.commitImport({}, {unchanged, changing});

    EXPECT_EQ(second.savedSnippetCount, 2);
    EXPECT_EQ(versionCount(uuid(1)), 1);
    EXPECT_EQ(versionCount(uuid(2)), 1);
    EXPECT_EQ(revision(uuid(1)), 0);
    EXPECT_EQ(revision(uuid(2)), 1);
    EXPECT_EQ(stored(uuid(1)).usageCount, 3);
    for (const QUuid& id : {uuid(1), uuid(2)})
        EXPECT_EQ(stored(id).updatedAt, storage::truncatedToMilliseconds(clock->now())); // the commit's time
}

TEST_F(SnippetStoreImport, AnImportRevivesASoftDeletedRowWithoutAVersion) {
    store.createSnippet(snippet(uuid(1), "old"));
    store.deleteSnippet(uuid(1)); // revision 1
    Snippet imported = snippet(uuid(1), "old");
    imported.usageCount = 12;
    imported.createdAt = at(-5000);

    const ImportCommitResult result = store.commitImport({}, {imported});
    EXPECT_EQ(result.enabledSnippetCount, 1);
    EXPECT_EQ(versionCount(uuid(1)), 0);
    EXPECT_EQ(revision(uuid(1)), 2);
    imported.updatedAt = storage::truncatedToMilliseconds(clock->now());
    EXPECT_EQ(stored(uuid(1)), imported);
    EXPECT_TRUE(store.fetchSnippet(uuid(1)));
}

TEST_F(SnippetStoreImport, ReplacedSnippetsAreTrimmedToTheirNewestVersions) {
    // Snippet 1 already has 20 versions, snippet 2 has 30 (left by an outside change), snippet 3 has 30 but
    // is not part of the import.
    for (int i = 1; i <= 3; ++i)
        store.createSnippet(snippet(uuid(i), QStringLiteral("s%1").arg(i)));
    database.queue()->write([&](SQLite::Database& db) {
        for (const auto& [id, count] : {std::pair{uuid(1), 20}, std::pair{uuid(2), 30}, std::pair{uuid(3), 30}}) {
            for (int i = 0; i < count; ++i) {
                SQLite::Statement q(db, "INSERT INTO snippetVersions (id, snippetId, title, createdAt) "
                                        "VALUES (?, ?, ?, ?)");
                q.bind(1, storage::uuidText(QUuid::createUuid()).toStdString());
                q.bind(2, storage::uuidText(id).toStdString());
                q.bind(3, QStringLiteral("old %1").arg(i, 2, 10, QChar('0')).toStdString());
                q.bind(4, storage::timeText(at(-1000 + i)).toStdString());
                q.exec();
            }
        }
    });
    clock->advance(10);
    store.commitImport({}, {snippet(uuid(1), "s1"), snippet(uuid(2), "s2")});

    QStringList newest19;
    for (int i = 11; i < 30; ++i)
        newest19 << QStringLiteral("old %1").arg(i, 2, 10, QChar('0'));
    EXPECT_EQ(versionTitles(uuid(2)), newest19 + QStringList{QStringLiteral("Title s2")});
    EXPECT_EQ(versionCount(uuid(1)), 20);
    EXPECT_EQ(versionTitles(uuid(1)).constLast(), QStringLiteral("Title s1"));
    EXPECT_EQ(versionCount(uuid(3)), 30);
}

class SnippetStoreGroups : public SnippetStoreImport {};

TEST_F(SnippetStoreGroups, SaveInsertsThenReplacesAllFourColumns) {
    SnippetGroup g = group(uuid(1), QStringLiteral("Work"), 3);
    g.icon = QStringLiteral("folder");
    store.saveGroup(g);
    EXPECT_EQ(store.fetchGroups(), std::vector<SnippetGroup>{g});

    g.name = QStringLiteral("Home");
    g.icon = std::nullopt;
    g.sortOrder = -2;
    g.isEnabled = false;
    store.saveGroup(g);
    EXPECT_EQ(store.fetchGroups(), std::vector<SnippetGroup>{g});
    EXPECT_EQ(scalar("SELECT icon IS NULL FROM snippetGroups WHERE id = ?", g.id), 1);
}

TEST_F(SnippetStoreGroups, GroupsComeInSortOrder) {
    for (const auto& [n, order] : {std::pair{1, 5}, std::pair{2, 1}, std::pair{3, 0}, std::pair{4, 1}})
        store.saveGroup(group(uuid(n), QStringLiteral("g%1").arg(n), order));
    std::vector<qint64> orders;
    for (const SnippetGroup& g : store.fetchGroups())
        orders.push_back(g.sortOrder);
    EXPECT_EQ(orders, (std::vector<qint64>{0, 1, 1, 5}));
}

TEST_F(SnippetStoreGroups, DeletingAGroupReleasesItsSnippetsWithoutTouchingThem) {
    store.saveGroup(group(uuid(10), QStringLiteral("G")));
    for (int n : {1, 2}) {
        store.createSnippet(snippet(uuid(n), "s"));
        store.moveSnippet(uuid(n), uuid(10));
    }
    store.deleteSnippet(uuid(2));
    const Snippet live = stored(uuid(1));
    const Snippet gone = stored(uuid(2));
    clock->advance(5);

    EXPECT_FALSE(store.deleteGroup(uuid(11)));
    EXPECT_TRUE(store.deleteGroup(uuid(10)));
    EXPECT_FALSE(store.deleteGroup(uuid(10)));
    for (Snippet expected : {live, gone}) {
        expected.groupId = std::nullopt;
        EXPECT_EQ(stored(expected.id), expected); // same updatedAt, switch and deletion state
    }
    EXPECT_EQ(revision(uuid(1)), 0);
    EXPECT_EQ(revision(uuid(2)), 1);
}

TEST_F(SnippetStoreGroups, MovingASnippet) {
    store.saveGroup(group(uuid(10), QStringLiteral("G")));
    store.createSnippet(snippet(uuid(1), "s"));
    store.createSnippet(snippet(uuid(2), "deleted"));
    store.deleteSnippet(uuid(2));

    clock->advance(1);
    store.moveSnippet(uuid(1), uuid(10));
    EXPECT_EQ(stored(uuid(1)).groupId, uuid(10));
    EXPECT_EQ(stored(uuid(1)).updatedAt, storage::truncatedToMilliseconds(clock->now()));

    EXPECT_THROW(store.moveSnippet(uuid(1), uuid(99)), DatabaseError);
    EXPECT_EQ(stored(uuid(1)).groupId, uuid(10));

    const QString before = fingerprint();
    store.moveSnippet(uuid(2), uuid(10)); // soft-deleted: silently nothing
    store.moveSnippet(uuid(3), uuid(10)); // unknown: silently nothing
    EXPECT_EQ(fingerprint(), before);

    store.moveSnippet(uuid(1), std::nullopt);
    EXPECT_EQ(scalar("SELECT groupId IS NULL FROM snippets WHERE id = ?", uuid(1)), 1);
    EXPECT_EQ(revision(uuid(1)), 0);
}

TEST_F(SnippetStoreGroups, SoftDeleteRaisesTheRevisionOnceAndKeepsTheRow) {
    Snippet s = snippet(uuid(1), "s");
    s.usageCount = 6;
    store.createSnippet(s);
    clock->advance(1);
    store.deleteSnippet(s.id);
    const Snippet afterFirst = stored(s.id);
    clock->advance(1);
    store.deleteSnippet(s.id);

    EXPECT_EQ(revision(s.id), 1);
    EXPECT_EQ(stored(s.id), afterFirst);
    EXPECT_TRUE(afterFirst.isDeleted);
    EXPECT_FALSE(afterFirst.isEnabled);
    EXPECT_EQ(afterFirst.usageCount, 6);
    EXPECT_EQ(afterFirst.updatedAt, storage::truncatedToMilliseconds(clock->now().addSecs(-1)));
}

TEST_F(SnippetStoreGroups, UsingASnippetCountsItAndMovesItToTheFront) {
    store.createSnippet(snippet(uuid(1), "a"));
    clock->advance(1);
    store.createSnippet(snippet(uuid(2), "b"));
    store.createSnippet(snippet(uuid(3), "deleted"));
    store.deleteSnippet(uuid(3));
    clock->advance(1);

    store.incrementUsageCount(uuid(1));
    store.incrementUsageCount(uuid(3)); // deleted rows are counted too
    store.incrementUsageCount(uuid(4)); // unknown: nothing, no error

    EXPECT_EQ(stored(uuid(1)).usageCount, 1);
    EXPECT_EQ(stored(uuid(3)).usageCount, 1);
    EXPECT_EQ(store.fetchEnabledSnippets().front().id, uuid(1));
    EXPECT_EQ(store.fetchAllSnippets().front().id, uuid(1));
    EXPECT_EQ(revision(uuid(1)), 0);
}

TEST_F(SnippetStoreImport, ALibraryExportedAndImportedIntoAnotherDatabaseArrivesWhole) {
    store.saveGroup(group(uuid(10), QStringLiteral("Work"), 2));
    Snippet grouped = snippet(uuid(1), "grouped");
    grouped.groupId = uuid(10);
    store.createSnippet(grouped);
    Snippet script = snippet(uuid(2), "script");
    script.contentType = ContentType::script;
    script.scriptType = ScriptType::shell;
    store.createSnippet(script);
    const QByteArray exported = exportLibraryJSON(store.fetchAllSnippets(), store.fetchGroups(), *clock);

    TestDatabase other;
    SnippetStore target(other.queue(), clock);
    const ImportCommitResult result = target.commitImport(importLibraryJSON(exported, *clock));
    EXPECT_EQ(result.savedSnippetCount, 2);
    EXPECT_EQ(result.savedGroupCount, 1);
    EXPECT_EQ(result.enabledSnippetCount, 1); // the script arrives disabled
    EXPECT_EQ(target.fetchGroups(), store.fetchGroups());
    const auto imported = target.fetchSnippet(uuid(1));
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->groupId, uuid(10));
    EXPECT_FALSE(target.fetchSnippet(uuid(2))->isEnabled);
}
