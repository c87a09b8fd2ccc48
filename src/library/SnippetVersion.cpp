#include "library/SnippetVersion.h"

#include "library/JsonCoding.h"

#include <SQLiteCpp/Database.h>

namespace quillmark {

SnippetVersion SnippetVersion::fromRow(const Row& row) {
    SnippetVersion v;
    v.id = row.uuid("id");
    v.snippetId = row.uuid("snippetId");
    v.title = row.text("title");
    v.abbreviation = row.text("abbreviation");
    v.content = row.text("content");
    const auto type = contentTypeFromRaw(row.text("contentType"));
    if (!type)
        throw RecordError("unknown contentType in snippetVersions");
    v.contentType = *type;
    v.createdAt = row.time("createdAt");
    return v;
}

void SnippetVersion::insert(SQLite::Database& db) const {
    SQLite::Statement statement(db, "INSERT INTO snippetVersions (id, snippetId, title, abbreviation, content, "
                                    "contentType, createdAt) VALUES (?, ?, ?, ?, ?, ?, ?)");
    sql::bind(statement, 1, sql::value(id));
    sql::bind(statement, 2, sql::value(snippetId));
    sql::bind(statement, 3, sql::value(title));
    sql::bind(statement, 4, sql::value(abbreviation));
    sql::bind(statement, 5, sql::value(content));
    sql::bind(statement, 6, sql::value(rawValue(contentType)));
    sql::bind(statement, 7, sql::value(createdAt));
    statement.exec();
}

QJsonObject SnippetVersion::toJson() const {
    QJsonObject o;
    o.insert(QStringLiteral("id"), json::uuidValue(id));
    o.insert(QStringLiteral("snippetId"), json::uuidValue(snippetId));
    o.insert(QStringLiteral("title"), title);
    o.insert(QStringLiteral("abbreviation"), abbreviation);
    o.insert(QStringLiteral("content"), content);
    o.insert(QStringLiteral("contentType"), rawValue(contentType));
    o.insert(QStringLiteral("createdAt"), json::timeValue(createdAt));
    return o;
}

SnippetVersion SnippetVersion::fromJson(const QJsonObject& o) {
    SnippetVersion v;
    v.id = json::requireUuid(o, "id");
    v.snippetId = json::requireUuid(o, "snippetId");
    v.title = json::requireString(o, "title");
    v.abbreviation = json::requireString(o, "abbreviation");
    v.content = json::requireString(o, "content");
    const auto type = contentTypeFromRaw(json::requireString(o, "contentType"));
    if (!type)
        throw DecodingError("unknown contentType");
    v.contentType = *type;
    v.createdAt = json::requireTime(o, "createdAt");
    return v;
}

} // namespace quillmark
