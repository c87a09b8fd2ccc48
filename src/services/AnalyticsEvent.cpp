#include "services/AnalyticsEvent.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <variant>

namespace quillmark {

namespace {

struct CountRule {
    qint64 lowest;
    qint64 highest;
};
using Rule = std::variant<QSet<QString>, CountRule>;
using RuleMap = QMap<QString, Rule>;

struct NameEntry {
    AnalyticsEvent::Name name;
    const char* text;
};

constexpr NameEntry names[] = {
    {AnalyticsEvent::Name::appLaunched, "app_launched"},
    {AnalyticsEvent::Name::firstExpansion, "first_expansion"},
    {AnalyticsEvent::Name::activeSnippetMilestone, "active_snippet_milestone"},
    {AnalyticsEvent::Name::libraryImportStarted, "library_import_started"},
    {AnalyticsEvent::Name::libraryImportParsed, "library_import_parsed"},
    {AnalyticsEvent::Name::libraryImportCompleted, "library_import_completed"},
};

RuleMap counts(std::initializer_list<const char*> keys, CountRule rule) {
    RuleMap map;
    for (const char* key : keys)
        map.insert(QString::fromLatin1(key), rule);
    return map;
}

RuleMap rulesFor(AnalyticsEvent::Name name) {
    switch (name) {
    case AnalyticsEvent::Name::appLaunched:
    case AnalyticsEvent::Name::firstExpansion:
        return {};
    case AnalyticsEvent::Name::activeSnippetMilestone:
        return {
            {QStringLiteral("count"), QSet<QString>{QStringLiteral("10"), QStringLiteral("15"), QStringLiteral("20")}}};
    case AnalyticsEvent::Name::libraryImportStarted:
        return counts({"file_count"}, {1, 1000});
    case AnalyticsEvent::Name::libraryImportParsed:
        return counts(
            {"supported_count", "group_count", "script_count", "plain_text_fallback_count", "unsupported_count"},
            {0, 100000});
    case AnalyticsEvent::Name::libraryImportCompleted:
        return counts(
            {"saved_count", "active_count", "inactive_count", "plain_text_fallback_count", "unsupported_count"},
            {0, 100000});
    }
    return {};
}

// Only the integer's own decimal rendering passes: no "+", no leading zero, no "-0", no blanks.
bool satisfiesCount(const QString& value, const CountRule& rule) {
    if (value.isEmpty())
        return false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        const bool sign = i == 0 && (c == QLatin1Char('+') || c == QLatin1Char('-'));
        if (!sign && (c < QLatin1Char('0') || c > QLatin1Char('9')))
            return false;
    }
    bool ok = false;
    const qint64 number = value.toLongLong(&ok, 10);
    if (!ok || QString::number(number) != value)
        return false;
    return number >= rule.lowest && number <= rule.highest;
}

bool satisfies(const QString& value, const Rule& rule) {
    if (const auto* allowed = std::get_if<QSet<QString>>(&rule))
        return allowed->contains(value);
    return satisfiesCount(value, std::get<CountRule>(rule));
}

} // namespace

QList<AnalyticsEvent::Name> AnalyticsEvent::allNames() {
    QList<Name> all;
    for (const auto& entry : names)
        all.append(entry.name);
    return all;
}

QStringList AnalyticsEvent::propertyKeys(Name name) {
    return rulesFor(name).keys();
}

QString AnalyticsEvent::nameText(Name name) {
    for (const auto& entry : names) {
        if (entry.name == name)
            return QString::fromLatin1(entry.text);
    }
    return {};
}

std::optional<AnalyticsEvent::Name> AnalyticsEvent::nameFromText(const QString& text) {
    for (const auto& entry : names) {
        if (text == QLatin1String(entry.text))
            return entry.name;
    }
    return std::nullopt;
}

std::optional<AnalyticsEvent> AnalyticsEvent::make(const QString& name, const AnalyticsProperties& properties) {
    const auto known = nameFromText(name);
    if (!known)
        return std::nullopt;
    const RuleMap rules = rulesFor(*known);
    if (rules.size() != properties.size())
        return std::nullopt;
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        const auto rule = rules.constFind(it.key());
        if (rule == rules.cend() || !satisfies(it.value(), *rule))
            return std::nullopt;
    }
    return AnalyticsEvent(*known, properties);
}

QByteArray AnalyticsEvent::toJson() const {
    QJsonObject propertiesObject;
    for (auto it = properties_.cbegin(); it != properties_.cend(); ++it)
        propertiesObject.insert(it.key(), it.value());
    // QJsonObject sorts its keys, which puts "name" before "properties" as the service expects to read it.
    QJsonObject body;
    body.insert(QStringLiteral("name"), nameText(name_));
    body.insert(QStringLiteral("properties"), propertiesObject);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

} // namespace quillmark
