#include "SnippetStoreFixture.h"

#include <functional>

using namespace quillmark;

class SnippetStoreSaving : public SnippetStoreFixture {};

TEST_F(SnippetStoreSaving, EditorSaveThatConflictsOrFindsNothingWritesNothing) {
    const Snippet live = snippet(uuid(1), "live");
    store.createSnippet(live);
    Snippet elsewhere = live;
    elsewhere.content = QStringLiteral("replaced by an import");
    clock->advance(1);
    store.createSnippet(elsewhere); // revision 0 -> 1
    store.createSnippet(snippet(uuid(2), "deleted"));
    store.deleteSnippet(uuid(2));
    clock->advance(1);
    const Snippet authoritative = stored(live.id);

    struct Case {
        const char* name;
        QUuid id;
        qint64 baseRevision;
        EditableSnippetSaveResult expected;
    };
    const Case cases[] = {
        {"stale base revision", live.id, 0, EditableSnippetSaveResult::conflict(authoritative, 1)},
        {"base revision from the future", live.id, 7, EditableSnippetSaveResult::conflict(authoritative, 1)},
        {"soft-deleted snippet", uuid(2), 1, EditableSnippetSaveResult::missing()},
        {"unknown id", uuid(3), 0, EditableSnippetSaveResult::missing()},
    };
    for (const Case& c : cases) {
        const QString before = fingerprint();
        Snippet edit = snippet(c.id, "edited");
        edit.content = QStringLiteral("typed in the editor");
        EXPECT_EQ(store.saveEditableSnippet(edit, c.baseRevision), c.expected) << c.name;
        EXPECT_EQ(fingerprint(), before) << c.name;
    }
}

TEST_F(SnippetStoreSaving, EditorSaveTakesOnlyTheEditableFieldsAndKeepsTheRevision) {
    Snippet original = snippet(uuid(1), "orig");
    original.usageCount = 4;
    original.createdAt = at(-100);
    store.createSnippet(original);
    database.exec("INSERT INTO snippetGroups (id, name) VALUES ('" + storage::uuidText(uuid(9)).toStdString() +
                  "', 'G')");
    store.moveSnippet(original.id, uuid(9));
    const Snippet before = stored(original.id);

    Snippet edit = snippet(original.id, "new");
    edit.title = QStringLiteral("New title");
    edit.contentType = ContentType::richText;
    edit.richContent = QByteArray("{\\rtf1}");
    edit.fillInFieldsData = QByteArray("[]");
    edit.caseSensitive = false;
    edit.allowedBundleIds = QStringLiteral("org.example.terminal");
    edit.keepDelimiter = true;
    edit.expandImmediately = false;
    // Fields an editor save must never change:
    edit.groupId = std::nullopt;
    edit.isEnabled = false;
    edit.usageCount = 0;
    edit.isDeleted = true;
    edit.createdAt = at(500);

    for (int save = 0; save < 2; ++save) {
        clock->advance(1);
        const auto result = store.saveEditableSnippet(edit, 0);
        ASSERT_EQ(result.kind, EditableSnippetSaveResult::Kind::saved);
        EXPECT_EQ(*result.snippet, stored(original.id));

        Snippet expected = edit;
        expected.groupId = before.groupId;
        expected.isEnabled = before.isEnabled;
        expected.usageCount = before.usageCount;
        expected.isDeleted = false;
        expected.createdAt = before.createdAt;
        expected.updatedAt = storage::truncatedToMilliseconds(clock->now());
        EXPECT_EQ(*result.snippet, expected);
        EXPECT_EQ(revision(original.id), 0);
    }
    // One version per save, each holding the state before that save.
    EXPECT_EQ(versionTitles(original.id), (QStringList{before.title, edit.title}));
}

