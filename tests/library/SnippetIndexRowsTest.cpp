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
    EXPECT_EQ(byId(store.fetchEnabledSnippetIndexRows().rows), byId(expected));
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
    EXPECT_EQ(byId(store.fetchEnabledSnippetIndexRows().rows), byId(expected));

    database.exec("DELETE FROM snippets");
    EXPECT_TRUE(store.fetchEnabledSnippetIndexRows().rows.empty());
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
    EXPECT_EQ(byId(store.fetchEnabledSnippetIndexRows().rows), byId(expected));

    database.exec("UPDATE snippets SET updatedAt = '2026-02-30 10:00:00.000' WHERE id = '" +
                  storage::uuidText(uuid(1)).toStdString() + "'");
    EXPECT_THROW(store.fetchEnabledSnippets(), RecordError);
    EXPECT_THROW(store.fetchEnabledSnippetIndexRows().rows, RecordError) << "an impossible date fails both alike";
}

// Ids are read straight from their stored text, in either letter case; anything else fails both reads alike.
TEST_F(SnippetIndexRowsTest, StoredIdsReadAsTheFullReaderReadsThem) {
    insertRow(snippet(uuid(1), QStringLiteral("i1")));
    const std::string stored = storage::uuidText(uuid(1)).toStdString();
    const auto storedAs = [&](const std::string& text) { database.exec("UPDATE snippets SET id = '" + text + "'"); };
    for (const std::string& form : {QString::fromStdString(stored).toLower().toStdString(),
                                    QString::fromStdString(stored).toUpper().toStdString(),
                                    std::string("0aBcDeF9-a0b1-4c2d-8E3f-00112233aAfF")}) {
        storedAs(form);
        ASSERT_EQ(store.fetchEnabledSnippets().size(), 1u);
        EXPECT_EQ(store.fetchEnabledSnippetIndexRows().rows.front().uuid, store.fetchEnabledSnippets().front().id)
            << form;
    }
    for (const std::string& bad : {std::string("0aBcDeF9-a0b1-4c2d-8E3f-00112233aAfG"),
                                   std::string("0aBcDeF9a-0b1-4c2d-8E3f-00112233aAfF"),
                                   std::string("0aBcDeF9-a0b1-4c2d-8E3f-00112233aAf")}) {
        storedAs(bad);
        EXPECT_THROW(store.fetchEnabledSnippets(), RecordError) << bad;
        EXPECT_THROW(store.fetchEnabledSnippetIndexRows(), RecordError) << bad;
    }
}

// What a read remembers, as comparable values: its rowids, and each row's id and texts.
using RememberedValues = std::vector<std::tuple<qint64, QUuid, QString, QString, QString, QString>>;
RememberedValues valuesOf(const RememberedIndexRows& remembered) {
    RememberedValues values;
    for (size_t i = 0; i < remembered.rows.size(); ++i) {
        const RememberedIndexRows::Row& row = remembered.rows[i];
        values.emplace_back(remembered.rowids.at(i), row.uuid, row.idText, row.title, row.abbreviation, row.content);
    }
    return values;
}

template <class Rows> const auto& rowOf(const Rows& rows, const QUuid& id) {
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const auto& row) { return row.uuid == id; });
    EXPECT_NE(found, rows.end());
    return *found;
}

// A repeated read hands out the earlier strings for unchanged texts, and new ones for changed texts; it says
// it read the remembered rows only when nothing at all changed.
TEST_F(SnippetIndexRowsTest, RepeatedReadSharesUnchangedTexts) {
    insertRow(snippet(uuid(1), QStringLiteral("same")));
    insertRow(snippet(uuid(2), QStringLiteral("edited")));
    const IndexRowsRead first = store.fetchEnabledSnippetIndexRows();
    EXPECT_FALSE(first.sameAsRemembered);
    const RememberedIndexRows previous = first.remember();
    EXPECT_TRUE(store.fetchEnabledSnippetIndexRows(&previous).sameAsRemembered);

    database.exec("UPDATE snippets SET content = 'new text' WHERE id = '" + storage::uuidText(uuid(2)).toStdString() +
                  "'");
    const IndexRowsRead again = store.fetchEnabledSnippetIndexRows(&previous);
    EXPECT_FALSE(again.sameAsRemembered);
    EXPECT_EQ(rowOf(again.rows, uuid(1)).content.constData(), rowOf(previous.rows, uuid(1)).content.constData());
    EXPECT_EQ(rowOf(again.rows, uuid(2)).title.constData(), rowOf(previous.rows, uuid(2)).title.constData());
    EXPECT_EQ(rowOf(again.rows, uuid(2)).content, QStringLiteral("new text"));
    EXPECT_EQ(byId(again.rows), byId(store.fetchEnabledSnippetIndexRows().rows));
}

