#include "library/SyncGroup.h"

#include "library/JsonCoding.h"
#include "library/Snippet.h" // DecodingError

namespace quillmark {

QJsonObject SyncGroup::toJson() const {
    QJsonObject object{
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("action"), action},
    };
    if (description)
        object.insert(QStringLiteral("description"), *description);
    if (myRole)
        object.insert(QStringLiteral("myRole"), *myRole);
    return object;
}

SyncGroup SyncGroup::fromJson(const QJsonValue& value) {
    if (!value.isObject())
        throw DecodingError("a group is not a JSON object");
    const QJsonObject object = value.toObject();
    SyncGroup group;
    group.id = json::requireString(object, "id");
    group.name = json::requireString(object, "name");
    group.description = json::optionalString(object, "description");
    group.action = json::requireString(object, "action");
    group.myRole = json::optionalString(object, "myRole");
    return group;
}

QJsonArray SyncGroup::toJsonArray(const QList<SyncGroup>& groups) {
    QJsonArray array;
    for (const SyncGroup& group : groups)
        array.append(group.toJson());
    return array;
}

QList<SyncGroup> SyncGroup::fromJsonArray(const QJsonValue& value) {
    if (!value.isArray())
        throw DecodingError("groups are not a JSON array");
    QList<SyncGroup> groups;
    const QJsonArray array = value.toArray();
    groups.reserve(array.size());
    for (const QJsonValue& element : array)
        groups.append(fromJson(element));
    return groups;
}

} // namespace quillmark
