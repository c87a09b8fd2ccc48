#include "library/FillInField.h"

#include "support/StorageForms.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace quillmark {

QString rawValue(FillInFieldType type) {
    switch (type) {
    case FillInFieldType::singleLine:
        return QStringLiteral("singleLine");
    case FillInFieldType::multiLine:
        return QStringLiteral("multiLine");
    case FillInFieldType::dropdown:
        return QStringLiteral("dropdown");
    case FillInFieldType::datePicker:
        return QStringLiteral("datePicker");
    case FillInFieldType::toggle:
        return QStringLiteral("toggle");
    }
    return QStringLiteral("singleLine");
}

std::optional<FillInFieldType> fillInFieldTypeFromRaw(QStringView raw) {
    for (auto t : {FillInFieldType::singleLine, FillInFieldType::multiLine, FillInFieldType::dropdown,
                   FillInFieldType::datePicker, FillInFieldType::toggle}) {
        if (raw == rawValue(t))
            return t;
    }
    return std::nullopt;
}

QByteArray FillInField::encodeList(const QList<FillInField>& fields) {
    QJsonArray array;
    for (const FillInField& f : fields) {
        QJsonObject o; // QJsonObject keeps its members sorted by name
        o.insert(QStringLiteral("id"), storage::uuidText(f.id));
        o.insert(QStringLiteral("type"), rawValue(f.type));
        o.insert(QStringLiteral("label"), f.label);
        if (f.defaultValue)
            o.insert(QStringLiteral("defaultValue"), *f.defaultValue);
        if (f.options)
            o.insert(QStringLiteral("options"), QJsonArray::fromStringList(*f.options));
        o.insert(QStringLiteral("isOptional"), f.isOptional);
        array.append(o);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<FillInField>> FillInField::decodeList(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<FillInField> fields;
    for (const QJsonValue& element : document.array()) {
        if (!element.isObject())
            return std::nullopt;
        const QJsonObject o = element.toObject();
        FillInField f;
        const QJsonValue id = o.value(QStringLiteral("id"));
        const QJsonValue type = o.value(QStringLiteral("type"));
        const QJsonValue label = o.value(QStringLiteral("label"));
        const QJsonValue isOptional = o.value(QStringLiteral("isOptional"));
        if (!id.isString() || !type.isString() || !label.isString() || !isOptional.isBool())
            return std::nullopt;
        const auto parsedId = storage::uuidFromText(id.toString());
        const auto parsedType = fillInFieldTypeFromRaw(type.toString());
        if (!parsedId || !parsedType)
            return std::nullopt;
        f.id = *parsedId;
        f.type = *parsedType;
        f.label = label.toString();
        f.isOptional = isOptional.toBool();
        const QJsonValue defaultValue = o.value(QStringLiteral("defaultValue"));
        if (!defaultValue.isUndefined() && !defaultValue.isNull()) {
            if (!defaultValue.isString())
                return std::nullopt;
            f.defaultValue = defaultValue.toString();
        }
        const QJsonValue options = o.value(QStringLiteral("options"));
        if (!options.isUndefined() && !options.isNull()) {
            if (!options.isArray())
                return std::nullopt;
            QStringList list;
            for (const QJsonValue& option : options.toArray()) {
                if (!option.isString())
                    return std::nullopt;
                list.append(option.toString());
            }
            f.options = list;
        }
        fields.append(f);
    }
    return fields;
}

} // namespace quillmark
