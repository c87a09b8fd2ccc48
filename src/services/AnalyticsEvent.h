#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillmark {

using AnalyticsProperties = QMap<QString, QString>;

// A usage event that passed the fixed rule table: a known name, exactly its keys, and every value within its
// rule. Nothing else can be built, so nothing else can be sent.
class AnalyticsEvent {
public:
    enum class Name {
        appLaunched,
        firstExpansion,
        activeSnippetMilestone,
        libraryImportStarted,
        libraryImportParsed,
        libraryImportCompleted,
    };

    // The validating constructor: none when the name is unknown (case-sensitive), a key is missing or extra,
    // or a value breaks its key's rule.
    static std::optional<AnalyticsEvent> make(const QString& name, const AnalyticsProperties& properties);

    static QList<Name> allNames();
    // The property keys the event must carry, sorted: a sender builds its properties from these so that it and
    // the rule table cannot drift apart.
    static QStringList propertyKeys(Name name);
    // The name on the wire ("app_launched"...).
    static QString nameText(Name name);
    static std::optional<Name> nameFromText(const QString& text);

    Name name() const { return name_; }
    const AnalyticsProperties& properties() const { return properties_; }

    // Compact JSON: {"name":...,"properties":{...}}.
    QByteArray toJson() const;

    friend bool operator==(const AnalyticsEvent&, const AnalyticsEvent&) = default;

private:
    AnalyticsEvent(Name name, AnalyticsProperties properties) : name_(name), properties_(std::move(properties)) {}

    Name name_;
    AnalyticsProperties properties_;
};

} // namespace quillmark
