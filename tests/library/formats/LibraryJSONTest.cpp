#include "library/formats/LibraryJSON.h"

#include "FormatsTestSupport.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace quillmark;
using namespace quillmark::testing;

namespace {

const QDateTime kExportTime(QDate(2025, 3, 1), QTime(9, 15, 42, 987), Qt::UTC);
const QDateTime kImportTime(QDate(2026, 1, 2), QTime(3, 4, 5, 678), Qt::UTC);

QByteArray base64Of(const QByteArray& bytes) {
    return bytes.toBase64();
}

// Wraps snippet entries (JSON object texts) in a version 1 library document.
QByteArray libraryDocument(const QByteArray& snippets, const QByteArray& groups = "[]",
                           const QByteArray& header = R"("app": "quillmark", "version": 1)") {
    return "{" + header + R"(, "exportedAt": "x", "groups": )" + groups + R"(, "snippets": )" + snippets + "}";
}

class LibraryJSONTest : public ::testing::Test {
protected:
    TestClock exportClock{0, kExportTime};
    TestClock importClock{0, kImportTime};
};

TEST_F(LibraryJSONTest, RoundTripKeepsWhatTheDocumentCarries) {
    const SnippetGroup work = group(QStringLiteral("Work"), 3, QStringLiteral("briefcase"));
    SnippetGroup off = group(QStringLiteral("Off"), 0);
    off.isEnabled = false; // not carried: every imported group is enabled

    FillInField field;
    field.id = QUuid::createUuid();
    field.type = FillInFieldType::dropdown;
    field.label = QStringLiteral("Tone");
    field.options = QStringList{QStringLiteral("warm"), QStringLiteral("dry")};

    Snippet rich = plainSnippet(QStringLiteral("Logo"), QStringLiteral(";logo"), QStringLiteral("Logo"));
    rich.contentType = ContentType::image;
    rich.richContent = QByteArray("II*\x00\x08\x00\x00\x00\xff\x00", 10);
    rich.groupId = work.id;
    rich.allowedBundleIds = QStringLiteral("org.gnome.Terminal,code");
    rich.usageCount = 12;
    rich.createdAt = kExportTime.addDays(-3);
    rich.updatedAt = kExportTime.addDays(-1);
    rich.fillInFieldsData = FillInField::encodeList({field});

    Snippet script = plainSnippet(QStringLiteral("Today"), QStringLiteral(";d"), QStringLiteral("date +%F"));
    script.contentType = ContentType::script;
    script.scriptType = ScriptType::applescript;
    script.groupId = off.id;
    script.isEnabled = false;
    script.caseSensitive = false;
    script.keepDelimiter = true;
    script.expandImmediately = false;

    Snippet bare = plainSnippet(QStringLiteral("Quote \"q\"\nline\t\u00e9\u2028"), QStringLiteral("q/\\"),
                                QString::fromUtf16(u"a, b \U0001F600 \u0001"));
    bare.fillInFieldsData.reset();

    const QByteArray bytes = exportLibraryJSON({rich, script, bare}, {work, off}, exportClock);
    ASSERT_FALSE(bytes.isEmpty());
    const ImportResult result = importLibraryJSON(bytes, importClock);

    ASSERT_EQ(result.groups.size(), 2u);
    SnippetGroup expectedOff = off;
    expectedOff.isEnabled = true;
    EXPECT_EQ(result.groups[0], work);
    EXPECT_EQ(result.groups[1], expectedOff);

    ASSERT_EQ(result.snippets.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        Snippet expected = std::vector<Snippet>{rich, script, bare}[i];
        expected.usageCount = 0;
        expected.createdAt = kImportTime;
        expected.updatedAt = kImportTime;
        if (!expected.fillInFieldsData)
            expected.fillInFieldsData = QByteArray("[]");
        EXPECT_EQ(result.snippets[i], expected) << "snippet " << i;
    }
    EXPECT_EQ(result.scriptCount, 1);
    EXPECT_TRUE(result.hasScripts);
    EXPECT_TRUE(result.plainTextFallbackSnippetIDs.isEmpty());
}

TEST_F(LibraryJSONTest, ExportWritesSortedMembersAndNoNulls) {
    SnippetGroup g = group(QStringLiteral("Work"), 2, QStringLiteral("star"));
    g.id = uuid("0a1b2c3d-0000-4000-8000-00000000000a");
    SnippetGroup plain = group(QStringLiteral("Plain"), 5);
    plain.id = uuid("0a1b2c3d-0000-4000-8000-00000000000b");

    Snippet full = plainSnippet(QStringLiteral("T"), QStringLiteral("a"), QStringLiteral("c"));
    full.id = uuid("11111111-2222-4333-8444-555555555555");
    full.contentType = ContentType::script;
    full.scriptType = ScriptType::javascript;
    full.richContent = QByteArray("\x01\x02", 2);
    full.groupId = g.id;
    full.allowedBundleIds = QStringLiteral("code");
    Snippet bare = plainSnippet(QStringLiteral("B"), QStringLiteral("b"), QStringLiteral("d"));
    bare.id = uuid("11111111-2222-4333-8444-666666666666");
    bare.fillInFieldsData.reset();
    bare.isEnabled = false;

    const QByteArray expected = R"({
    "app": "quillmark",
    "exportedAt": "2025-03-01T09:15:42Z",
    "groups": [
        {
            "icon": "star",
            "id": "0A1B2C3D-0000-4000-8000-00000000000A",
            "name": "Work",
            "sortOrder": 2
        },
        {
            "id": "0A1B2C3D-0000-4000-8000-00000000000B",
            "name": "Plain",
            "sortOrder": 5
        }
    ],
    "snippets": [
        {
            "abbreviation": "a",
            "allowedBundleIds": "code",
            "caseSensitive": true,
            "content": "c",
            "contentType": "script",
            "expandImmediately": true,
            "fillInFieldsData": "W10=",
            "groupId": "0A1B2C3D-0000-4000-8000-00000000000A",
            "id": "11111111-2222-4333-8444-555555555555",
            "isEnabled": true,
            "keepDelimiter": false,
            "richContent": "AQI=",
            "scriptType": "javascript",
            "title": "T"
        },
        {
            "abbreviation": "b",
            "caseSensitive": true,
            "content": "d",
            "contentType": "plainText",
            "expandImmediately": true,
            "id": "11111111-2222-4333-8444-666666666666",
            "isEnabled": false,
            "keepDelimiter": false,
            "title": "B"
        }
    ],
    "version": 1
}
)";
    EXPECT_EQ(exportLibraryJSON({full, bare}, {g, plain}, exportClock).toStdString(), expected.toStdString());

    const QByteArray empty = "{\n"
                             "    \"app\": \"quillmark\",\n"
                             "    \"exportedAt\": \"2025-03-01T09:15:42Z\",\n"
                             "    \"groups\": [\n"
                             "    ],\n"
                             "    \"snippets\": [\n"
                             "    ],\n"
                             "    \"version\": 1\n"
                             "}\n";
    EXPECT_EQ(exportLibraryJSON({}, {}, exportClock).toStdString(), empty.toStdString());
}

