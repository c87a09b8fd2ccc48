#include "library/formats/PropertyListImport.h"

#include "FormatsTestSupport.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace quillmark;
using namespace quillmark::testing;

namespace {

const QDateTime kNow(QDate(2026, 1, 2), QTime(3, 4, 5, 678), Qt::UTC);

QByteArray plist(const QByteArray& body) {
    return R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0">)" + body + "</plist>";
}

// What an import says, with the random ids replaced by positions so two imports can be compared.
struct Shape {
    std::vector<SnippetGroup> groups;
    std::vector<Snippet> snippets;
    std::vector<size_t> fallbackPositions;
    qint64 scriptCount = 0;
    bool hasScripts = false;
    bool operator==(const Shape&) const = default;
};

Shape shapeOf(const ImportResult& r) {
    Shape s;
    QHash<QUuid, QUuid> groupIds;
    for (size_t i = 0; i < r.groups.size(); ++i) {
        SnippetGroup g = r.groups[i];
        g.id = QUuid(static_cast<uint>(i + 1), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        groupIds.insert(r.groups[i].id, g.id);
        s.groups.push_back(g);
    }
    for (size_t i = 0; i < r.snippets.size(); ++i) {
        Snippet sn = r.snippets[i];
        if (r.plainTextFallbackSnippetIDs.contains(sn.id))
            s.fallbackPositions.push_back(i);
        sn.id = QUuid();
        sn.groupId = sn.groupId ? std::optional<QUuid>(groupIds.value(*sn.groupId)) : std::nullopt;
        s.snippets.push_back(sn);
    }
    s.scriptCount = r.scriptCount;
    s.hasScripts = r.hasScripts;
    return s;
}

class PropertyListImportTest : public ::testing::Test {
protected:
    ImportResult import(const QByteArray& bytes) { return importPropertyListLibrary(bytes, clock); }
    TestClock clock{0, kNow};
};

TEST_F(PropertyListImportTest, LibraryExportReadsGroupsSnippetsScriptsAndFallbacks) {
    const ImportResult r = import(readFixture(QStringLiteral("library-export.xml.plist")));

    ASSERT_EQ(r.groups.size(), 4u);
    const QStringList expectedNames{"Everyday", "Imported Group 2", "Imported Group 3", ""};
    for (size_t i = 0; i < r.groups.size(); ++i) {
        EXPECT_EQ(r.groups[i].name, expectedNames.at(qsizetype(i)));
        EXPECT_EQ(r.groups[i].sortOrder, qint64(i));
        EXPECT_EQ(r.groups[i].icon, std::nullopt);
        EXPECT_TRUE(r.groups[i].isEnabled);
    }

    const struct {
        const char* title;
        const char* abbreviation;
        const char* content;
        std::optional<ScriptType> script;
        bool fallback;
        size_t group;
    } expected[] = {
        {"Address", ";addr", "1 Main St\nSpringfield", {}, false, 0},
        {"From snippet", ";fs", "Taken from snippet", {}, false, 0},
        {"", ";blank", "", {}, false, 0},                 // empty data and blank text are not formatting
        {"Formatted", ";fmt", "Bold words", {}, true, 0}, // formattedSnippet is
        {"Rich data", ";rd", "Rich", {}, true, 0},
        {"Picture", ";pic", "picture", {}, true, 0}, // snippetType 3 without a script flag
        {"Type as text", ";tt", "t", {}, false, 0},  // a snippetType that is no number
        {"Shell wins", ";sh", "uptime", ScriptType::shell, false, 1},
        {"Apple script", ";as", "return 1", ScriptType::applescript, false, 1},
        {"Flag as number", ";fn", "1+1", {}, false, 1},                   // flags count only as booleans
        {"Java script", ";js", "\"x\"", ScriptType::javascript, true, 1}, // a dictionary as formatting
    };
    ASSERT_EQ(r.snippets.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const auto& e = expected[i];
        Snippet want;
        want.id = r.snippets[i].id;
        want.title = QString::fromUtf8(e.title);
        want.abbreviation = QString::fromUtf8(e.abbreviation);
        want.content = QString::fromUtf8(e.content);
        want.contentType = e.script ? ContentType::script : ContentType::plainText;
        want.scriptType = e.script;
        want.fillInFieldsData = QByteArray("[]");
        want.groupId = r.groups[e.group].id;
        want.createdAt = kNow;
        want.updatedAt = kNow;
        EXPECT_EQ(r.snippets[i], want) << e.title;
        EXPECT_EQ(r.plainTextFallbackSnippetIDs.contains(r.snippets[i].id), e.fallback) << e.title;
    }
    EXPECT_EQ(r.plainTextFallbackSnippetIDs.size(), 4);
    EXPECT_EQ(r.scriptCount, 3);
    EXPECT_TRUE(r.hasScripts);
}

TEST_F(PropertyListImportTest, BinaryAndXmlEncodingsOfOneLibraryGiveTheSameResult) {
    const ImportResult xml = import(readFixture(QStringLiteral("library-export.xml.plist")));
    const ImportResult binary = import(readFixture(QStringLiteral("library-export.binary.plist")));
    ASSERT_FALSE(binary.snippets.empty());
    EXPECT_EQ(shapeOf(binary), shapeOf(xml));
}

TEST_F(PropertyListImportTest, EveryImportMakesNewIds) {
    const QByteArray bytes = readFixture(QStringLiteral("library-export.binary.plist"));
    const ImportResult first = import(bytes);
    const ImportResult second = import(bytes);
    EXPECT_EQ(shapeOf(first), shapeOf(second));
    QSet<QUuid> ids;
    for (const ImportResult* r : {&first, &second}) {
        for (const Snippet& s : r->snippets)
            ids.insert(s.id);
        for (const SnippetGroup& g : r->groups)
            ids.insert(g.id);
    }
    EXPECT_EQ(ids.size(), qsizetype(2 * (first.snippets.size() + first.groups.size())));
}

TEST_F(PropertyListImportTest, UnreadableOrMisshapenListsGiveTheEmptyResult) {
    const QByteArray cases[] = {
        "",
        "not a property list",
        "bplist00",
        plist("<array><dict/></array>"),
        plist("<dict><key>groups</key><array/></dict>"),
        plist("<dict><key>SMSnippetGroups</key><dict/></dict>"),
        plist("<dict><key>SMSnippetGroups</key><array><dict/><string>x</string></array></dict>"),
        plist("<dict><key>SMSnippetGroups</key><array><dict/>"), // unterminated
        readFixture(QStringLiteral("root-array.xml.plist")),
    };
    for (const QByteArray& bytes : cases)
        EXPECT_EQ(import(bytes), ImportResult{}) << bytes.toStdString();

    const ImportResult noGroups = import(plist("<dict><key>SMSnippetGroups</key><array/></dict>"));
    EXPECT_EQ(noGroups, ImportResult{});
    const ImportResult two = import(plist("<dict><key>SMSnippetGroups</key><array><dict/><dict>"
                                          "<key>snippets</key><string>x</string></dict></array></dict>"));
    ASSERT_EQ(two.groups.size(), 2u);
    EXPECT_EQ(two.groups[0].name, QStringLiteral("Imported Group 1"));
    EXPECT_EQ(two.groups[1].name, QStringLiteral("Imported Group 2"));
    EXPECT_EQ(two.groups[1].sortOrder, 1);
    EXPECT_TRUE(two.snippets.empty());
}

TEST_F(PropertyListImportTest, HostileBinaryAndXmlListsAreRefusedQuickly) {
    const char* files[] = {
        "hostile-shared-references.binary.plist", "hostile-cycle.binary.plist",
        "hostile-deep-chain.binary.plist",        "hostile-huge-count.binary.plist",
        "hostile-huge-object-count.binary.plist", "hostile-bad-table-offset.binary.plist",
        "hostile-bad-object-offset.binary.plist", "hostile-dangling-reference.binary.plist",
        "hostile-truncated.binary.plist",         "hostile-deep-nesting.xml.plist",
    };
    for (const char* name : files) {
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(import(readFixture(QString::fromLatin1(name))), ImportResult{}) << name;
        // Generous for a loaded machine under sanitizers: the shared references alone would take hours.
        EXPECT_LT(timer.elapsed(), 30000) << name;
    }
    // Every prefix of a good binary list is refused without harm.
    const QByteArray whole = readFixture(QStringLiteral("library-export.binary.plist"));
    for (qsizetype n = 0; n < whole.size(); ++n)
        EXPECT_EQ(import(whole.left(n)), ImportResult{}) << n;
}

TEST_F(PropertyListImportTest, ModerateNestingInsideAnEntryIsRead) {
    // Formatting stored as nested containers is only noticed, never walked, but must not stop the import.
    QByteArray nested;
    for (int i = 0; i < 40; ++i)
        nested += "<array>";
    for (int i = 0; i < 40; ++i)
        nested += "</array>";
    const ImportResult r = import(plist("<dict><key>SMSnippetGroups</key><array><dict><key>snippets</key><array>"
                                        "<dict><key>plainText</key><string>p</string><key>richText</key>" +
                                        nested + "</dict></array></dict></array></dict>"));
    ASSERT_EQ(r.snippets.size(), 1u);
    EXPECT_EQ(r.snippets[0].content, QStringLiteral("p"));
    EXPECT_TRUE(r.plainTextFallbackSnippetIDs.contains(r.snippets[0].id));
}

TEST_F(PropertyListImportTest, UnsupportedSnippetTypeRule) {
    const struct {
        std::optional<ScriptType> script;
        QVariant snippetType;
        bool expected;
    } cases[] = {
        {std::nullopt, QVariant(qint64(3)), true},
        {std::nullopt, QVariant(qint64(-1)), true},
        {std::nullopt, QVariant(qint64(0)), false},
        {std::nullopt, QVariant(2.5), true},
        {std::nullopt, QVariant(0.5), false},
        {std::nullopt, QVariant(QStringLiteral("3")), false},
        {std::nullopt, QVariant(true), false},
        {std::nullopt, QVariant(), false},
        {ScriptType::applescript, QVariant(qint64(3)), false},
    };
    for (const auto& c : cases) {
        QVariantMap entry;
        if (c.snippetType.isValid())
            entry.insert(QStringLiteral("snippetType"), c.snippetType);
        EXPECT_EQ(hasUnsupportedSnippetType(c.script, entry), c.expected) << c.snippetType.toString().toStdString();
    }
}

} // namespace
