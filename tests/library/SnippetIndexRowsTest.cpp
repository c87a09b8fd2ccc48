#include "SnippetStoreFixture.h"

#include "library/SharedSnippetCache.h"

#include <gmock/gmock.h>

#include <algorithm>

using namespace quillmark;

namespace {

SnippetIndexRow fromSnippet(const Snippet& s) {
    return {storage::uuidText(s.id),         s.title,        s.abbreviation, rawValue(s.contentType), s.content,
            s.updatedAt.toMSecsSinceEpoch(), s.caseSensitive};
}

SnippetIndexRow fromCached(const CachedSharedSnippet& s) {
    std::optional<qint64> updatedAt;
    if (s.updatedAt)
        updatedAt = s.updatedAt->toMSecsSinceEpoch();
    return {s.id, s.title, s.abbreviation, s.contentType, s.content, updatedAt, s.caseSensitive};
}

std::vector<SnippetIndexRow> byId(std::vector<SnippetIndexRow> rows) {
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return rows;
}

class SnippetIndexRowsTest : public SnippetStoreFixture {};

// The narrow reads feed the expansion index; they must describe exactly the snippets the full reads return.
TEST_F(SnippetIndexRowsTest, LocalRowsAreTheEnabledSnippetsFields) {
    Snippet rich = snippet(uuid(1), QStringLiteral("rich"));
    rich.contentType = ContentType::richText;
    rich.richContent = QByteArray(4096, 'r');
    rich.updatedAt = at(30);
    Snippet anyCase = snippet(uuid(2), QStringLiteral("Any"));
    anyCase.caseSensitive = false;
    anyCase.updatedAt = at(20);
    Snippet deleted = snippet(uuid(3), QStringLiteral("gone"));
    deleted.isDeleted = true;
    for (const Snippet& s : {rich, anyCase, deleted, snippet(uuid(4), QStringLiteral("off"), false),
                             snippet(uuid(5), QStringLiteral("plain"))})
        insertRow(s);

    std::vector<SnippetIndexRow> expected;
    for (const Snippet& s : store.fetchEnabledSnippets())
        expected.push_back(fromSnippet(s));
    ASSERT_EQ(expected.size(), 3u);
    EXPECT_EQ(byId(store.fetchEnabledSnippetIndexRows()), byId(expected));
}

TEST_F(SnippetIndexRowsTest, SharedRowsAreTheActiveSnippetsBeforeTheMacroTest) {
    SharedSnippetCache cache(database.queue());
    const auto add = [&](const QString& id, const QString& type, const QString& content, bool enabled, bool deleted,
                         std::optional<QDateTime> updatedAt) {
        CachedSharedSnippet row;
        row.id = id;
        row.groupId = QStringLiteral("g");
        row.title = QStringLiteral("T ") + id;
        row.abbreviation = QStringLiteral(";") + id;
        row.contentType = type;
        row.content = content;
        row.caseSensitive = id.size() % 2 == 0;
        row.isEnabled = enabled;
        row.isDeleted = deleted;
        row.updatedAt = updatedAt;
        database.queue()->write([&](SQLite::Database& db) { SharedSnippetCache::upsertCachedSnippet(db, row); });
    };
    add(QStringLiteral("a"), QStringLiteral("plainText"), QStringLiteral("hi"), true, false, at(5));
    add(QStringLiteral("bb"), QStringLiteral("plainText"), QStringLiteral("no time"), true, false, std::nullopt);
    add(QStringLiteral("c"), QStringLiteral("plainText"), QStringLiteral("%Clipboard"), true, false, at(6));
    add(QStringLiteral("d"), QStringLiteral("richText"), QStringLiteral("rich"), true, false, at(7));
    add(QStringLiteral("e"), QStringLiteral("plainText"), QStringLiteral("off"), false, false, at(8));
    add(QStringLiteral("f"), QStringLiteral("plainText"), QStringLiteral("gone"), true, true, at(9));

    std::vector<SnippetIndexRow> expected;
    for (const CachedSharedSnippet& s : cache.activeSnippets())
        expected.push_back(fromCached(s));
    ASSERT_EQ(expected.size(), 2u);

    std::vector<SnippetIndexRow> narrow = cache.fetchEnabledPlainTextIndexRows();
    ASSERT_EQ(narrow.size(), 3u) << "the clipboard row is left to the caller's macro test";
    std::erase_if(narrow, [](const SnippetIndexRow& row) { return row.content.contains(QLatin1Char('%')); });
    EXPECT_EQ(byId(narrow), byId(expected));
}

} // namespace