TEST_F(LibraryJSONTest, TheDocumentWrittenInPiecesIsWhatQtWritesForTheSameContent) {
    // Texts that need escaping, text beyond Latin-1, and an image large enough to span several pieces whose
    // Base64 text holds "+" and "/".
    Snippet awkward = plainSnippet(QStringLiteral("Quote \" and \\ and \t"), QStringLiteral(";q"),
                                   QStringLiteral("line\nnext \u00e9\u4e2d\U0001F600 \x01 </script>"));
    // Every control character, DEL, and surrogates without their partner (alone, reversed, at the end).
    QString controls;
    for (char16_t c = 0; c < 0x20; ++c)
        controls += QChar(c);
    controls += QChar(0x7f);
    const QString unpaired = QString(QChar(0xd800)) + QLatin1Char('a') + QChar(0xdc00) + QChar(0xdc01) + QChar(0xd801) +
                             QChar(0xd83d) + QChar(0xde00) + QChar(0xdbff);
    Snippet raw = plainSnippet(controls, unpaired, controls + unpaired);
    raw.allowedBundleIds = unpaired;
    raw.fillInFieldsData = QByteArray("\xff\xfe\x00\x01", 4); // "/" and two padding characters
    Snippet image = plainSnippet(QStringLiteral("Image"), QStringLiteral(";i"), QString());
    image.contentType = ContentType::image;
    QByteArray bytes(6 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 7919) >> 3);
    image.richContent = bytes;
    const SnippetGroup g = group(QStringLiteral("Gr\u00fcn \"x\""), 1, QStringLiteral("star"));

    for (const auto& [snippets, groups] : std::vector<std::pair<std::vector<Snippet>, std::vector<SnippetGroup>>>{
             {{awkward, image, awkward}, {g}}, {{image}, {}}, {{}, {g}}, {{raw}, {}}}) {
        const QByteArray written = exportLibraryJSON(snippets, groups, exportClock);
        ASSERT_FALSE(written.isEmpty());
        const QJsonDocument parsed = QJsonDocument::fromJson(written);
        ASSERT_TRUE(parsed.isObject());
        EXPECT_TRUE(parsed.toJson(QJsonDocument::Indented) == written);
        const auto decoded = decodeQuillmarkExport(written);
        ASSERT_TRUE(decoded);
        ASSERT_EQ(decoded->snippets.size(), snippets.size());
        for (size_t i = 0; i < snippets.size(); ++i) {
            EXPECT_EQ(decoded->snippets[i].content, snippets[i].content);
            EXPECT_EQ(decoded->snippets[i].richContent, snippets[i].richContent);
        }
    }
}

