#include "library/JsonCoding.h"

#include "support/StorageForms.h"

#include <cmath>

namespace quillmark::json {

namespace {
QJsonValue member(const QJsonObject& object, const char* key) {
    const auto it = object.constFind(QLatin1String(key));
    if (it == object.constEnd())
        throw DecodingError(std::string("missing key ") + key);
    return *it;
}

[[noreturn]] void typeMismatch(const char* key) {
    throw DecodingError(std::string("wrong type for key ") + key);
}

bool present(const QJsonObject& object, const char* key) {
    const auto it = object.constFind(QLatin1String(key));
    return it != object.constEnd() && !it->isNull();
}
} // namespace

QJsonValue uuidValue(const QUuid& id) {
    return storage::uuidText(id);
}

QJsonValue timeValue(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QJsonValue bytesValue(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

QString requireString(const QJsonObject& object, const char* key) {
    const QJsonValue v = member(object, key);
    if (!v.isString())
        typeMismatch(key);
    return v.toString();
}

bool requireBool(const QJsonObject& object, const char* key) {
    const QJsonValue v = member(object, key);
    if (!v.isBool())
        typeMismatch(key);
    return v.toBool();
}

qint64 requireInteger(const QJsonObject& object, const char* key) {
    const QJsonValue v = member(object, key);
    const double d = v.toDouble();
    if (!v.isDouble() || std::floor(d) != d || std::abs(d) > 9.0e15)
        typeMismatch(key);
    return static_cast<qint64>(d);
}

QUuid requireUuid(const QJsonObject& object, const char* key) {
    const auto id = storage::uuidFromText(requireString(object, key));
    if (!id)
        typeMismatch(key);
    return *id;
}

QDateTime requireTime(const QJsonObject& object, const char* key) {
    const auto t = storage::timeFromText(requireString(object, key));
    if (!t)
        typeMismatch(key);
    return *t;
}

std::optional<QString> optionalString(const QJsonObject& object, const char* key) {
    if (!present(object, key))
        return std::nullopt;
    return requireString(object, key);
}

std::optional<QUuid> optionalUuid(const QJsonObject& object, const char* key) {
    if (!present(object, key))
        return std::nullopt;
    return requireUuid(object, key);
}

std::optional<QByteArray> optionalBytes(const QJsonObject& object, const char* key) {
    if (!present(object, key))
        return std::nullopt;
    const QString text = requireString(object, key);
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        typeMismatch(key);
    return *decoded;
}

} // namespace quillmark::json
