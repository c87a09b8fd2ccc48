#include "library/CachedSharedSnippet.h"
#include "library/SharedLibraryMetadata.h"
#include "support/StorageForms.h"

#include "support/FakeSharedSynchroniser.h"
#include "support/TestDatabase.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace quillmark;

namespace {

const QDateTime changed(QDate(2026, 3, 4), QTime(5, 6, 7, 89), Qt::UTC);

CachedSharedSnippet sample() {
    CachedSharedSnippet s;
    s.id = QStringLiteral("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b");
    s.groupId = QStringLiteral("team-1");
    s.title = QStringLiteral("Greeting");
    s.abbreviation = QStringLiteral("hi;");
    s.content = QStringLiteral("Hello there");
    s.caseSensitive = false;
    s.updatedBy = QStringLiteral("someone");
    s.updatedAt = changed;
    s.source = QStringLiteral("subscription");
    s.isEnabled = false;
    s.blockedApps = QStringLiteral("org.gnome.Terminal,code");
    return s;
}

void insertRow(TestDatabase& db, const CachedSharedSnippet& s, bool withLocalColumns = true) {
    db.queue()->write([&](SQLite::Database& d) {
        const std::string sqlText =
            withLocalColumns ? std::string("INSERT INTO sharedSnippetsCache (") + cachedSharedSnippetColumnList() +
                                   ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
                             : "INSERT INTO sharedSnippetsCache (id, groupId, title, abbreviation, "
                               "contentType, content, caseSensitive, updatedBy, isDeleted, updatedAt) "
                               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
        SQLite::Statement insert(d, sqlText);
        int index = 1;
        for (const auto& [name, value] : s.columnValues()) {
            if (index > (withLocalColumns ? 13 : 10))
                break;
            sql::bind(insert, index++, value);
        }
        insert.exec();
    });
}

std::vector<CachedSharedSnippet> readAll(TestDatabase& db) {
    return allCachedRows(*db.queue());
}

} // namespace

TEST(CachedSharedSnippet, RowRoundTripKeepsEveryField) {
    TestDatabase db;
    const CachedSharedSnippet s = sample();
    insertRow(db, s);
    EXPECT_EQ(readAll(db), std::vector{s});
}

TEST(CachedSharedSnippet, OlderTableDecodesWithDefaultsForLaterColumns) {
    TestDatabase db(QStringLiteral("v_shared_snippets_cache"));
    CachedSharedSnippet s = sample();
    s.updatedAt.reset();
    insertRow(db, s, false);
    const auto rows = readAll(db);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].source, QStringLiteral("member"));
    EXPECT_TRUE(rows[0].isEnabled);
    EXPECT_EQ(rows[0].blockedApps, QString());
    EXPECT_EQ(rows[0].content, s.content);
    EXPECT_FALSE(rows[0].updatedAt.has_value());
}

TEST(CachedSharedSnippet, NullUpdatedByReadsEmptyButNullRequiredColumnIsARecordError) {
    TestDatabase db;
    db.exec("INSERT INTO sharedSnippetsCache (id, groupId, updatedBy) VALUES ('a', 'g', NULL)");
    EXPECT_EQ(readAll(db).at(0).updatedBy, QString());
    db.exec("DELETE FROM sharedSnippetsCache");
    db.exec("INSERT INTO sharedSnippetsCache (id, groupId, updatedAt) VALUES ('b', 'g', 'not a time')");
    EXPECT_THROW(readAll(db), RecordError);
}

