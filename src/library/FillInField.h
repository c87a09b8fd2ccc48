#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace quillmark {

enum class FillInFieldType { singleLine, multiLine, dropdown, datePicker, toggle };

// One field of a fill-in form. A snippet's fillInFieldsData holds the UTF-8 JSON text of a list of them.
struct FillInField {
    QUuid id;
    FillInFieldType type = FillInFieldType::singleLine;
    QString label;
    std::optional<QString> defaultValue;
    std::optional<QStringList> options;
    bool isOptional = false;

    bool operator==(const FillInField&) const = default;

    // JSON array of objects with sorted member names; absent optionals are left out; the empty list is "[]".
    static QByteArray encodeList(const QList<FillInField>& fields);
    // All or nothing: if any element fails to decode, the result is none.
    static std::optional<QList<FillInField>> decodeList(const QByteArray& json);
};

QString rawValue(FillInFieldType type);
std::optional<FillInFieldType> fillInFieldTypeFromRaw(QStringView raw);

} // namespace quillmark