TEST_F(LibraryJSONTest, WritingToADeviceThatRefusesReportsFailure) {
    QBuffer closed; // never opened: every write is refused
    EXPECT_FALSE(writeLibraryJSON(closed, {plainSnippet(QStringLiteral("T"), QStringLiteral("a"), QStringLiteral("c"))},
                                  {}, exportClock));
}

TEST_F(LibraryJSONTest, DocumentsOfAnotherVersionOrAppOrShapeGiveTheEmptyResult) {
    const QByteArray entry = R"([{"abbreviation": "a", "content": "c", "contentType": "plainText",
                                  "id": "11111111-2222-4333-8444-555555555555", "title": "t"}])";
    ASSERT_EQ(importLibraryJSON(libraryDocument(entry), importClock).snippets.size(), 1u);
    const QByteArray cases[] = {
        libraryDocument(entry, "[]", R"("app": "quillmark", "version": 2)"),
        libraryDocument(entry, "[]", R"("app": "Quillmark", "version": 1)"),
        libraryDocument(entry, "[]", R"("app": "quillmark", "version": "1")"),
        libraryDocument(entry, "[]", R"("app": "quillmark", "version": 1.5)"),
        libraryDocument(entry, "[]", R"("version": 1)"),
        libraryDocument(entry, "{}"),
        libraryDocument(R"([{"abbreviation": "a"}])"),
        libraryDocument(R"([{"abbreviation": "a", "content": "c", "contentType": "plainText", "id": "x",
                             "title": null}])"),
        libraryDocument(R"([{"abbreviation": "a", "content": "c", "contentType": "plainText", "id": "x",
                             "title": "t", "isEnabled": 1}])"),
        // fillInFieldsData that is not Base64 makes the whole document unreadable
        libraryDocument(R"([{"abbreviation": "a", "content": "c", "contentType": "plainText", "id": "x",
                             "title": "t", "fillInFieldsData": "not base64!"}])"),
        "",
        "not json",
        "[]",
        "null",
        "{}",
        "{\"app\": \"quillmark\"",
        // Nesting far deeper than any document: refused by the parser, not by a crash.
        "{\"app\": " + QByteArray(200000, '[') + QByteArray(200000, ']') + "}",
    };
    for (const QByteArray& bytes : cases)
        EXPECT_EQ(importLibraryJSON(bytes, importClock), ImportResult{}) << bytes.toStdString();
}