TEST(CachedSharedSnippet, ToSnippetConvertsFieldByField) {
    const CachedSharedSnippet s = sample();
    const TestClock clock;
    const Snippet converted = s.toSnippet(clock);
    EXPECT_EQ(converted.id, QUuid(QStringLiteral("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b")));
    EXPECT_EQ(converted.title, s.title);
    EXPECT_EQ(converted.abbreviation, s.abbreviation);
    EXPECT_EQ(converted.content, s.content);
    EXPECT_EQ(converted.contentType, ContentType::plainText);
    EXPECT_FALSE(converted.richContent.has_value());
    EXPECT_FALSE(converted.scriptType.has_value());
    EXPECT_EQ(converted.fillInFieldsData, QByteArray("[]"));
    EXPECT_FALSE(converted.groupId.has_value());
    EXPECT_FALSE(converted.isEnabled);
    EXPECT_FALSE(converted.isDeleted);
    EXPECT_FALSE(converted.caseSensitive);
    EXPECT_EQ(converted.usageCount, 0);
    EXPECT_EQ(converted.createdAt, changed);
    EXPECT_EQ(converted.updatedAt, changed);
    EXPECT_EQ(converted.allowedBundleIds, std::optional(s.blockedApps));
    EXPECT_FALSE(converted.keepDelimiter);
    EXPECT_FALSE(converted.expandImmediately);
}

TEST(CachedSharedSnippet, ToSnippetIdsCaseInsensitiveAndRandomForNonUuids) {
    CachedSharedSnippet lower = sample();
    CachedSharedSnippet upper = sample();
    upper.id = upper.id.toUpper();
    EXPECT_EQ(lower.toSnippet().id, upper.toSnippet().id);

    CachedSharedSnippet odd = sample();
    odd.id = QStringLiteral("snippet-42");
    const QUuid first = odd.toSnippet().id;
    const QUuid second = odd.toSnippet().id;
    EXPECT_FALSE(first.isNull());
    EXPECT_NE(first, second);
}

TEST(CachedSharedSnippet, ToSnippetContentTypeOnlyFromExactRawValues) {
    const std::vector<std::pair<QString, ContentType>> cases = {
        {QStringLiteral("plainText"), ContentType::plainText},
        {QStringLiteral("richText"), ContentType::richText},
        {QStringLiteral("script"), ContentType::script},
        {QStringLiteral("image"), ContentType::image},
        {QStringLiteral("RichText"), ContentType::plainText},
        {QStringLiteral("markdown"), ContentType::plainText},
        {QString(), ContentType::plainText},
    };
    for (const auto& [raw, expected] : cases) {
        CachedSharedSnippet s = sample();
        s.contentType = raw;
        EXPECT_EQ(s.toSnippet().contentType, expected) << raw.toStdString();
    }
}

TEST(CachedSharedSnippet, ToSnippetWithoutUpdatedAtUsesNowAndEmptyBlockedAppsIsAbsent) {
    CachedSharedSnippet s = sample();
    s.updatedAt.reset();
    s.blockedApps.clear();
    const TestClock clock;
    const Snippet converted = s.toSnippet(clock);
    EXPECT_EQ(converted.createdAt, clock.now());
    EXPECT_EQ(converted.updatedAt, clock.now());
    EXPECT_FALSE(converted.allowedBundleIds.has_value());
}

TEST(CachedSharedSnippet, DynamicMacroTestLowerCasesFirst) {
    const std::vector<std::pair<QString, bool>> cases = {
        {QStringLiteral("paste %CLIPBOARD here"), true},
        {QStringLiteral("%Clipboard"), true},
        {QStringLiteral("%SNIPPET:sig%"), true},
        {QStringLiteral("%snippet:sig%"), true},
        {QStringLiteral("press %Key:enter%"), true},
        {QStringLiteral("%KEY:tab%"), true},
        {QStringLiteral("%snippet without colon"), false},
        {QStringLiteral("%key without colon"), false},
        {QStringLiteral("clipboard without percent"), false},
        {QStringLiteral("plain words"), false},
        {QString(), false},
    };
    for (const auto& [content, expected] : cases) {
        CachedSharedSnippet s = sample();
        s.content = content;
        EXPECT_EQ(s.usesDynamicMacros(), expected) << content.toStdString();
        EXPECT_EQ(s.mayExpand(), !expected) << content.toStdString();
    }
    CachedSharedSnippet script = sample();
    script.contentType = QStringLiteral("script");
    EXPECT_FALSE(script.mayExpand());
}

