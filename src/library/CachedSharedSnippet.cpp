#include "library/CachedSharedSnippet.h"

#include "library/ContentType.h"
#include "library/FillInField.h"
#include "library/JsonCoding.h"
#include "support/StorageForms.h"
#include "support/Text.h"

namespace quillmark {

CachedSharedSnippet CachedSharedSnippet::fromRow(const Row& row) {
    CachedSharedSnippet s;
    s.id = row.text("id");
    s.groupId = row.text("groupId");
    s.title = row.text("title");
    s.abbreviation = row.text("abbreviation");
    s.contentType = row.text("contentType");
    s.content = row.text("content");
    s.caseSensitive = row.boolean("caseSensitive");
    if (!row.hasColumn("updatedBy"))
        throw RecordError("missing column updatedBy");
    s.updatedBy = row.optionalText("updatedBy").value_or(QString());
    s.isDeleted = row.boolean("isDeleted");
    s.updatedAt = row.optionalTime("updatedAt");
    // Columns of later schema versions: a database opened read-only before its migrations ran lacks them.
    s.source = row.hasColumn("source") ? row.text("source") : QStringLiteral("member");
    s.isEnabled = row.hasColumn("isEnabled") ? row.boolean("isEnabled") : true;
    s.blockedApps = row.hasColumn("blockedApps") ? row.text("blockedApps") : QString();
    return s;
}

Snippet CachedSharedSnippet::toSnippet(const Clock& clock) const {
    Snippet s;
    s.id = storage::uuidFromText(id).value_or(QUuid::createUuid());
    s.title = title;
    s.abbreviation = abbreviation;
    s.contentType = contentTypeFromRaw(contentType).value_or(ContentType::plainText);
    s.content = content;
    s.richContent = std::nullopt;
    s.scriptType = std::nullopt;
    const QByteArray noFields = FillInField::encodeList({});
    s.fillInFieldsData = noFields.isEmpty() ? std::nullopt : std::optional(noFields);
    s.groupId = std::nullopt;
    s.isEnabled = isEnabled;
    s.isDeleted = isDeleted;
    s.caseSensitive = caseSensitive;
    s.usageCount = 0;
    s.createdAt = updatedAt ? *updatedAt : clock.now();
    s.updatedAt = updatedAt ? *updatedAt : clock.now();
    s.allowedBundleIds = blockedApps.isEmpty() ? std::nullopt : std::optional(blockedApps);
    s.keepDelimiter = false;
    s.expandImmediately = false;
    return s;
}

Snippet CachedSharedSnippet::toSnippet() const {
    return toSnippet(*Clock::system());
}

bool CachedSharedSnippet::usesDynamicMacros() const {
    const QString lowered = text::lowerDefault(content);
    return lowered.contains(QLatin1String("%snippet:")) || lowered.contains(QLatin1String("%key:")) ||
           lowered.contains(QLatin1String("%clipboard"));
}

bool CachedSharedSnippet::mayExpand() const {
    return contentType == QLatin1String("plainText") && !usesDynamicMacros();
}

std::vector<std::pair<const char*, SqlValue>> CachedSharedSnippet::columnValues() const {
    return {
        {"id", sql::value(id)},
        {"groupId", sql::value(groupId)},
        {"title", sql::value(title)},
        {"abbreviation", sql::value(abbreviation)},
        {"contentType", sql::value(contentType)},
        {"content", sql::value(content)},
        {"caseSensitive", sql::value(caseSensitive)},
        {"updatedBy", sql::value(updatedBy)},
        {"isDeleted", sql::value(isDeleted)},
        {"updatedAt", sql::value(updatedAt)},
        {"source", sql::value(source)},
        {"isEnabled", sql::value(isEnabled)},
        {"blockedApps", sql::value(blockedApps)},
    };
}

const char* cachedSharedSnippetColumnList() {
    return "id, groupId, title, abbreviation, contentType, content, caseSensitive, updatedBy, isDeleted, updatedAt, "
           "source, isEnabled, blockedApps";
}

QJsonObject CachedSharedSnippet::toJson() const {
    QJsonObject object{
        {QStringLiteral("id"), id},
        {QStringLiteral("groupId"), groupId},
        {QStringLiteral("title"), title},
        {QStringLiteral("abbreviation"), abbreviation},
        {QStringLiteral("contentType"), contentType},
        {QStringLiteral("content"), content},
        {QStringLiteral("caseSensitive"), caseSensitive},
        {QStringLiteral("updatedBy"), updatedBy},
        {QStringLiteral("isDeleted"), isDeleted},
        {QStringLiteral("source"), source},
        {QStringLiteral("isEnabled"), isEnabled},
        {QStringLiteral("blockedApps"), blockedApps},
    };
    if (updatedAt)
        object.insert(QStringLiteral("updatedAt"), json::timeValue(*updatedAt));
    return object;
}

CachedSharedSnippet CachedSharedSnippet::fromJson(const QJsonObject& object) {
    CachedSharedSnippet s;
    s.id = json::requireString(object, "id");
    s.groupId = json::requireString(object, "groupId");
    s.title = json::requireString(object, "title");
    s.abbreviation = json::requireString(object, "abbreviation");
    s.contentType = json::requireString(object, "contentType");
    s.content = json::requireString(object, "content");
    s.caseSensitive = json::requireBool(object, "caseSensitive");
    s.updatedBy = json::requireString(object, "updatedBy");
    s.isDeleted = json::requireBool(object, "isDeleted");
    if (const auto text = json::optionalString(object, "updatedAt")) {
        const auto time = storage::timeFromText(*text);
        if (!time)
            throw DecodingError("wrong type for key updatedAt");
        s.updatedAt = *time;
    }
    s.source = json::requireString(object, "source");
    s.isEnabled = json::requireBool(object, "isEnabled");
    s.blockedApps = json::requireString(object, "blockedApps");
    return s;
}

} // namespace quillmark