TEST_F(SnippetStoreSaving, TwentyOneSavesLeaveTheTwentyNewestVersions) {
    Snippet s = snippet(uuid(1), "s");
    s.title = QStringLiteral("state 0");
    store.createSnippet(s);
    for (int save = 1; save <= 21; ++save) {
        clock->advance(1);
        // Saving an unchanged snippet still records a version.
        s.title = save == 21 ? s.title : QStringLiteral("state %1").arg(save);
        ASSERT_EQ(store.saveEditableSnippet(s, 0).kind, EditableSnippetSaveResult::Kind::saved);
        EXPECT_EQ(versionCount(s.id), std::min(save, 20));
    }
    QStringList expected;
    for (int state = 1; state <= 20; ++state)
        expected << QStringLiteral("state %1").arg(state);
    EXPECT_EQ(versionTitles(s.id), expected); // "state 0" was the oldest and went
}

TEST_F(SnippetStoreSaving, PruningLeavesOtherSnippetsVersionsAlone) {
    store.createSnippet(snippet(uuid(1), "a"));
    store.createSnippet(snippet(uuid(2), "b"));
    // An outside change left 25 versions on the first snippet; saving the second one must not touch them.
    database.queue()->write([&](SQLite::Database& db) {
        for (int i = 0; i < 25; ++i) {
            SQLite::Statement q(db, "INSERT INTO snippetVersions (id, snippetId, createdAt) VALUES (?, ?, ?)");
            q.bind(1, storage::uuidText(QUuid::createUuid()).toStdString());
            q.bind(2, storage::uuidText(uuid(1)).toStdString());
            q.bind(3, storage::timeText(at(i)).toStdString());
            q.exec();
        }
    });
    for (int i = 0; i < 25; ++i) {
        clock->advance(1);
        store.createSnippet(snippet(uuid(2), "b"));
    }
    EXPECT_EQ(versionCount(uuid(2)), 20);
    EXPECT_EQ(versionCount(uuid(1)), 25);
}

TEST_F(SnippetStoreSaving, CreatingOverAnExistingIdKeepsAVersionAndRaisesTheRevisionOnlyForNewContent) {
    struct Case {
        const char* name;
        std::function<void(Snippet&)> change;
        bool storedDeleted;
        qint64 expectedVersions;
        qint64 expectedRevision;
    };
    const Case cases[] = {
        {"identical content", [](Snippet&) {}, false, 1, 0},
        {"only switches and counters differ",
         [](Snippet& s) {
             s.isEnabled = false;
             s.usageCount = 9;
         },
         false, 1, 0},
        {"different content", [](Snippet& s) { s.content = QStringLiteral("other"); }, false, 1, 1},
        {"different script type", [](Snippet& s) { s.scriptType = ScriptType::shell; }, false, 1, 1},
        {"revives a soft-deleted row", [](Snippet&) {}, true, 0, 2}, // deletion raised it to 1
    };
    int n = 0;
    for (const Case& c : cases) {
        const QUuid id = uuid(++n);
        const Snippet original = snippet(id, "orig");
        store.createSnippet(original);
        EXPECT_EQ(versionCount(id), 0) << c.name; // a new id is a plain insert
        if (c.storedDeleted)
            store.deleteSnippet(id);
        Snippet again = original;
        c.change(again);
        clock->advance(1);
        store.createSnippet(again);

        EXPECT_EQ(versionCount(id), c.expectedVersions) << c.name;
        EXPECT_EQ(revision(id), c.expectedRevision) << c.name;
        again.updatedAt = storage::truncatedToMilliseconds(clock->now());
        EXPECT_EQ(stored(id), again) << c.name;
    }
}