// Rows are matched with the earlier read by rowid and id together: a snippet removed, or one that takes over a
// freed rowid with the texts of the one before, is read as it stands.
TEST_F(SnippetIndexRowsTest, RepeatedReadNoticesRowsGoneOrReplaced) {
    for (int i = 1; i <= 3; ++i)
        insertRow(snippet(uuid(i), QStringLiteral("s%1").arg(i)));
    const RememberedIndexRows previous = store.fetchEnabledSnippetIndexRows().remember();
    const auto idOf = [](int i) { return "'" + storage::uuidText(uuid(i)).toStdString() + "'"; };

    // The last rowid is freed and given again: the newcomer has the same texts but is another snippet.
    const qint64 lastRowid = previous.rowids.back();
    const Snippet third = store.fetchSnippet(uuid(3)).value();
    database.exec("DELETE FROM snippets WHERE id = " + idOf(3));
    Snippet newcomer = third;
    newcomer.id = uuid(4);
    insertRow(newcomer);
    IndexRowsRead read = store.fetchEnabledSnippetIndexRows(&previous);
    ASSERT_EQ(read.rowids.back(), lastRowid);
    EXPECT_FALSE(read.sameAsRemembered);
    EXPECT_EQ(read.rows.back().uuid, uuid(4));
    EXPECT_FALSE(read.rows.back().title.isSharedWith(previous.rows.back().title)) << "not another snippet's strings";
    EXPECT_EQ(byId(read.rows), byId(store.fetchEnabledSnippetIndexRows().rows));

    const RememberedIndexRows before = read.remember();
    EXPECT_EQ(valuesOf(before), valuesOf(store.fetchEnabledSnippetIndexRows().remember()));
    database.exec("DELETE FROM snippets WHERE id = " + idOf(2));
    read = store.fetchEnabledSnippetIndexRows(&before);
    EXPECT_FALSE(read.sameAsRemembered) << "a remembered row is missing";
    EXPECT_EQ(byId(read.rows), byId(store.fetchEnabledSnippetIndexRows().rows));
    // Remembered from the parts of the table that changed and the parts that did not, as a fresh read would.
    EXPECT_EQ(valuesOf(read.takeRememberedParts().join()), valuesOf(store.fetchEnabledSnippetIndexRows().remember()));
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

    std::vector<SnippetIndexRow> narrow = cache.fetchEnabledPlainTextIndexRows().rows;
    ASSERT_EQ(narrow.size(), 3u) << "the clipboard row is left to the caller's macro test";
    std::erase_if(narrow, [](const SnippetIndexRow& row) { return row.content.contains(QLatin1Char('%')); });
    EXPECT_EQ(byId(narrow), byId(expected));

    // A repeated read keeps each unchanged row's id text and texts, and takes a changed one as it stands.
    const RememberedIndexRows previous = cache.fetchEnabledPlainTextIndexRows().remember();
    EXPECT_TRUE(cache.fetchEnabledPlainTextIndexRows(&previous).sameAsRemembered);
    add(QStringLiteral("a"), QStringLiteral("plainText"), QStringLiteral("hi again"), true, false, at(5));
    const IndexRowsRead again = cache.fetchEnabledPlainTextIndexRows(&previous);
    EXPECT_FALSE(again.sameAsRemembered);
    EXPECT_EQ(byId(again.rows), byId(cache.fetchEnabledPlainTextIndexRows().rows));
    for (const SnippetIndexRow& row : again.rows) {
        const auto earlier = std::find_if(previous.rows.begin(), previous.rows.end(),
                                          [&](const auto& p) { return p.idText == row.idText; });
        ASSERT_NE(earlier, previous.rows.end());
        EXPECT_TRUE(row.idText.isSharedWith(earlier->idText));
        EXPECT_EQ(row.content.isSharedWith(earlier->content), row.idText != QStringLiteral("a"));
    }
}

} // namespace
