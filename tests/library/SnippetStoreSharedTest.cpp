#include "SnippetStoreFixture.h"

#include "library/SharedSnippetCache.h"

using namespace quillmark;

class SnippetStoreShared : public SnippetStoreFixture {
protected:
    SharedSnippetCache cache{database.queue()};
    SnippetStore storeWithCache{database.queue(), clock, cache};

    CachedSharedSnippet cached(const QString& id, const QString& contentType, const QString& content, bool enabled) {
        CachedSharedSnippet row;
        row.id = id;
        row.groupId = QStringLiteral("team-1");
        row.title = id;
        row.abbreviation = QStringLiteral(";") + id;
        row.contentType = contentType;
        row.content = content;
        row.updatedAt = at(-3600);
        row.isEnabled = enabled;
        database.queue()->write([&](SQLite::Database& db) {
            SharedSnippetCache::upsertCachedSnippet(db, row);
            // The upsert keeps local choices of existing rows only; set the fixture's choice directly.
            SQLite::Statement q(db, "UPDATE sharedSnippetsCache SET isEnabled = ? WHERE id = ?");
            q.bind(1, enabled ? 1 : 0);
            q.bind(2, id.toStdString());
            q.exec();
        });
        return row;
    }

    std::optional<CachedSharedSnippet> storedShared(const QString& id) {
        return database.queue()->read(
            [&](SQLite::Database& db) { return SnippetStore::fetchStoredSharedSnippet(db, id); });
    }
};

TEST_F(SnippetStoreShared, OnlyPlainStaticTextCanBeEnabled) {
    struct Case {
        const char* name;
        QString contentType;
        QString content;
        bool storedEnabled;
        bool enable;
        bool expectEnabled;
    };
    const Case cases[] = {
        {"plain text", QStringLiteral("plainText"), QStringLiteral("Hello"), false, true, true},
        {"rich text", QStringLiteral("richText"), QStringLiteral("Hello"), false, true, false},
        {"type in other case", QStringLiteral("PlainText"), QStringLiteral("Hello"), false, true, false},
        {"clipboard macro in capitals", QStringLiteral("plainText"), QStringLiteral("x %CLIPBOARD y"), false, true,
         false},
        {"nested snippet", QStringLiteral("plainText"), QStringLiteral("%snippet:sig%"), false, true, false},
        {"key press", QStringLiteral("plainText"), QStringLiteral("a%key:tab%b"), false, true, false},
        {"percent key without colon", QStringLiteral("plainText"), QStringLiteral("100%key"), false, true, true},
        {"an enabled dynamic snippet asked to enable is written off", QStringLiteral("plainText"),
         QStringLiteral("%clipboard"), true, true, false},
        {"disabling", QStringLiteral("plainText"), QStringLiteral("Hello"), true, false, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString id = QStringLiteral("s%1").arg(++n);
        CachedSharedSnippet expected = cached(id, c.contentType, c.content, c.storedEnabled);
        clock->advance(1);
        const SharedSnippetActivationResult result = store.setSharedSnippetEnabled(id, c.enable);
        expected.isEnabled = c.expectEnabled;
        EXPECT_EQ(result.snippet, expected) << c.name; // updatedAt stays the service's
        EXPECT_EQ(storedShared(id), expected) << c.name;
    }
}

TEST_F(SnippetStoreShared, MissingAndDeletedSharedSnippetsGiveNothingAndStayUntouched) {
    CachedSharedSnippet gone = cached(QStringLiteral("gone"), QStringLiteral("plainText"), QStringLiteral("x"), false);
    database.exec("UPDATE sharedSnippetsCache SET isDeleted = 1");
    gone.isDeleted = true;
    for (bool enable : {true, false}) {
        EXPECT_EQ(store.setSharedSnippetEnabled(QStringLiteral("gone"), enable), SharedSnippetActivationResult{});
        EXPECT_EQ(store.setSharedSnippetEnabled(QStringLiteral("GONE"), enable), SharedSnippetActivationResult{});
        EXPECT_EQ(store.setSharedSnippetEnabled(QStringLiteral("unknown"), enable), SharedSnippetActivationResult{});
        EXPECT_EQ(storedShared(QStringLiteral("gone")), gone);
    }
}

TEST_F(SnippetStoreShared, ActiveSnippetCountAddsTheSharedSnippetsThatMayExpand) {
    cached(QStringLiteral("a"), QStringLiteral("plainText"), QStringLiteral("one"), true);
    cached(QStringLiteral("b"), QStringLiteral("plainText"), QStringLiteral("two"), true);
    cached(QStringLiteral("c"), QStringLiteral("plainText"), QStringLiteral("three"), true);
    cached(QStringLiteral("off"), QStringLiteral("plainText"), QStringLiteral("four"), false);
    cached(QStringLiteral("dyn"), QStringLiteral("plainText"), QStringLiteral("%clipboard"), true);
    EXPECT_EQ(storeWithCache.activeSnippetCount(), 3);

    storeWithCache.createSnippet(snippet(uuid(1), "on"));
    storeWithCache.createSnippet(snippet(uuid(2), "off", false));
    storeWithCache.createSnippet(snippet(uuid(3), "deleted"));
    storeWithCache.deleteSnippet(uuid(3));
    EXPECT_EQ(storeWithCache.activeSnippetCount(), 4);

    EXPECT_THROW(store.activeSnippetCount(), std::logic_error); // built without a cache
}
