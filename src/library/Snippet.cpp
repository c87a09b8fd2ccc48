#include "library/Snippet.h"

#include "library/JsonCoding.h"

#include <SQLiteCpp/Database.h>

namespace quillmark {

Snippet Snippet::fromRow(const Row& row) {
    Snippet s;
    s.id = row.uuid("id");
    s.title = row.text("title");
    s.abbreviation = row.text("abbreviation");
    s.contentType = contentTypeFromRaw(row.text("contentType")).value_or(ContentType::plainText);
    s.content = row.text("content");
    s.richContent = row.optionalBytes("richContent");
    if (const auto raw = row.optionalText("scriptType"))
        s.scriptType = scriptTypeFromRaw(*raw);
    s.fillInFieldsData = row.optionalBytes("fillInFieldsData");
    s.groupId = row.optionalUuid("groupId");
    s.isEnabled = row.boolean("isEnabled");
    s.usageCount = row.integer("usageCount");
    s.isDeleted = row.boolean("isDeleted");
    s.createdAt = row.time("createdAt");
    s.updatedAt = row.time("updatedAt");
    // Columns of later schema versions: a database opened read-only before its migrations ran lacks them.
    s.caseSensitive = row.hasColumn("caseSensitive") ? row.optionalBoolean("caseSensitive").value_or(true) : true;
    s.allowedBundleIds = row.optionalText("allowedBundleIds");
    s.keepDelimiter = row.hasColumn("keepDelimiter") ? row.optionalBoolean("keepDelimiter").value_or(false) : false;
    s.expandImmediately =
        row.hasColumn("expandImmediately") ? row.optionalBoolean("expandImmediately").value_or(true) : true;
    return s;
}

bool Snippet::hasContentChanges(const Snippet& other) const {
    return title != other.title || abbreviation != other.abbreviation || contentType != other.contentType ||
           content != other.content || richContent != other.richContent || scriptType != other.scriptType ||
           fillInFieldsData != other.fillInFieldsData || caseSensitive != other.caseSensitive ||
           allowedBundleIds != other.allowedBundleIds || keepDelimiter != other.keepDelimiter ||
           expandImmediately != other.expandImmediately;
}

std::vector<std::pair<const char*, SqlValue>> Snippet::columnValues() const {
    return {
        {"id", sql::value(id)},
        {"title", sql::value(title)},
        {"abbreviation", sql::value(abbreviation)},
        {"contentType", sql::value(rawValue(contentType))},
        {"content", sql::value(content)},
        {"richContent", sql::value(richContent)},
        {"scriptType", scriptType ? sql::value(rawValue(*scriptType)) : SqlValue{}},
        {"fillInFieldsData", sql::value(fillInFieldsData)},
        {"groupId", sql::value(groupId)},
        {"isEnabled", sql::value(isEnabled)},
        {"usageCount", sql::value(usageCount)},
        {"isDeleted", sql::value(isDeleted)},
        {"createdAt", sql::value(createdAt)},
        {"updatedAt", sql::value(updatedAt)},
        {"caseSensitive", sql::value(caseSensitive)},
        {"allowedBundleIds", sql::value(allowedBundleIds)},
        {"keepDelimiter", sql::value(keepDelimiter)},
        {"expandImmediately", sql::value(expandImmediately)},
    };
}

const char* snippetColumnList() {
    return "id, title, abbreviation, contentType, content, richContent, scriptType, fillInFieldsData, groupId, "
           "isEnabled, usageCount, isDeleted, createdAt, updatedAt, caseSensitive, allowedBundleIds, "
           "keepDelimiter, expandImmediately";
}

void insertSnippet(SQLite::Database& db, const Snippet& snippet) {
    static const std::string sqlText = std::string("INSERT INTO snippets (") + snippetColumnList() +
                                       ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    SQLite::Statement statement(db, sqlText);
    int index = 1;
    for (const auto& [name, value] : snippet.columnValues())
        sql::bind(statement, index++, value);
    statement.exec();
}

bool updateSnippet(SQLite::Database& db, const Snippet& snippet) {
    static const std::string sqlText =
        "UPDATE snippets SET title = ?, abbreviation = ?, contentType = ?, content = ?, richContent = ?, "
        "scriptType = ?, fillInFieldsData = ?, groupId = ?, isEnabled = ?, usageCount = ?, isDeleted = ?, "
        "createdAt = ?, updatedAt = ?, caseSensitive = ?, allowedBundleIds = ?, keepDelimiter = ?, "
        "expandImmediately = ? WHERE id = ?";
    SQLite::Statement statement(db, sqlText);
    const auto values = snippet.columnValues();
    int index = 1;
    for (size_t i = 1; i < values.size(); ++i)
        sql::bind(statement, index++, values[i].second);
    sql::bind(statement, index, values[0].second);
    return statement.exec() > 0;
}

QJsonObject Snippet::toJson() const {
    QJsonObject o;
    o.insert(QStringLiteral("id"), json::uuidValue(id));
    o.insert(QStringLiteral("title"), title);
    o.insert(QStringLiteral("abbreviation"), abbreviation);
    o.insert(QStringLiteral("contentType"), rawValue(contentType));
    o.insert(QStringLiteral("content"), content);
    if (richContent)
        o.insert(QStringLiteral("richContent"), json::bytesValue(*richContent));
    if (scriptType)
        o.insert(QStringLiteral("scriptType"), rawValue(*scriptType));
    if (fillInFieldsData)
        o.insert(QStringLiteral("fillInFieldsData"), json::bytesValue(*fillInFieldsData));
    if (groupId)
        o.insert(QStringLiteral("groupId"), json::uuidValue(*groupId));
    o.insert(QStringLiteral("isEnabled"), isEnabled);
    o.insert(QStringLiteral("usageCount"), static_cast<double>(usageCount));
    o.insert(QStringLiteral("isDeleted"), isDeleted);
    o.insert(QStringLiteral("createdAt"), json::timeValue(createdAt));
    o.insert(QStringLiteral("updatedAt"), json::timeValue(updatedAt));
    o.insert(QStringLiteral("caseSensitive"), caseSensitive);
    if (allowedBundleIds)
        o.insert(QStringLiteral("allowedBundleIds"), *allowedBundleIds);
    o.insert(QStringLiteral("keepDelimiter"), keepDelimiter);
    o.insert(QStringLiteral("expandImmediately"), expandImmediately);
    return o;
}

Snippet Snippet::fromJson(const QJsonObject& o) {
    Snippet s;
    s.id = json::requireUuid(o, "id");
    s.title = json::requireString(o, "title");
    s.abbreviation = json::requireString(o, "abbreviation");
    const auto type = contentTypeFromRaw(json::requireString(o, "contentType"));
    if (!type)
        throw DecodingError("unknown contentType");
    s.contentType = *type;
    s.content = json::requireString(o, "content");
    s.richContent = json::optionalBytes(o, "richContent");
    if (const auto raw = json::optionalString(o, "scriptType")) {
        s.scriptType = scriptTypeFromRaw(*raw);
        if (!s.scriptType)
            throw DecodingError("unknown scriptType");
    }
    s.fillInFieldsData = json::optionalBytes(o, "fillInFieldsData");
    s.groupId = json::optionalUuid(o, "groupId");
    s.isEnabled = json::requireBool(o, "isEnabled");
    s.usageCount = json::requireInteger(o, "usageCount");
    s.isDeleted = json::requireBool(o, "isDeleted");
    s.createdAt = json::requireTime(o, "createdAt");
    s.updatedAt = json::requireTime(o, "updatedAt");
    s.caseSensitive = json::requireBool(o, "caseSensitive");
    s.allowedBundleIds = json::optionalString(o, "allowedBundleIds");
    s.keepDelimiter = json::requireBool(o, "keepDelimiter");
    s.expandImmediately = json::requireBool(o, "expandImmediately");
    return s;
}

} // namespace quillmark
