#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace quillmark {

// A shared group as the sharing service reports it. Kept inside the stored synchronisation metadata and
// published to the library window.
struct SyncGroup {
    QString id;
    QString name;
    std::optional<QString> description;
    QString action; // "deleted" marks a group the service deleted
    std::optional<QString> myRole;

    bool operator==(const SyncGroup&) const = default;

    bool isDeleted() const { return action == QLatin1String("deleted"); }

    // Keys "id", "name", "description", "action", "myRole"; absent optionals are left out.
    QJsonObject toJson() const;
    // "id", "name" and "action" are required strings; the optionals may be missing or null; other keys are
    // ignored. Throws DecodingError.
    static SyncGroup fromJson(const QJsonValue& value);

    static QJsonArray toJsonArray(const QList<SyncGroup>& groups);
    // The whole array or nothing: one element that does not read fails it. Throws DecodingError.
    static QList<SyncGroup> fromJsonArray(const QJsonValue& value);
};

} // namespace quillmark
