#pragma once

#include "library/Row.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>
#include <utility>
#include <vector>

namespace quillmark {

// A named, ordered folder of snippets, table "snippetGroups".
struct SnippetGroup {
    QUuid id;
    QString name;
    std::optional<QString> icon; // a symbol name; none means the library window's default
    qint64 sortOrder = 0;        // lower values first
    bool isEnabled = true;

    bool operator==(const SnippetGroup&) const = default;

    // id, name, sortOrder and isEnabled must be present and decodable (RecordError); icon may be NULL or missing.
    static SnippetGroup fromRow(const Row& row);

    // The five column values in storage forms (an absent icon as NULL).
    std::vector<std::pair<const char*, SqlValue>> columnValues() const;

    // Coding keys "id", "name", "icon" (only when present), "sortOrder", "isEnabled". Throws DecodingError.
    QJsonObject toJson() const;
    static SnippetGroup fromJson(const QJsonObject& object);
};

} // namespace quillmark
