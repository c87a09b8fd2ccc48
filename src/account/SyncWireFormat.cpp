#include "account/SyncWireFormat.h"

#include "library/JsonCoding.h"
#include "library/Snippet.h" // DecodingError

#include <QJsonArray>

namespace quillmark {

namespace {

bool present(const QJsonObject& object, const char* key) {
    const auto found = object.constFind(QLatin1String(key));
    return found != object.constEnd() && !found->isNull();
}

std::optional<bool> optionalBool(const QJsonObject& object, const char* key) {
    if (!present(object, key))
        return std::nullopt;
    return json::requireBool(object, key);
}

QJsonArray requireArray(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        throw DecodingError(std::string("key not found: ") + key);
    if (!value.isArray())
        throw DecodingError(std::string("type mismatch: ") + key);
    return value.toArray();
}

std::optional<QStringList> optionalStrings(const QJsonObject& object, const char* key) {
    if (!present(object, key))
        return std::nullopt;
    QStringList strings;
    for (const QJsonValue& element : requireArray(object, key)) {
        if (!element.isString())
            throw DecodingError(std::string("type mismatch in ") + key);
        strings.append(element.toString());
    }
    return strings;
}

QJsonObject requireObject(const QJsonValue& value, const char* what) {
    if (!value.isObject())
        throw DecodingError(std::string(what) + " is not a JSON object");
    return value.toObject();
}

template <class T> void insertIf(QJsonObject& object, const char* key, const std::optional<T>& value) {
    if (value)
        object.insert(QLatin1String(key), *value);
}

} // namespace

QJsonObject SyncSnippet::toJson() const {
    QJsonObject object{{QStringLiteral("id"), id},           {QStringLiteral("groupId"), groupId},
                       {QStringLiteral("title"), title},     {QStringLiteral("abbreviation"), abbreviation},
                       {QStringLiteral("content"), content}, {QStringLiteral("action"), action}};
    insertIf(object, "contentType", contentType);
    insertIf(object, "caseSensitive", caseSensitive);
    insertIf(object, "isDeleted", isDeleted);
    insertIf(object, "createdAt", createdAt);
    insertIf(object, "updatedAt", updatedAt);
    return object;
}

SyncSnippet SyncSnippet::fromJson(const QJsonValue& value) {
    const QJsonObject object = requireObject(value, "a snippet");
    SyncSnippet snippet;
    snippet.id = json::requireString(object, "id");
    snippet.groupId = json::requireString(object, "groupId");
    snippet.title = json::requireString(object, "title");
    snippet.abbreviation = json::requireString(object, "abbreviation");
    snippet.content = json::requireString(object, "content");
    snippet.contentType = json::optionalString(object, "contentType");
    snippet.caseSensitive = optionalBool(object, "caseSensitive");
    snippet.isDeleted = optionalBool(object, "isDeleted");
    snippet.action = json::requireString(object, "action");
    snippet.createdAt = json::optionalString(object, "createdAt");
    snippet.updatedAt = json::optionalString(object, "updatedAt");
    return snippet;
}

QJsonObject SyncResponse::toJson() const {
    QJsonArray snippetArray;
    for (const SyncSnippet& snippet : snippets)
        snippetArray.append(snippet.toJson());
    QJsonObject object{{QStringLiteral("memberGroups"), SyncGroup::toJsonArray(memberGroups)},
                       {QStringLiteral("subscribedGroups"), SyncGroup::toJsonArray(subscribedGroups)},
                       {QStringLiteral("snippets"), snippetArray},
                       {QStringLiteral("serverTime"), serverTime}};
    if (authorizedGroupIds)
        object.insert(QStringLiteral("authorizedGroupIds"), QJsonArray::fromStringList(*authorizedGroupIds));
    if (reconcileGroupIds)
        object.insert(QStringLiteral("reconcileGroupIds"), QJsonArray::fromStringList(*reconcileGroupIds));
    insertIf(object, "hasMore", hasMore);
    insertIf(object, "nextCursor", nextCursor);
    return object;
}

SyncResponse SyncResponse::fromJson(const QJsonValue& value) {
    const QJsonObject object = requireObject(value, "a sync page");
    SyncResponse page;
    page.memberGroups = SyncGroup::fromJsonArray(requireArray(object, "memberGroups"));
    page.subscribedGroups = SyncGroup::fromJsonArray(requireArray(object, "subscribedGroups"));
    page.authorizedGroupIds = optionalStrings(object, "authorizedGroupIds");
    page.reconcileGroupIds = optionalStrings(object, "reconcileGroupIds");
    for (const QJsonValue& element : requireArray(object, "snippets"))
        page.snippets.append(SyncSnippet::fromJson(element));
    page.serverTime = json::requireString(object, "serverTime");
    page.hasMore = optionalBool(object, "hasMore");
    page.nextCursor = json::optionalString(object, "nextCursor");
    return page;
}

const char* SharedSyncPaginationFailure::what() const noexcept {
    switch (error_) {
    case SharedSyncPaginationError::tooManyPages:
        return "too many sync pages";
    case SharedSyncPaginationError::snapshotChanged:
        return "the sync snapshot changed between pages";
    case SharedSyncPaginationError::invalidCursorChain:
        return "a sync page announced more pages without a next cursor";
    case SharedSyncPaginationError::invalidServerTime:
        return "the sync server time is not an ISO 8601 time";
    case SharedSyncPaginationError::rateLimitDeadlineExceeded:
        return "the service kept the sync rate-limited too long";
    }
    return "sync pagination failed";
}

} // namespace quillmark
