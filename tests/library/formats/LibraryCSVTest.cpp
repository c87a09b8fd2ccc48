#include "library/formats/LibraryCSV.h"

#include "FormatsTestSupport.h"

#include <gtest/gtest.h>

using namespace quillmark;
using namespace quillmark::testing;

namespace {

const QDateTime kNow(QDate(2026, 1, 2), QTime(3, 4, 5, 678), Qt::UTC);

class LibraryCSVTest : public ::testing::Test {
protected:
    ImportResult import(const QByteArray& bytes, std::optional<QString> groupName = std::nullopt) {
        return importLibraryCSV(bytes, groupName, clock);
    }
    TestClock clock{0, kNow};
};

QStringList names(const std::vector<SnippetGroup>& groups) {
    QStringList out;
    for (const SnippetGroup& g : groups)
        out << g.name;
    return out;
}

TEST_F(LibraryCSVTest, ExportWritesHeaderAndQuotesOnlyWhereNeeded) {
    const SnippetGroup work = group(QStringLiteral("Work, Home"), 0);
    Snippet a = plainSnippet(QStringLiteral("Plain"), QStringLiteral("pl"), QStringLiteral("text"));
    a.groupId = work.id;
    Snippet b = plainSnippet(QStringLiteral("Say \"hi\""), QStringLiteral(" sp"), QStringLiteral("one\r\ntwo"));
    b.contentType = ContentType::script;
    b.scriptType = ScriptType::shell;
    b.groupId = QUuid::createUuid(); // a group that was not given: no name
    Snippet c = plainSnippet(QString(), QStringLiteral("img"), QStringLiteral("line1\nline2"));
    c.contentType = ContentType::image;
    c.richContent = QByteArray("TIFF");

    const QByteArray expected = "title,abbreviation,content,contentType,scriptType,groupName\n"
                                "Plain,pl,text,plainText,,\"Work, Home\"\n"
                                "\"Say \"\"hi\"\"\", sp,\"one\r\ntwo\",script,shell,\n"
                                ",img,\"line1\nline2\",image,,";
    EXPECT_EQ(exportLibraryCSV({a, b, c}, {work}).toStdString(), expected.toStdString());
    EXPECT_EQ(exportLibraryCSV({}, {work}), QByteArray(kLibraryCSVHeader));
}

TEST_F(LibraryCSVTest, RoundTripKeepsCommasQuotesAndLineBreaks) {
    const SnippetGroup tools = group(QStringLiteral("Tools"), 0);
    Snippet a = plainSnippet(QStringLiteral("Letter"), QStringLiteral(";let"),
                             QStringLiteral("Dear \"Sir\",\nthanks, really\r\n\"quoted\"\n"));
    Snippet b = plainSnippet(QStringLiteral("T,i\"t"), QStringLiteral("ab"), QStringLiteral("echo 1"));
    b.contentType = ContentType::script;
    b.scriptType = ScriptType::javascript;
    b.groupId = tools.id;

    const ImportResult result = import(exportLibraryCSV({a, b}, {tools}));
    ASSERT_EQ(result.snippets.size(), 2u);
    EXPECT_EQ(result.snippets[0].title, a.title);
    EXPECT_EQ(result.snippets[0].abbreviation, a.abbreviation);
    EXPECT_EQ(result.snippets[0].content, a.content);
    EXPECT_EQ(result.snippets[0].groupId, std::nullopt);
    EXPECT_EQ(result.snippets[1].title, b.title);
    EXPECT_EQ(result.snippets[1].contentType, ContentType::script);
    EXPECT_EQ(result.snippets[1].scriptType, ScriptType::javascript);
    ASSERT_EQ(result.groups.size(), 1u);
    EXPECT_EQ(result.groups[0].name, QStringLiteral("Tools"));
    EXPECT_EQ(result.snippets[1].groupId, result.groups[0].id);
    EXPECT_EQ(result.scriptCount, 1);
    EXPECT_TRUE(result.hasScripts);
    EXPECT_TRUE(result.plainTextFallbackSnippetIDs.isEmpty());
}

TEST_F(LibraryCSVTest, ImportedSnippetsGetFreshIdsAndFixedDefaults) {
    const ImportResult result = import("title,abbreviation,content\nT,a,c\n");
    ASSERT_EQ(result.snippets.size(), 1u);
    Snippet expected = result.snippets[0];
    EXPECT_FALSE(expected.id.isNull());
    expected = plainSnippet(QStringLiteral("T"), QStringLiteral("a"), QStringLiteral("c"));
    expected.id = result.snippets[0].id;
    expected.createdAt = kNow;
    expected.updatedAt = kNow;
    EXPECT_EQ(result.snippets[0], expected); // enabled, case-sensitive, expands immediately, "[]" fill-ins
}

TEST_F(LibraryCSVTest, RecordSplitting) {
    const struct {
        QString text;
        QStringList records;
    } cases[] = {
        {QStringLiteral("a,b\r\nc,d\r\n"), {QStringLiteral("a,b"), QStringLiteral("c,d")}},
        {QStringLiteral("a,b\nc,d"), {QStringLiteral("a,b"), QStringLiteral("c,d")}},
        {QStringLiteral("a,b\rc,d\r"), {QStringLiteral("a,b"), QStringLiteral("c,d")}},
        {QStringLiteral("\n\r\n\ra\n\n\nb\n"), {QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("x,\"one\r\ntwo\"\ny"), {QStringLiteral("x,\"one\r\ntwo\""), QStringLiteral("y")}},
        {QStringLiteral("\"a\"\"\nb\"\nc"), {QStringLiteral("\"a\"\"\nb\""), QStringLiteral("c")}},
        {QStringLiteral("a,\"never closed\nb\nc"), {QStringLiteral("a,\"never closed\nb\nc")}},
        {QString(), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitCSVRecords(c.text), c.records) << c.text.toStdString();
}

TEST_F(LibraryCSVTest, FieldSplitting) {
    const struct {
        QString record;
        QStringList fields;
    } cases[] = {
        {QStringLiteral("a,b,c"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        {QStringLiteral("a,b,"), {QStringLiteral("a"), QStringLiteral("b"), QString()}},
        {QString(), {QString()}},
        {QStringLiteral(",,"), {QString(), QString(), QString()}},
        {QStringLiteral("\"a,b\",\"say \"\"hi\"\"\""), {QStringLiteral("a,b"), QStringLiteral("say \"hi\"")}},
        {QStringLiteral("ab\"c,d\"e,f"), {QStringLiteral("abc,de"), QStringLiteral("f")}},
        {QStringLiteral(" a , b"), {QStringLiteral(" a "), QStringLiteral(" b")}},
        {QStringLiteral("\"open,to the end"), {QStringLiteral("open,to the end")}},
        {QStringLiteral("\"\""), {QString()}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitCSVFields(c.record), c.fields) << c.record.toStdString();
}

TEST_F(LibraryCSVTest, GroupExportGetsTheFileNameAsDefaultGroup) {
    const QByteArray table = readFixture(QStringLiteral("csv-group-export.csv"));
    const ImportResult work = import(table, QStringLiteral("Work"));
    ASSERT_EQ(work.groups.size(), 1u);
    EXPECT_EQ(work.groups[0].name, QStringLiteral("Work"));
    EXPECT_EQ(work.groups[0].sortOrder, 0);
    EXPECT_TRUE(work.groups[0].isEnabled);
    EXPECT_EQ(work.groups[0].icon, std::nullopt);
    ASSERT_EQ(work.snippets.size(), 2u);
    EXPECT_EQ(work.snippets[0].title, QStringLiteral("Address"));
    EXPECT_EQ(work.snippets[0].abbreviation, QStringLiteral(";addr"));
    EXPECT_EQ(work.snippets[0].content, QStringLiteral("1 Main St\r\nSpringfield"));
    EXPECT_EQ(work.snippets[1].content, QStringLiteral("Thank you!"));
    for (const Snippet& s : work.snippets)
        EXPECT_EQ(s.groupId, work.groups[0].id);

    // A padded name is trimmed; a blank one makes no group.
    EXPECT_EQ(names(import(table, QStringLiteral("  Work \n")).groups), QStringList{QStringLiteral("Work")});
    for (const auto& blank : {std::optional<QString>(QStringLiteral(" \t")), std::optional<QString>()}) {
        const ImportResult none = import(table, blank);
        EXPECT_TRUE(none.groups.empty());
        ASSERT_EQ(none.snippets.size(), 2u);
        EXPECT_EQ(none.snippets[0].groupId, std::nullopt);
    }
    // Without a snippet column there is no default group, whatever name is passed.
    const ImportResult own = import("title,abbreviation,content\nT,a,c\n", QStringLiteral("Work"));
    EXPECT_TRUE(own.groups.empty());
    EXPECT_EQ(own.snippets.at(0).groupId, std::nullopt);
    // Rows that name a group keep it; the default group is made first and counts for the next sort order.
    const ImportResult mixed = import("label,abbreviation,snippet,groupname\nA,a,1,\nB,b,2,Other\n",
                                      QStringLiteral("Work"));
    ASSERT_EQ(mixed.groups.size(), 2u);
    EXPECT_EQ(mixed.groups[1].name, QStringLiteral("Other"));
    EXPECT_EQ(mixed.groups[1].sortOrder, 1);
    EXPECT_EQ(mixed.snippets.at(0).groupId, mixed.groups[0].id);
    EXPECT_EQ(mixed.snippets.at(1).groupId, mixed.groups[1].id);
}

TEST_F(LibraryCSVTest, HeaderAliasesAndNormalisation) {
    const struct {
        QByteArray table;
        QString title, abbreviation, content;
        std::optional<QString> groupName;
        bool fallback;
    } cases[] = {
        // No known name: the first three columns.
        {"x,y,z\nT,a,c", "T", "a", "c", {}, false},
        {" Title ,ABBREVIATION,Content\nT,a,c", "T", "a", "c", {}, false},
        {"content,abbreviation,title\nc,a,T", "T", "a", "c", {}, false},
        // "title" beats "label" and "content" beats "snippet" wherever they stand; with "abbreviation" and
        // "snippet" in the header the passed name makes the default group.
        {"label,snippet,title,abbreviation,content\nL,S,T,a,c", "T", "a", "c", QStringLiteral("Dflt"), false},
        // The leftmost of two equal names wins.
        {"title,title,abbreviation,content\nT1,T2,a,c", "T1", "a", "c", {}, false},
        // "Group Name" with a blank is not the group column; "Formatted Content" is the formatted column.
        {"title,abbreviation,content,Group Name\nT,a,c,G", "T", "a", "c", {}, false},
        {"title,abbreviation,content,GroupName\nT,a,c,G", "T", "a", "c", QStringLiteral("G"), false},
        {"title,abbreviation,content,Formatted Content\nT,a,c,{\\rtf1}", "T", "a", "c", {}, true},
        {"title,abbreviation,content,formatted content\nT,a,c,  ", "T", "a", "c", {}, false},
        // Values keep their blanks; the group name is trimmed.
        {"title,abbreviation,content,groupName\n T , a,c ,  G  ", " T ", " a", "c ", QStringLiteral("G"), false},
        // A byte order mark before the first header cell.
        {"\xef\xbb\xbftitle,abbreviation,content\nT,a,c", "T", "a", "c", {}, false},
        {"\xef\xbb\xbf\"title\",abbreviation,content\nT,a,c", "T", "a", "c", {}, false},
    };
    for (const auto& c : cases) {
        const ImportResult r = import(c.table, QStringLiteral("Dflt"));
        ASSERT_EQ(r.snippets.size(), 1u) << c.table.toStdString();
        const Snippet& s = r.snippets[0];
        EXPECT_EQ(s.title, c.title) << c.table.toStdString();
        EXPECT_EQ(s.abbreviation, c.abbreviation) << c.table.toStdString();
        EXPECT_EQ(s.content, c.content) << c.table.toStdString();
        if (c.groupName) {
            ASSERT_EQ(r.groups.size(), 1u) << c.table.toStdString();
            EXPECT_EQ(r.groups[0].name, *c.groupName);
            EXPECT_EQ(s.groupId, r.groups[0].id);
        } else {
            EXPECT_TRUE(r.groups.empty()) << c.table.toStdString();
        }
        EXPECT_EQ(r.plainTextFallbackSnippetIDs.contains(s.id), c.fallback) << c.table.toStdString();
    }
}

TEST_F(LibraryCSVTest, ContentTypeTable) {
    const struct {
        QByteArray row; // contentType,scriptType,formattedContent
        ContentType type;
        std::optional<ScriptType> script;
        bool fallback;
    } cases[] = {
        {"plainText,,", ContentType::plainText, {}, false},
        {"plainText,shell,", ContentType::plainText, {}, false},
        {"plainText,,{\\rtf}", ContentType::plainText, {}, true},
        {"script,shell,", ContentType::script, ScriptType::shell, false},
        {"script, shell ,", ContentType::script, ScriptType::shell, false},
        {"script,applescript,", ContentType::script, ScriptType::applescript, false},
        {"script,javascript,x", ContentType::script, ScriptType::javascript, true},
        {"script,SHELL,", ContentType::plainText, {}, true},
        {"script,python,", ContentType::plainText, {}, true},
        {"script,,", ContentType::plainText, {}, true},
        {"richText,,", ContentType::plainText, {}, true},
        {"image,,", ContentType::plainText, {}, true},
        {" plainText,,", ContentType::plainText, {}, true},
        {"Script,shell,", ContentType::plainText, {}, true},
        {"html,,", ContentType::plainText, {}, true},
        {" ,,", ContentType::plainText, {}, false},
        {",,", ContentType::plainText, {}, false},
    };
    for (const auto& c : cases) {
        const ImportResult r =
            import("title,abbreviation,content,contentType,scriptType,formattedContent\nT,a,c," + c.row);
        ASSERT_EQ(r.snippets.size(), 1u) << c.row.toStdString();
        EXPECT_EQ(r.snippets[0].contentType, c.type) << c.row.toStdString();
        EXPECT_EQ(r.snippets[0].scriptType, c.script) << c.row.toStdString();
        EXPECT_EQ(r.plainTextFallbackSnippetIDs.contains(r.snippets[0].id), c.fallback) << c.row.toStdString();
        EXPECT_EQ(r.scriptCount, c.type == ContentType::script ? 1 : 0);
        EXPECT_EQ(r.hasScripts, c.type == ContentType::script);
    }
    // Without a content type column every row is plain text, whatever the script type says.
    const ImportResult noColumn = import("title,abbreviation,content,scriptType\nT,a,c,shell");
    EXPECT_EQ(noColumn.snippets.at(0).contentType, ContentType::plainText);
    EXPECT_TRUE(noColumn.plainTextFallbackSnippetIDs.isEmpty());
    // A row too short to reach the content type column counts as plain text.
    const ImportResult shortRow = import("title,abbreviation,content,scriptType,contentType\nT,a,c");
    EXPECT_EQ(shortRow.snippets.at(0).contentType, ContentType::plainText);
    EXPECT_TRUE(shortRow.plainTextFallbackSnippetIDs.isEmpty());
}

TEST_F(LibraryCSVTest, NamedGroupsAreMadeOnceInOrderAndCaseSensitively) {
    const ImportResult r = import("title,abbreviation,content,groupName\n"
                                  "1,a,c,B\n2,a,c,A\n3,a,c,B\n4,a,c,b\n5,a,c,\n");
    ASSERT_EQ(r.groups.size(), 3u);
    EXPECT_EQ(names(r.groups), (QStringList{"B", "A", "b"}));
    for (qint64 i = 0; i < 3; ++i)
        EXPECT_EQ(r.groups[i].sortOrder, i);
    ASSERT_EQ(r.snippets.size(), 5u);
    EXPECT_EQ(r.snippets[0].groupId, r.groups[0].id);
    EXPECT_EQ(r.snippets[1].groupId, r.groups[1].id);
    EXPECT_EQ(r.snippets[2].groupId, r.groups[0].id);
    EXPECT_EQ(r.snippets[3].groupId, r.groups[2].id);
    EXPECT_EQ(r.snippets[4].groupId, std::nullopt);
}

TEST_F(LibraryCSVTest, ShortRowsAndUnreadableInput) {
    const ImportResult r = import("title,abbreviation,content\nonly,two\nthree,fields,\n \t \nT,a,c");
    ASSERT_EQ(r.snippets.size(), 2u);
    EXPECT_EQ(r.snippets[0].title, QStringLiteral("three"));
    EXPECT_EQ(r.snippets[0].content, QString());
    EXPECT_EQ(r.snippets[1].title, QStringLiteral("T"));

    const QByteArray empty[] = {"", "title,abbreviation,content\n", "\n\n  \n", "title,abbreviation,content\n \n",
                                "title,abbreviation,content\nT,a,\xff\xfe", "\xc3(,a,b\nT,a,c"};
    for (const QByteArray& bytes : empty)
        EXPECT_EQ(import(bytes, QStringLiteral("G")), ImportResult{}) << bytes.toStdString();

    // Only short rows: nothing but the default group.
    const ImportResult onlyGroup = import("label,abbreviation,snippet\na,b\n", QStringLiteral("G"));
    EXPECT_TRUE(onlyGroup.snippets.empty());
    EXPECT_EQ(names(onlyGroup.groups), QStringList{QStringLiteral("G")});
}

TEST_F(LibraryCSVTest, OwnTableWithByteOrderMark) {
    const ImportResult r = import(readFixture(QStringLiteral("library-bom.csv")), QStringLiteral("ignored"));
    ASSERT_EQ(r.snippets.size(), 3u);
    EXPECT_EQ(r.snippets[0].title, QStringLiteral("Hello"));
    EXPECT_EQ(r.snippets[0].content, QStringLiteral("Hello, \"you\""));
    EXPECT_EQ(r.snippets[1].contentType, ContentType::script);
    EXPECT_EQ(r.snippets[1].scriptType, ScriptType::shell);
    EXPECT_EQ(r.snippets[2].contentType, ContentType::plainText);
    EXPECT_EQ(r.plainTextFallbackSnippetIDs, QSet<QUuid>{r.snippets[2].id});
    EXPECT_EQ(names(r.groups), (QStringList{"Greetings", "Tools"}));
    EXPECT_EQ(r.snippets[2].groupId, r.groups[0].id);
    EXPECT_EQ(r.scriptCount, 1);
}

} // namespace
