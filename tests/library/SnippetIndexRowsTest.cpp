#include "SnippetStoreFixture.h"

#include "library/SharedSnippetCache.h"

#include <gmock/gmock.h>

#include <algorithm>

using namespace quillmark;

namespace {

SnippetIndexRow fromSnippet(const Snippet& s) {
    return {s.id, {}, s.title, s.abbreviation, {}, s.content, s.updatedAt.toMSecsSinceEpoch(), s.caseSensitive};
}

SnippetIndexRow fromCached(const CachedSharedSnippet& s) {
    std::optional<qint64> updatedAt;
    if (s.updatedAt)
        updatedAt = s.updatedAt->toMSecsSinceEpoch();
    return {storage::uuidFromText(s.id).value_or(QUuid()),
            s.id,
            s.title,
            s.abbreviation,
            s.contentType,
            s.content,
            updatedAt,
            s.caseSensitive};
}

std::vector<SnippetIndexRow> byId(std::vector<SnippetIndexRow> rows) {
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return std::pair(a.uuid.toString(), a.idText) < std::pair(b.uuid.toString(), b.idText);
    });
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

// The local rows are read in parts of the table at once: every enabled row comes back once, wherever it lies,
// with rows removed between others, rich data in some rows, and the table's first and last rows left out.
TEST_F(SnippetIndexRowsTest, EveryEnabledRowIsReadOnceAcrossTheTable) {
    for (int n = 1; n <= 41; ++n) {
        Snippet s = snippet(uuid(n), QStringLiteral("s%1").arg(n), n != 1 && n % 7 != 0);
        s.isDeleted = n == 41 || n % 11 == 0;
        if (n % 3 == 0)
            s.richContent = QByteArray(5000, 'r');
        insertRow(s);
    }
    database.exec("DELETE FROM snippets WHERE id IN ('" + storage::uuidText(uuid(5)).toStdString() + "', '" +
                  storage::uuidText(uuid(21)).toStdString() + "')");
    std::vector<SnippetIndexRow> expected;
    for (const Snippet& s : store.fetchEnabledSnippets())
        expected.push_back(fromSnippet(s));
    ASSERT_EQ(expected.size(), 30u);
    EXPECT_EQ(byId(store.fetchEnabledSnippetIndexRows()), byId(expected));

    database.exec("DELETE FROM snippets");
    EXPECT_TRUE(store.fetchEnabledSnippetIndexRows().empty());
}

// Times stored in other forms than the usual text read as the full reader reads them.
TEST_F(SnippetIndexRowsTest, StoredTimesOfEveryFormReadAlike) {
    for (int n = 1; n <= 6; ++n)
        insertRow(snippet(uuid(n), QStringLiteral("t%1").arg(n)));
    const std::vector<std::string> forms{
        "'2024-02-29 23:59:59.999'",    "'2026-03-01T12:00:00Z'", "'2026-03-01 12:00'", "1767225600", "1767225600.25",
        "'2026-03-01 12:00:00.1+02:00'"};
    for (size_t i = 0; i < forms.size(); ++i)
        database.exec("UPDATE snippets SET updatedAt = " + forms[i] + " WHERE id = '" +
                      storage::uuidText(uuid(int(i) + 1)).toStdString() + "'");
    std::vector<SnippetIndexRow> expected;
    for (const Snippet& s : store.fetchEnabledSnippets())
        expected.push_back(fromSnippet(s));
    EXPECT_EQ(byId(store.fetchEnabledSnippetIndexRows()), byId(expected));

    database.exec("UPDATE snippets SET updatedAt = '2026-02-30 10:00:00.000' WHERE id = '" +
                  storage::uuidText(uuid(1)).toStdString() + "'");
    EXPECT_THROW(store.fetchEnabledSnippets(), RecordError);
    EXPECT_THROW(store.fetchEnabledSnippetIndexRows(), RecordError) << "an impossible date fails both alike";
}

// A repeated read hands out the earlier strings for unchanged texts, and new ones for changed texts.
TEST_F(SnippetIndexRowsTest, RepeatedReadSharesUnchangedTexts) {
    insertRow(snippet(uuid(1), QStringLiteral("same")));
    insertRow(snippet(uuid(2), QStringLiteral("edited")));
    SnippetIndexRowsByUuid previous;
    for (const SnippetIndexRow& row : store.fetchEnabledSnippetIndexRows())
        previous.insert(row.uuid, SnippetIndexTexts::of(row));
    database.exec("UPDATE snippets SET content = 'new text' WHERE id = '" + storage::uuidText(uuid(2)).toStdString() +
                  "'");
    std::vector<SnippetIndexRow> again = byId(store.fetchEnabledSnippetIndexRows(&previous));
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].content.constData(), previous[uuid(1)].content.constData());
    EXPECT_EQ(again[1].title.constData(), previous[uuid(2)].title.constData());
    EXPECT_EQ(again[1].content, QStringLiteral("new text"));
    std::vector<SnippetIndexRow> fresh = byId(store.fetchEnabledSnippetIndexRows());
    EXPECT_EQ(again, fresh);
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
