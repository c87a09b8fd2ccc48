#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace quillmark {

// Reads an internet date-time exactly: "yyyy-MM-ddTHH:mm:ss", an optional fraction after ".", then "Z" or an
// offset "+hh:mm" / "-hh:mm". Anything else (a space for "T", a missing zone, a date alone, lower-case
// letters) is none. The result is in UTC; fractions finer than a millisecond are cut off.
std::optional<QDateTime> readInternetDateTime(const QString& text);

// The time in UTC with whole seconds (cut off, never rounded up) and "Z", as "2024-05-01T10:00:00Z".
QString writeInternetDateTime(const QDateTime& time);

} // namespace quillmark
