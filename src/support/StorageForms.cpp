#include "support/StorageForms.h"

#include <cmath>

namespace quillmark::storage {

QString uuidText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

namespace {
bool isHex(QChar c) {
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

bool isDigit(QChar c) {
    return c.unicode() >= '0' && c.unicode() <= '9';
}

// Reads exactly `count` ASCII digits at `pos`; advances `pos`.
std::optional<int> digits(QStringView text, qsizetype& pos, int count) {
    if (pos + count > text.size())
        return std::nullopt;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = text[pos + i];
        if (!isDigit(c))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    pos += count;
    return value;
}

bool expect(QStringView text, qsizetype& pos, char16_t c) {
    if (pos < text.size() && text[pos].unicode() == c) {
        ++pos;
        return true;
    }
    return false;
}
} // namespace

std::optional<QUuid> uuidFromText(QStringView text) {
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < 36; ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != QLatin1Char('-') : !isHex(text[i]))
            return std::nullopt;
    }
    const QUuid id = QUuid::fromString(text);
    if (id.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

std::optional<QUuid> uuidFromBytes(const QByteArray& bytes) {
    if (bytes.size() != 16)
        return std::nullopt;
    return QUuid::fromRfc4122(bytes);
}

QString timeText(const QDateTime& time) {
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

std::optional<QDateTime> timeFromText(QStringView text) {
    qsizetype pos = 0;
    const auto year = digits(text, pos, 4);
    if (!year || !expect(text, pos, '-'))
        return std::nullopt;
    const auto month = digits(text, pos, 2);
    if (!month || !expect(text, pos, '-'))
        return std::nullopt;
    const auto day = digits(text, pos, 2);
    if (!day)
        return std::nullopt;
    const QDate date(*year, *month, *day);
    if (!date.isValid())
        return std::nullopt;

    int hour = 0, minute = 0, second = 0, msec = 0, offsetSeconds = 0;
    if (pos < text.size()) {
        if (!expect(text, pos, ' ') && !expect(text, pos, 'T'))
            return std::nullopt;
        const auto h = digits(text, pos, 2);
        if (!h || !expect(text, pos, ':'))
            return std::nullopt;
        const auto m = digits(text, pos, 2);
        if (!m)
            return std::nullopt;
        hour = *h;
        minute = *m;
        if (expect(text, pos, ':')) {
            const auto s = digits(text, pos, 2);
            if (!s)
                return std::nullopt;
            second = *s;
            if (expect(text, pos, '.')) {
                int count = 0;
                int scale = 100;
                while (pos < text.size() && isDigit(text[pos])) {
                    if (count < 3) {
                        msec += (text[pos].unicode() - '0') * scale;
                        scale /= 10;
                    }
                    ++count;
                    ++pos;
                }
                if (count == 0)
                    return std::nullopt;
            }
        }
        if (pos < text.size()) {
            if (expect(text, pos, 'Z')) {
                offsetSeconds = 0;
            } else {
                const char16_t sign = text[pos].unicode();
                if (sign != '+' && sign != '-')
                    return std::nullopt;
                ++pos;
                const auto oh = digits(text, pos, 2);
                if (!oh || !expect(text, pos, ':'))
                    return std::nullopt;
                const auto om = digits(text, pos, 2);
                if (!om)
                    return std::nullopt;
                offsetSeconds = (*oh * 3600 + *om * 60) * (sign == '-' ? -1 : 1);
            }
        }
        if (pos != text.size())
            return std::nullopt;
    }
    const QTime clock(hour, minute, second, msec);
    if (!clock.isValid())
        return std::nullopt;
    QDateTime result(date, clock, Qt::UTC);
    return result.addSecs(-offsetSeconds);
}

QDateTime timeFromEpochSeconds(double seconds) {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(seconds * 1000.0)), Qt::UTC);
}

QDateTime truncatedToMilliseconds(const QDateTime& time) {
    // QDateTime already holds milliseconds; normalise the zone so equality is exact.
    return QDateTime::fromMSecsSinceEpoch(time.toMSecsSinceEpoch(), Qt::UTC);
}

} // namespace quillmark::storage