TEST_F(LibraryJSONTest, FixtureReadsWithDefaultsFallbacksAndNewIds) {
    const ImportResult result = importLibraryJSON(readFixture(QStringLiteral("library.json")), importClock);
    ASSERT_EQ(result.groups.size(), 2u);
    EXPECT_EQ(result.groups[0].id, uuid("0A1B2C3D-0000-4000-8000-00000000000A"));
    EXPECT_EQ(result.groups[0].icon, QStringLiteral("star"));
    EXPECT_EQ(result.groups[0].sortOrder, 2);
    EXPECT_TRUE(result.groups[0].isEnabled);
    EXPECT_FALSE(result.groups[1].id.isNull()); // "not-a-uuid" gets a new id
    EXPECT_EQ(result.groups[1].name, QStringLiteral("Odd"));

    ASSERT_EQ(result.snippets.size(), 3u);
    const Snippet& sig = result.snippets[0];
    EXPECT_EQ(sig.id, uuid("11111111-2222-4333-8444-555555555555"));
    EXPECT_EQ(sig.groupId, result.groups[0].id); // lower- and upper-case texts name the same id
    // Missing flags: enabled, case-sensitive, no kept delimiter, expands immediately; empty fill-in list.
    EXPECT_TRUE(sig.isEnabled);
    EXPECT_TRUE(sig.caseSensitive);
    EXPECT_FALSE(sig.keepDelimiter);
    EXPECT_TRUE(sig.expandImmediately);
    EXPECT_EQ(sig.fillInFieldsData, QByteArray("[]"));
    EXPECT_EQ(sig.createdAt, kImportTime);
    EXPECT_EQ(sig.updatedAt, kImportTime);

    const Snippet& today = result.snippets[1];
    EXPECT_FALSE(today.id.isNull());
    EXPECT_EQ(today.groupId, std::nullopt); // the group's text is not a UUID, so no group
    EXPECT_EQ(today.contentType, ContentType::script);
    EXPECT_EQ(today.scriptType, ScriptType::shell);
    EXPECT_FALSE(today.caseSensitive);
    EXPECT_TRUE(today.keepDelimiter);
    EXPECT_FALSE(today.expandImmediately);
    EXPECT_EQ(today.fillInFieldsData, QByteArray("[]"));

    const Snippet& odd = result.snippets[2];
    EXPECT_EQ(odd.contentType, ContentType::plainText); // "html"
    EXPECT_EQ(odd.scriptType, std::nullopt);            // "Shell"
    EXPECT_EQ(odd.richContent, QByteArray("\x00\x01\x02\xff", 4));

    EXPECT_EQ(result.scriptCount, 1);
    EXPECT_TRUE(result.hasScripts);
    EXPECT_TRUE(result.plainTextFallbackSnippetIDs.isEmpty());
}

TEST_F(LibraryJSONTest, LowerCaseIdsComeBackInUpperCase) {
    const QByteArray doc = libraryDocument(R"([{"abbreviation": "a", "content": "c", "contentType": "plainText",
        "groupId": "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee", "id": "abcdef12-2222-4333-8444-555555555555",
        "title": "t"}])",
                                           R"([{"id": "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee", "name": "G",
        "sortOrder": 0}])");
    const ImportResult result = importLibraryJSON(doc, importClock);
    const QByteArray again = exportLibraryJSON(result.snippets, result.groups, exportClock);
    EXPECT_TRUE(again.contains("\"ABCDEF12-2222-4333-8444-555555555555\""));
    EXPECT_TRUE(again.contains("\"groupId\": \"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE\""));
    EXPECT_FALSE(again.contains("abcdef12"));
}

TEST_F(LibraryJSONTest, FillInDataIsReadAsFieldsAndWrittenCanonically) {
    FillInField field;
    field.id = uuid("99999999-2222-4333-8444-555555555555");
    field.label = QStringLiteral("Name");
    field.defaultValue = QStringLiteral("Ann");
    const QByteArray canonical = FillInField::encodeList({field});
    // The same list with other member order and spacing.
    const QByteArray loose = R"([ { "label": "Name", "type": "singleLine", "isOptional": false,
                                    "defaultValue": "Ann", "id": "99999999-2222-4333-8444-555555555555" } ])";
    const struct {
        const char* name;
        std::optional<QByteArray> data;
        QByteArray expected;
    } cases[] = {
        {"missing", std::nullopt, "[]"},
        {"not a list", QByteArray("{\"a\": 1}"), "[]"},
        {"not JSON", QByteArray("\xff\xfe"), "[]"},
        {"one bad element fails the list", QByteArray("[" + canonical.mid(1, canonical.size() - 2) + ", 5]"), "[]"},
        {"loose list", loose, canonical},
    };
    for (const auto& c : cases) {
        QByteArray member;
        if (c.data)
            member = ", \"fillInFieldsData\": \"" + base64Of(*c.data) + "\"";
        const QByteArray doc = libraryDocument(R"([{"abbreviation": "a", "content": "c", "contentType": "plainText",
            "id": "x", "title": "t")" + member +
                                               "}]");
        const ImportResult result = importLibraryJSON(doc, importClock);
        ASSERT_EQ(result.snippets.size(), 1u) << c.name;
        EXPECT_EQ(result.snippets[0].fillInFieldsData, c.expected) << c.name;
    }
}

TEST_F(LibraryJSONTest, IdsReachTheResultUnchangedDuplicatesIncluded) {
    const QByteArray entry = R"({"abbreviation": "a", "content": "c", "contentType": "plainText",
                                 "id": "11111111-2222-4333-8444-555555555555", "title": "t"})";
    const ImportResult result = importLibraryJSON(libraryDocument("[" + entry + "," + entry + "]"), importClock);
    ASSERT_EQ(result.snippets.size(), 2u);
    EXPECT_EQ(result.snippets[0].id, result.snippets[1].id);
}