TEST(CachedSharedSnippet, JsonCodingLeavesOutAbsentUpdatedAtAndRequiresTheRest) {
    const CachedSharedSnippet s = sample();
    EXPECT_EQ(CachedSharedSnippet::fromJson(s.toJson()), s);

    CachedSharedSnippet noTime = sample();
    noTime.updatedAt.reset();
    EXPECT_FALSE(noTime.toJson().contains(QStringLiteral("updatedAt")));
    EXPECT_EQ(CachedSharedSnippet::fromJson(noTime.toJson()), noTime);

    QJsonObject missing = s.toJson();
    missing.remove(QStringLiteral("blockedApps"));
    EXPECT_THROW(CachedSharedSnippet::fromJson(missing), DecodingError);
}

TEST(SharedLibraryMetadata, PayloadRoundTripsAndCountsSecondsFrom2001) {
    SharedLibraryMetadata m;
    m.userID = QStringLiteral("user-a");
    m.subscribedGroups = {{QStringLiteral("pack"), QStringLiteral("Pack"), QStringLiteral("desc"),
                           QStringLiteral("updated"), QStringLiteral("viewer")}};
    m.memberGroups = {
        {QStringLiteral("team"), QStringLiteral("Team"), std::nullopt, QStringLiteral("created"), std::nullopt}};
    m.syncedAt = QDateTime(QDate(2001, 1, 1), QTime(0, 1, 40, 250), Qt::UTC);

    const QByteArray payload = m.encode();
    EXPECT_FALSE(payload.contains('\n'));
    const QJsonObject object = QJsonDocument::fromJson(payload).object();
    EXPECT_DOUBLE_EQ(object.value(QStringLiteral("syncedAt")).toDouble(), 100.25);
    EXPECT_EQ(SharedLibraryMetadata::decode(payload), std::optional(m));
}

TEST(SharedLibraryMetadata, GroupsWithoutOptionalKeysDecodeAndReencodeWithoutThem) {
    const QByteArray payload =
        R"({"userID":"u","subscribedGroups":[],"memberGroups":[{"id":"g","name":"G","action":"x","extra":1}],)"
        R"("syncedAt":0,"other":true})";
    const auto m = SharedLibraryMetadata::decode(payload);
    ASSERT_TRUE(m.has_value());
    ASSERT_EQ(m->memberGroups.size(), 1);
    EXPECT_FALSE(m->memberGroups[0].description.has_value());
    EXPECT_FALSE(m->memberGroups[0].myRole.has_value());
    const QJsonObject group = m->toJson().value(QStringLiteral("memberGroups")).toArray().at(0).toObject();
    EXPECT_EQ(group.keys(), (QStringList{QStringLiteral("action"), QStringLiteral("id"), QStringLiteral("name")}));
    EXPECT_EQ(m->syncedAt, SharedLibraryMetadata::referenceDate());
}

TEST(SharedLibraryMetadata, PayloadsThatDoNotDecode) {
    const std::vector<QByteArray> payloads = {
        "",
        "not json",
        "[]",
        R"({"userID":"u","subscribedGroups":[],"memberGroups":[]})",                // no syncedAt
        R"({"userID":"u","subscribedGroups":[],"syncedAt":1})",                     // no memberGroups
        R"({"userID":"u","subscribedGroups":[],"memberGroups":[],"syncedAt":"1"})", // wrong type
        R"({"userID":"u","subscribedGroups":[{"id":"g","name":"G"}],"memberGroups":[],"syncedAt":1})", // no action
        R"({"userID":null,"subscribedGroups":[],"memberGroups":[],"syncedAt":1})",
        R"({"userID":"u","subscribedGroups":[],"memberGroups":[],"syncedAt":1e300})",
    };
    for (const QByteArray& payload : payloads)
        EXPECT_FALSE(SharedLibraryMetadata::decode(payload).has_value()) << payload.toStdString();
}

TEST(SharedLibraryMetadata, InvalidSyncTimeDoesNotEncode) {
    SharedLibraryMetadata m;
    m.userID = QStringLiteral("u");
    EXPECT_THROW(m.encode(), EncodingError);
}
