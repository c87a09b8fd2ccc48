#pragma once

#include "library/Snippet.h"

#include <QJsonObject>
#include <QJsonValue>

// Small strict readers and writers for the general-purpose JSON coding of records.
namespace quillmark::json {

QJsonValue uuidValue(const QUuid& id);
QJsonValue timeValue(const QDateTime& time);    // ISO 8601 in UTC with milliseconds
QJsonValue bytesValue(const QByteArray& bytes); // Base64

// Required members throw DecodingError when missing or of the wrong type.
QString requireString(const QJsonObject& object, const char* key);
bool requireBool(const QJsonObject& object, const char* key);
qint64 requireInteger(const QJsonObject& object, const char* key);
QUuid requireUuid(const QJsonObject& object, const char* key);
QDateTime requireTime(const QJsonObject& object, const char* key);

// Optional members: none when missing or null; present but of the wrong type throws DecodingError.
std::optional<QString> optionalString(const QJsonObject& object, const char* key);
std::optional<QUuid> optionalUuid(const QJsonObject& object, const char* key);
std::optional<QByteArray> optionalBytes(const QJsonObject& object, const char* key);

} // namespace quillmark::json
