#include "library/SnippetGroup.h"

#include "library/JsonCoding.h"

namespace quillmark {

SnippetGroup SnippetGroup::fromRow(const Row& row) {
    SnippetGroup g;
    g.id = row.uuid("id");
    g.name = row.text("name");
    g.icon = row.optionalText("icon");
    g.sortOrder = row.integer("sortOrder");
    g.isEnabled = row.boolean("isEnabled");
    return g;
}

std::vector<std::pair<const char*, SqlValue>> SnippetGroup::columnValues() const {
    return {{"id", sql::value(id)},
            {"name", sql::value(name)},
            {"icon", sql::value(icon)},
            {"sortOrder", sql::value(sortOrder)},
            {"isEnabled", sql::value(isEnabled)}};
}

QJsonObject SnippetGroup::toJson() const {
    QJsonObject o;
    o.insert(QStringLiteral("id"), json::uuidValue(id));
    o.insert(QStringLiteral("name"), name);
    if (icon)
        o.insert(QStringLiteral("icon"), *icon);
    o.insert(QStringLiteral("sortOrder"), static_cast<double>(sortOrder));
    o.insert(QStringLiteral("isEnabled"), isEnabled);
    return o;
}

SnippetGroup SnippetGroup::fromJson(const QJsonObject& o) {
    SnippetGroup g;
    g.id = json::requireUuid(o, "id");
    g.name = json::requireString(o, "name");
    g.icon = json::optionalString(o, "icon");
    g.sortOrder = json::requireInteger(o, "sortOrder");
    g.isEnabled = json::requireBool(o, "isEnabled");
    return g;
}

} // namespace quillmark
