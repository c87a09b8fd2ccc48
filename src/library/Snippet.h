#pragma once

#include "library/ContentType.h"
#include "library/Row.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace quillmark {

// A JSON value that does not decode as the record it should be.
class DecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One stored snippet, table "snippets". Value equality over every field (times to the exact instant, bytes
// byte by byte). The table's editorContentRevision column is not a field: writing a snippet never touches it.
struct Snippet {
    QUuid id;
    QString title;
    QString abbreviation;
    ContentType contentType = ContentType::plainText;
    QString content;
    std::optional<QByteArray> richContent; // rich text or image bytes (images as TIFF)
    std::optional<ScriptType> scriptType;
    std::optional<QByteArray> fillInFieldsData; // JSON list of fill-in fields
    std::optional<QUuid> groupId;
    bool isEnabled = true;
    qint64 usageCount = 0;
    bool isDeleted = false;
    QDateTime createdAt;
    QDateTime updatedAt;
    bool caseSensitive = true;
    std::optional<QString> allowedBundleIds; // comma-joined identifiers of applications where it must not expand
    bool keepDelimiter = false;
    bool expandImmediately = true;

    bool operator==(const Snippet&) const = default;

    // The applications the snippet must not expand in, as stored. The stored name says the opposite of what
    // the field holds; code that applies the list reads it through this name.
    const std::optional<QString>& blockedBundleIdsText() const { return allowedBundleIds; }

    // True when any field that makes up the content differs: title, abbreviation, contentType, content,
    // richContent, scriptType, fillInFieldsData, caseSensitive, allowedBundleIds, keepDelimiter,
    // expandImmediately. Identity, group, switches, counters and times are not compared.
    bool hasContentChanges(const Snippet& other) const;

    // Builds a snippet from a result row by column name. Columns added by later schema versions default when
    // missing (caseSensitive true, allowedBundleIds none, keepDelimiter false, expandImmediately true); an
    // unknown content type reads as plainText and an unknown script type as none. Throws RecordError when a
    // required column is missing, NULL or unreadable.
    static Snippet fromRow(const Row& row);

    // The eighteen column values, named as the fields, in their storage forms (absent optionals as NULL).
    std::vector<std::pair<const char*, SqlValue>> columnValues() const;

    // General-purpose coding: keys are the field names; optionals are written only when present and may be
    // missing; every other key is required; enumerations code as their raw values. Throws DecodingError.
    QJsonObject toJson() const;
    static Snippet fromJson(const QJsonObject& object);
};

// Record-layer writes of a snippet (insert fails on an existing id; update returns whether a row changed).
void insertSnippet(SQLite::Database& db, const Snippet& snippet);
bool updateSnippet(SQLite::Database& db, const Snippet& snippet);

// Every column name of "snippets" that a Snippet writes, in field order, joined for SELECT lists.
const char* snippetColumnList();

} // namespace quillmark
