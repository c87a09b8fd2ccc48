#pragma once

#include "library/ContentType.h"
#include "library/Row.h"

#include <QDateTime>
#include <QJsonObject>
#include <QUuid>

namespace quillmark {

// An earlier state of a snippet, table "snippetVersions". Written when an existing snippet is saved.
struct SnippetVersion {
    QUuid id;
    QUuid snippetId;
    QString title;
    QString abbreviation;
    QString content;
    ContentType contentType = ContentType::plainText;
    QDateTime createdAt;

    bool operator==(const SnippetVersion&) const = default;

    // All seven columns are required; a content type that is no raw value is an error (RecordError).
    static SnippetVersion fromRow(const Row& row);
    void insert(SQLite::Database& db) const;

    QJsonObject toJson() const;
    static SnippetVersion fromJson(const QJsonObject& object); // throws DecodingError
};

} // namespace quillmark