TEST_F(LibraryJSONTest, LegacyGroupDocumentConditions) {
    const ImportResult accepted = importLibraryJSON(readFixture(QStringLiteral("legacy-group.json")), importClock);
    ASSERT_EQ(accepted.groups.size(), 1u);
    SnippetGroup expectedGroup;
    expectedGroup.id = uuid("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");
    expectedGroup.name = QStringLiteral("Shared");
    expectedGroup.icon = QStringLiteral("folder");
    expectedGroup.sortOrder = 4;
    expectedGroup.isEnabled = true;
    EXPECT_EQ(accepted.groups[0], expectedGroup);
    ASSERT_EQ(accepted.snippets.size(), 1u);
    EXPECT_EQ(accepted.snippets[0].groupId, expectedGroup.id);
    EXPECT_FALSE(accepted.snippets[0].isEnabled);

    const QByteArray group = R"({"id": "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee", "name": "G", "sortOrder": 0})";
    auto legacy = [&](const QByteArray& shareCode, const QByteArray& snippets, const QByteArray& g) {
        return R"({"exportedAt": "x", "shareCode": )" + shareCode + R"(, "group": )" + g + R"(, "snippets": )" +
               snippets + "}";
    };
    auto entry = [](const QByteArray& groupMember) {
        return R"({"abbreviation": "a", "content": "c", "contentType": "plainText", "id": "x", "title": "t")" +
               groupMember + "}";
    };
    const ImportResult empty = importLibraryJSON(legacy("\"c\"", "[]", group), importClock);
    ASSERT_EQ(empty.groups.size(), 1u);
    EXPECT_TRUE(empty.groups[0].isEnabled);
    EXPECT_TRUE(empty.snippets.empty());

    const QByteArray rejected[] = {
        legacy("\"\"", "[]", group),
        legacy("null", "[]", group),
        legacy("\"c\"", "[" + entry("") + "]", group),
        legacy("\"c\"", "[" + entry(R"(, "groupId": "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee")") + "," + entry("") + "]",
               group),
        legacy("\"c\"", "[" + entry(R"(, "groupId": "bbbbbbbb-bbbb-4ccc-8ddd-eeeeeeeeeeee")") + "]", group),
        legacy("\"c\"", "[]", R"({"id": "not-a-uuid", "name": "G", "sortOrder": 0})"),
        R"({"shareCode": "c", "group": {"id": "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee", "name": "G", "sortOrder": 0},
            "snippets": []})",
    };
    for (const QByteArray& bytes : rejected)
        EXPECT_EQ(importLibraryJSON(bytes, importClock), ImportResult{}) << bytes.toStdString();
}

TEST_F(LibraryJSONTest, GroupExportHoldsTheGroupAndItsLiveSnippets) {
    const SnippetGroup g = group(QStringLiteral("Mine"), 1);
    Snippet member = plainSnippet(QStringLiteral("In"), QStringLiteral("in"), QStringLiteral("c"));
    member.groupId = g.id;
    Snippet deleted = member;
    deleted.id = QUuid::createUuid();
    deleted.isDeleted = true;
    Snippet other = plainSnippet(QStringLiteral("Out"), QStringLiteral("out"), QStringLiteral("c"));
    other.groupId = QUuid::createUuid();
    Snippet loose = plainSnippet(QStringLiteral("None"), QStringLiteral("none"), QStringLiteral("c"));
    Snippet second = member;
    second.id = QUuid::createUuid();

    const QByteArray bytes = exportGroupJSON(g, {other, member, deleted, loose, second}, exportClock);
    const auto document = decodeQuillmarkExport(bytes);
    ASSERT_TRUE(document);
    ASSERT_EQ(document->groups.size(), 1u);
    EXPECT_EQ(document->groups[0].id, storage::uuidText(g.id));
    ASSERT_EQ(document->snippets.size(), 2u);
    EXPECT_EQ(document->snippets[0].id, storage::uuidText(member.id));
    EXPECT_EQ(document->snippets[1].id, storage::uuidText(second.id));

    const auto emptyGroup = decodeQuillmarkExport(exportGroupJSON(g, {other}, exportClock));
    ASSERT_TRUE(emptyGroup);
    EXPECT_TRUE(emptyGroup->snippets.empty());
    EXPECT_EQ(emptyGroup->groups.size(), 1u);
}

} // namespace
