#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

// The forms in which values are stored in the database and bound into hand-written statements. A value
// written by the record layer and one bound by hand must compare equal in SQL, so every writer uses these.
namespace quillmark::storage {

// 36 characters, upper-case hexadecimal, hyphenated, no braces.
QString uuidText(const QUuid& id);

// Accepts the 36-character form in either letter case (braces are not accepted). Anything else is none.
std::optional<QUuid> uuidFromText(QStringView text);

// Exactly 16 bytes, the UUID's bytes in order. Anything else is none.
std::optional<QUuid> uuidFromBytes(const QByteArray& bytes);

// "yyyy-MM-dd HH:mm:ss.SSS" in UTC: always 23 characters.
QString timeText(const QDateTime& time);

// The lenient reader of stored times: a date "YYYY-MM-DD", optionally followed by a space or "T" and
// "HH:MM", optional ":SS", optional "." and one or more fraction digits (the first three are milliseconds),
// then optionally "Z" or "+HH:MM" / "-HH:MM". No zone means UTC. Anything else is none.
std::optional<QDateTime> timeFromText(QStringView text);

// Seconds since 1970-01-01 00:00:00 UTC, as stored numbers are read.
QDateTime timeFromEpochSeconds(double seconds);

// Truncates to whole milliseconds, which is what survives a round trip through storage.
QDateTime truncatedToMilliseconds(const QDateTime& time);

} // namespace quillmark::storage
