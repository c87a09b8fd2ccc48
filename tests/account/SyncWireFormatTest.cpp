#include "account/SyncWireFormat.h"
#include "account/SharedSyncService.h"
#include "library/Snippet.h" // DecodingError

#include <gtest/gtest.h>

#include <QJsonDocument>

namespace quillmark {
namespace {

QJsonValue parse(const char* json) {
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json));
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

constexpr const char* kGroup = R"({"id":"g1","name":"Team","action":"upsert"})";
constexpr const char* kSnippet =
    R"({"id":"s1","groupId":"g1","title":"T","abbreviation":";t","content":"c","action":"upsert"})";

QByteArray page(const QByteArray& extra, const QByteArray& snippet = kSnippet) {
    return R"({"memberGroups":[)" + QByteArray(kGroup) + R"(],"subscribedGroups":[],"snippets":[)" + snippet +
           R"(],"serverTime":"2026-01-02T03:04:05Z")" + extra + "}";
}

TEST(SyncWireFormat, PagesDecodeWholeOrNotAtAll) {
    struct Row {
        const char* name;
        QByteArray json;
        bool decodes;
    };
    const Row rows[] = {
        {"null hasMore and no nextCursor", page(R"(,"hasMore":null)"), true},
        {"unknown keys are ignored",
         page(R"(,"extra":1)", R"({"id":"s1","groupId":"g1","title":"T","abbreviation":";t","content":"c",)"
                               R"("action":"upsert","colour":"red"})"),
         true},
        {"no serverTime", R"({"memberGroups":[],"subscribedGroups":[],"snippets":[]})", false},
        {"null snippets", R"({"memberGroups":[],"subscribedGroups":[],"snippets":null,"serverTime":"x"})", false},
        {"isDeleted holds a text",
         page("", R"({"id":"s1","groupId":"g1","title":"T","abbreviation":";t","content":"c","action":"upsert",)"
                  R"("isDeleted":"yes"})"),
         false},
        {"a deleted snippet still needs its texts",
         page("", R"({"id":"s1","groupId":"g1","action":"deleted","isDeleted":true})"), false},
        {"authorizedGroupIds of the wrong type", page(R"(,"authorizedGroupIds":"g1")"), false},
        {"not an object", "[]", false},
    };
    for (const Row& row : rows) {
        bool decoded = true;
        try {
            SyncResponse::fromJson(parse(row.json.constData()));
        } catch (const DecodingError&) {
            decoded = false;
        }
        EXPECT_EQ(decoded, row.decodes) << row.name;
    }

    const SyncResponse response = SyncResponse::fromJson(parse(page(R"(,"hasMore":null)").constData()));
    EXPECT_EQ(response.hasMore, std::nullopt);
    EXPECT_EQ(response.nextCursor, std::nullopt);
    EXPECT_EQ(response.authorizedGroupIds, std::nullopt);
    ASSERT_EQ(response.snippets.size(), 1);
    EXPECT_EQ(response.snippets[0].caseSensitive, std::nullopt);
    EXPECT_EQ(response.memberGroups.value(0).id, QStringLiteral("g1"));
}

TEST(SyncWireFormat, AGroupWithoutOptionalsWritesBackOnlyItsRequiredKeys) {
    const SyncGroup group = SyncGroup::fromJson(parse(kGroup));
    EXPECT_EQ(group.toJson().keys(), QStringList({"action", "id", "name"}));
    const SyncResponse full = SyncResponse::fromJson(
        parse(page(R"(,"hasMore":true,"nextCursor":"c2","authorizedGroupIds":["g1"],"reconcileGroupIds":[])")));
    EXPECT_EQ(SyncResponse::fromJson(full.toJson()), full);
}

TEST(SyncWireFormat, SyncPaths) {
    struct Row {
        QString since;
        std::optional<QString> cursor;
        int limit;
        QString path;
    };
    const Row rows[] = {
        {"1970-01-01T00:00:00Z", std::nullopt, 200, "/me/sync?since=1970-01-01T00:00:00Z&limit=200"},
        {"2026-01-02T03:04:05Z", QStringLiteral("abc"), 50, "/me/sync?since=2026-01-02T03:04:05Z&limit=50&cursor=abc"},
        {"t", QStringLiteral("a+b&c=d#e%f g"), 1, "/me/sync?since=t&limit=1&cursor=a%2Bb%26c%3Dd%23e%25f%20g"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(SharedSyncService::makeSyncPath(row.since, row.cursor, row.limit), row.path);
}

} // namespace
} // namespace quillmark