TEST_F(SnippetStoreSaving, AddSnippetDecidesTheEnabledStateItself) {
    struct Case {
        const char* name;
        ContentType type;
        bool arrivesEnabled;
        bool startDisabled;
        bool expectEnabled;
    };
    const Case cases[] = {
        {"script asked enabled", ContentType::script, true, false, false},
        {"plain text arriving disabled", ContentType::plainText, false, false, true},
        {"plain text asked disabled", ContentType::plainText, true, true, false},
        {"image", ContentType::image, true, false, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        Snippet s = snippet(uuid(++n), "add");
        s.contentType = c.type;
        s.isEnabled = c.arrivesEnabled;
        s.isDeleted = true; // an added snippet is always live
        clock->advance(1);
        const SnippetActivationResult result = store.addSnippet(s, c.startDisabled);
        ASSERT_TRUE(result.snippet) << c.name;
        EXPECT_FALSE(result.denial) << c.name;
        EXPECT_EQ(result.snippet->isEnabled, c.expectEnabled) << c.name;
        EXPECT_FALSE(result.snippet->isDeleted) << c.name;
        EXPECT_EQ(result.snippet->updatedAt, storage::truncatedToMilliseconds(clock->now())) << c.name;
        EXPECT_EQ(*result.snippet, stored(s.id)) << c.name;
    }
}

TEST_F(SnippetStoreSaving, AddingAnExistingIdFailsAndChangesNothing) {
    store.addSnippet(snippet(uuid(1), "first"), false);
    const QString before = fingerprint();
    EXPECT_THROW(store.addSnippet(snippet(uuid(1), "second"), false), DatabaseError);
    EXPECT_EQ(fingerprint(), before);
}

TEST_F(SnippetStoreSaving, TurningASnippetIntoAScriptInTheEditorDisablesItOnce) {
    const Snippet s = snippet(uuid(1), "s");
    store.createSnippet(s);
    Snippet edit = s;
    edit.contentType = ContentType::script;
    edit.scriptType = ScriptType::javascript;
    EXPECT_FALSE(store.saveEditableSnippet(edit, 0).snippet->isEnabled);

    // Switched back on by the user, it stays on through later saves of the same script.
    ASSERT_TRUE(store.setSnippetEnabled(s.id, true, 0).snippet->isEnabled);
    edit.content = QStringLiteral("return 1");
    EXPECT_TRUE(store.saveEditableSnippet(edit, 0).snippet->isEnabled);
}

class SnippetStoreEnabling : public SnippetStoreFixture {};

TEST_F(SnippetStoreEnabling, RevisionIsCheckedWhenEnablingButNotWhenDisabling) {
    struct Case {
        const char* name;
        bool storedEnabled;
        ContentType type;
        bool enable;
        qint64 baseRevision; // the stored revision is 1
        bool expectDenied;
        bool expectEnabled;
    };
    const Case cases[] = {
        {"enable with stale revision", false, ContentType::plainText, true, 0, true, false},
        {"disable with stale revision", true, ContentType::plainText, false, 0, false, false},
        {"enable with current revision", false, ContentType::plainText, true, 1, false, true},
        {"enable an enabled snippet", true, ContentType::plainText, true, 1, false, true},
        {"enable a script", false, ContentType::script, true, 1, false, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QUuid id = uuid(++n);
        Snippet s = snippet(id, "s", c.storedEnabled);
        s.contentType = c.type;
        store.createSnippet(s);
        s.content = QStringLiteral("replaced");
        store.createSnippet(s); // revision 1, one version
        const Snippet before = stored(id);
        clock->advance(1);

        const SnippetActivationResult result = store.setSnippetEnabled(id, c.enable, c.baseRevision);
        ASSERT_TRUE(result.snippet) << c.name;
        EXPECT_EQ(result.denial.has_value(), c.expectDenied) << c.name;
        EXPECT_EQ(result.snippet->isEnabled, c.expectEnabled) << c.name;
        EXPECT_EQ(*result.snippet, stored(id)) << c.name;
        const QDateTime expectedTime =
            c.expectDenied ? before.updatedAt : storage::truncatedToMilliseconds(clock->now());
        EXPECT_EQ(stored(id).updatedAt, expectedTime) << c.name;
        EXPECT_EQ(revision(id), 1) << c.name;
        EXPECT_EQ(versionCount(id), 1) << c.name;
    }
}

TEST_F(SnippetStoreEnabling, MissingAndDeletedSnippetsGiveNoSnippetAndChangeNothing) {
    store.createSnippet(snippet(uuid(1), "gone"));
    store.deleteSnippet(uuid(1));
    const QString before = fingerprint();
    for (const QUuid& id : {uuid(1), uuid(2)}) {
        for (bool enable : {true, false}) {
            EXPECT_EQ(store.setSnippetEnabled(id, enable, 1), SnippetActivationResult{});
            EXPECT_EQ(fingerprint(), before);
        }
    }
}
