#include "expansion/macros/DateMacros.h"

#include "expansion/macros/DateMacroEngine.h"
#include "expansion/macros/MacroTokens.h"

#include <QByteArray>

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

namespace quillmark {

namespace {

icu::UnicodeString toIcu(QStringView s) {
    return icu::UnicodeString(reinterpret_cast<const UChar*>(s.utf16()), int32_t(s.size()));
}

QString fromIcu(const icu::UnicodeString& s) {
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

// "de_DE.UTF-8@euro" -> "de_DE"; "C" and "POSIX" are ICU's en_US_POSIX.
QString localeFromEnvironment() {
    for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
        const QByteArray value = qgetenv(name);
        if (value.isEmpty())
            continue;
        QByteArray id = value;
        for (char stop : {'.', '@'}) {
            const auto at = id.indexOf(stop);
            if (at >= 0)
                id.truncate(at);
        }
        if (id == "C" || id == "POSIX")
            return QStringLiteral("en_US_POSIX");
        return QString::fromLatin1(id);
    }
    return QString::fromLatin1(icu::Locale::getDefault().getName());
}

// The eight key tokens and the selection mark: a date code must never take their closing "%".
qsizetype wholeTokenAt(QStringView text, qsizetype at) {
    const QStringView rest = text.mid(at);
    if (rest.startsWith(QStringLiteral("%key:"))) {
        for (const QString& token : keyTokens())
            if (rest.startsWith(token))
                return token.size();
    } else if (rest.startsWith(selectToMark())) {
        return selectToMark().size();
    }
    return 0;
}

// Where the complete key tokens and selection marks stand, left to right as the key pass meets them. A date
// token may not begin with their closing "%".
class WholeTokens {
public:
    explicit WholeTokens(QStringView text) {
        qsizetype p = text.indexOf(u'%');
        while (p >= 0) {
            const qsizetype length = wholeTokenAt(text, p);
            if (length) {
                ranges_.push_back({p, p + length});
                p = text.indexOf(u'%', p + length);
            } else {
                p = text.indexOf(u'%', p + 1);
            }
        }
    }
    // True when `at` lies strictly inside one of them (its first "%" belongs to nobody else).
    bool inside(qsizetype at) const {
        auto it = std::upper_bound(ranges_.begin(), ranges_.end(), at,
                                   [](qsizetype v, const std::pair<qsizetype, qsizetype>& r) { return v < r.first; });
        if (it == ranges_.begin())
            return false;
        --it;
        return at > it->first && at < it->second;
    }

private:
    std::vector<std::pair<qsizetype, qsizetype>> ranges_;
};

// The next occurrence of `what` from `from` that does not begin inside a whole token.
qsizetype indexOutside(QStringView text, QStringView what, qsizetype from, const WholeTokens& whole) {
    qsizetype p = text.indexOf(what, from);
    while (p >= 0 && whole.inside(p))
        p = text.indexOf(what, p + 1);
    return p;
}

bool isCodeLetter(QChar c) {
    switch (c.unicode()) {
    case 'Y':
    case 'm':
    case 'd':
    case 'H':
    case 'M':
    case 'S':
    case 'I':
    case 'p':
    case 'A':
    case 'a':
    case 'B':
    case 'b':
        return true;
    default:
        return false;
    }
}

} // namespace

DateContext DateContext::user() {
    DateContext context;
    context.localeId = localeFromEnvironment();
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    if (zone) {
        icu::UnicodeString id;
        zone->getID(id);
        context.timeZoneId = fromIcu(id);
    }
    return context;
}

qsizetype scanUnicodeDigits(QStringView text, qsizetype from) {
    qsizetype i = from;
    while (i < text.size()) {
        char32_t c = text[i].unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            width = 2;
        }
        if (u_charType(UChar32(c)) != U_DECIMAL_DIGIT_NUMBER)
            break;
        i += width;
    }
    return i;
}

std::optional<qint64> readDecimal(QStringView text) {
    bool negative = false;
    qsizetype i = 0;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    // Accumulate negatively so that the smallest 64-bit value reads too.
    qint64 value = 0;
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        if (value < lowest / 10 || value * 10 < lowest + digit)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    if (value == lowest)
        return std::nullopt;
    return -value;
}

struct DateMacroEngine::Icu {
    std::unique_ptr<icu::TimeZone> zone;
    icu::Locale locale;
    std::unique_ptr<icu::Calendar> calendar;
    std::unique_ptr<icu::SimpleDateFormat> patternFormatter;
    std::unique_ptr<icu::SimpleDateFormat> englishFormatter;
};

namespace {

// Calendars and formatters take tens of microseconds to make; each thread keeps the last set it made and
// hands it to the next expansion with the same settings. An engine owns the set while it runs, so a nested
// call on the same thread simply makes its own.
struct IcuCache {
    QString key;
    std::unique_ptr<DateMacroEngine::Icu> icu;
};
thread_local IcuCache icuCache;

QString cacheKey(const DateContext& context) {
    return context.localeId + QChar(0) + context.timeZoneId + QChar(0) + context.calendar;
}

} // namespace

DateMacroEngine::DateMacroEngine(DateContext context) : context_(std::move(context)) {}

DateMacroEngine::~DateMacroEngine() {
    if (icu_) {
        icuCache.key = cacheKey(context_);
        icuCache.icu = std::move(icu_);
    }
}

DateMacroEngine::Icu& DateMacroEngine::icu() {
    if (icu_)
        return *icu_;
    const QString key = cacheKey(context_);
    if (icuCache.icu && icuCache.key == key) {
        icu_ = std::move(icuCache.icu);
        return *icu_;
    }
    icu_ = std::make_unique<Icu>();
    icu_->zone.reset(context_.timeZoneId.isEmpty() ? icu::TimeZone::createDefault()
                                                   : icu::TimeZone::createTimeZone(toIcu(context_.timeZoneId)));
    icu_->locale = icu::Locale(context_.localeId.toUtf8().constData());
    if (!context_.calendar.isEmpty()) {
        UErrorCode status = U_ZERO_ERROR;
        icu_->locale.setKeywordValue("calendar", context_.calendar.toUtf8().constData(), status);
    }
    UErrorCode status = U_ZERO_ERROR;
    icu_->calendar.reset(icu::Calendar::createInstance(icu_->zone->clone(), icu_->locale, status));
    if (U_FAILURE(status))
        icu_->calendar.reset();
    return *icu_;
}

std::optional<double> DateMacroEngine::add(double date, DateUnit unit, qint64 amount) {
    // Past about ten thousand years ICU's arithmetic wraps or crawls (some calendars step month by month), and
    // no snippet needs such a date: the calendar gives none.
    constexpr qint64 years = 10000;
    UCalendarDateFields field = UCAL_DATE;
    qint64 bound = 0;
    switch (unit) {
    case DateUnit::year:
        field = UCAL_YEAR;
        bound = years;
        break;
    case DateUnit::month:
        field = UCAL_MONTH;
        bound = years * 12;
        break;
    case DateUnit::week:
        field = UCAL_WEEK_OF_YEAR;
        bound = years * 53;
        break;
    case DateUnit::day:
        field = UCAL_DATE;
        bound = years * 366;
        break;
    case DateUnit::hour:
        field = UCAL_HOUR_OF_DAY;
        bound = years * 366 * 24;
        break;
    case DateUnit::minute:
        field = UCAL_MINUTE;
        bound = std::numeric_limits<int32_t>::max();
        break;
    case DateUnit::second:
        field = UCAL_SECOND;
        bound = std::numeric_limits<int32_t>::max();
        break;
    }
    icu::Calendar* calendar = icu().calendar.get();
    if (!calendar || amount < -bound || amount > bound || additions_ >= maxAdditions)
        return std::nullopt;
    ++additions_;
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(date, status);
    calendar->add(field, int32_t(amount), status);
    const UDate result = calendar->getTime(status);
    constexpr double limit = double(years) * 366 * 24 * 3600 * 1000; // from 1970, either way
    if (U_FAILURE(status) || result < -limit || result > limit || (amount > 0 && result < date) ||
        (amount < 0 && result > date))
        return std::nullopt;
    return result;
}

MarkedText DateMacroEngine::applyRelativeDateOffsets(const MarkedText& in, double& workingDate) {
    const QStringView t(in.text);
    if (!t.contains(u'%'))
        return in;
    struct Unit {
        const char16_t* text;
        DateUnit unit;
    };
    static constexpr Unit units[] = {{u"y%", DateUnit::year}, {u"mo%", DateUnit::month},  {u"d%", DateUnit::day},
                                     {u"h%", DateUnit::hour}, {u"mi%", DateUnit::minute}, {u"s%", DateUnit::second}};
    const WholeTokens whole(t);
    MarkedText out;
    out.reserve(in.size());
    qsizetype copied = 0;
    qsizetype p = indexOutside(t, u"%", 0, whole);
    while (p >= 0 && p + 1 < t.size()) {
        qsizetype end = -1;
        const QChar sign = t[p + 1];
        if (sign == u'+' || sign == u'-') {
            const qsizetype digitsEnd = scanUnicodeDigits(t, p + 2);
            if (digitsEnd > p + 2) {
                for (const Unit& u : units) {
                    if (t.mid(digitsEnd).startsWith(QStringView(u.text))) {
                        end = digitsEnd + QStringView(u.text).size();
                        qint64 amount = readDecimal(t.mid(p + 2, digitsEnd - p - 2)).value_or(0);
                        if (sign != u'+')
                            amount = amount == std::numeric_limits<qint64>::min() ? amount : -amount;
                        if (const auto moved = add(workingDate, u.unit, amount))
                            workingDate = *moved;
                        break;
                    }
                }
            }
        }
        if (end < 0) {
            p = indexOutside(t, u"%", p + 1, whole);
            continue;
        }
        out.appendFrom(in, copied, p - copied);
        copied = end;
        p = indexOutside(t, u"%", end, whole);
    }
    if (copied == 0)
        return in;
    out.appendFrom(in, copied, t.size() - copied);
    return out;
}

MarkedText DateMacroEngine::applyICUDateTokens(const MarkedText& in, double workingDate) {
    const QStringView t(in.text);
    static const QString prefix = QStringLiteral("%icudate:");
    if (!t.contains(prefix))
        return in;
    const WholeTokens whole(t);
    qsizetype p = indexOutside(t, prefix, 0, whole);
    MarkedText out;
    out.reserve(in.size());
    qsizetype copied = 0;
    while (p >= 0) {
        const qsizetype start = p + prefix.size();
        const qsizetype close = t.indexOf(u'%', start);
        if (close < 0)
            break;
        if (close == start) {
            p = indexOutside(t, prefix, p + 1, whole);
            continue;
        }
        Icu& state = icu();
        UErrorCode status = U_ZERO_ERROR;
        const icu::UnicodeString pattern = toIcu(t.mid(start, close - start));
        if (!state.patternFormatter) {
            state.patternFormatter = std::make_unique<icu::SimpleDateFormat>(pattern, state.locale, status);
            if (U_FAILURE(status))
                state.patternFormatter.reset();
            else
                state.patternFormatter->setTimeZone(*state.zone);
        } else {
            state.patternFormatter->applyPattern(pattern);
        }
        icu::UnicodeString formatted;
        if (state.patternFormatter)
            state.patternFormatter->format(workingDate, formatted);
        out.appendFrom(in, copied, p - copied);
        if (out.size() + formatted.length() + (t.size() - close - 1) > sizeLimit_)
            out.appendFrom(in, p, close + 1 - p);
        else
            out.append(fromIcu(formatted), in.marksIn(p, close + 1 - p));
        copied = close + 1;
        p = indexOutside(t, prefix, copied, whole);
    }
    out.appendFrom(in, copied, t.size() - copied);
    return out;
}

MarkedText DateMacroEngine::applyDateMath(const MarkedText& in, double workingDate) {
    const QStringView t(in.text);
    static const QString head = QStringLiteral("%@");
    if (!t.contains(head))
        return in;
    const WholeTokens whole(t);
    qsizetype p = indexOutside(t, head, 0, whole);
    MarkedText out;
    out.reserve(in.size());
    qsizetype copied = 0;
    while (p >= 0) {
        const qsizetype signAt = p + 2;
        qsizetype digitsEnd = signAt;
        if (signAt < t.size() && (t[signAt] == u'+' || t[signAt] == u'-'))
            digitsEnd = scanUnicodeDigits(t, signAt + 1);
        const bool shaped =
            digitsEnd > signAt + 1 && digitsEnd < t.size() && QStringView(u"DMYWH").contains(t[digitsEnd]);
        if (!shaped) {
            p = indexOutside(t, head, p + 1, whole);
            continue;
        }
        // The format text runs to the next "%@" or the end; there is no closing "%".
        qsizetype end = indexOutside(t, head, digitsEnd + 1, whole);
        if (end < 0)
            end = t.size();
        std::optional<double> shifted;
        if (const auto amount = readDecimal(t.mid(signAt, digitsEnd - signAt))) {
            DateUnit unit = DateUnit::day;
            switch (t[digitsEnd].unicode()) {
            case 'M':
                unit = DateUnit::month;
                break;
            case 'Y':
                unit = DateUnit::year;
                break;
            case 'W':
                unit = DateUnit::week;
                break;
            case 'H':
                unit = DateUnit::hour;
                break;
            default:
                break;
            }
            shifted = add(workingDate, unit, *amount);
        }
        MarkedText formatted;
        if (shifted) {
            MarkedText tail;
            tail.appendFrom(in, digitsEnd + 1, end - digitsEnd - 1);
            formatted = formatStrftimeCodes(tail, *shifted);
            if (out.size() + (p - copied) + formatted.size() + (t.size() - end) > sizeLimit_)
                shifted.reset();
        }
        if (shifted) {
            out.appendFrom(in, copied, p - copied);
            const quint8 headMarks = in.marksIn(p, digitsEnd + 1 - p);
            // What the token produced is done with dates: the whole-text code pass must not read it again.
            for (qsizetype i = 0; i < formatted.size(); ++i) {
                const quint8 m = formatted.marks[size_t(i)];
                out.append(formatted.text[i],
                           quint8(m | MacroMark::formatted | ((m & MacroMark::formatted) ? headMarks : 0)));
            }
            copied = end;
        }
        p = end < t.size() ? end : -1;
    }
    out.appendFrom(in, copied, t.size() - copied);
    return out;
}

MarkedText DateMacroEngine::formatStrftimeCodes(const MarkedText& in, double date) {
    const QStringView t(in.text);
    if (!t.contains(u'%'))
        return in;
    struct Parts {
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    };
    std::optional<Parts> parts;
    std::array<std::optional<QString>, 4> names; // A, a, B, b
    auto components = [&]() -> const Parts& {
        if (parts)
            return *parts;
        parts.emplace();
        if (icu::Calendar* calendar = icu().calendar.get()) {
            UErrorCode status = U_ZERO_ERROR;
            calendar->setTime(date, status);
            auto get = [&](UCalendarDateFields f) {
                UErrorCode s = U_ZERO_ERROR;
                const int32_t v = calendar->get(f, s);
                return U_SUCCESS(s) && U_SUCCESS(status) ? int(v) : 0;
            };
            parts->year = get(UCAL_YEAR);
            parts->month = get(UCAL_MONTH) + (U_SUCCESS(status) ? 1 : 0);
            parts->day = get(UCAL_DATE);
            parts->hour = get(UCAL_HOUR_OF_DAY);
            parts->minute = get(UCAL_MINUTE);
            parts->second = get(UCAL_SECOND);
        }
        return *parts;
    };
    auto name = [&](int which) -> QString {
        if (names[size_t(which)])
            return *names[size_t(which)];
        static constexpr const char16_t* patterns[] = {u"EEEE", u"EEE", u"MMMM", u"MMM"};
        Icu& state = icu();
        if (!state.englishFormatter) {
            UErrorCode status = U_ZERO_ERROR;
            state.englishFormatter = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(patterns[which]),
                                                                             icu::Locale("en_US_POSIX"), status);
            if (U_FAILURE(status))
                state.englishFormatter.reset();
            else
                state.englishFormatter->setTimeZone(*state.zone);
        }
        icu::UnicodeString result;
        if (state.englishFormatter) {
            state.englishFormatter->applyPattern(icu::UnicodeString(patterns[which]));
            state.englishFormatter->format(date, result);
        }
        names[size_t(which)] = fromIcu(result);
        return *names[size_t(which)];
    };
    auto two = [](int v) { return QString::asprintf("%02d", v); };

    MarkedText out;
    out.reserve(in.size() + 16);
    qsizetype i = 0;
    while (i < t.size()) {
        const qsizetype p = t.indexOf(u'%', i);
        if (p < 0)
            break;
        out.appendFrom(in, i, p - i);
        if (const qsizetype whole = wholeTokenAt(t, p)) {
            out.appendFrom(in, p, whole);
            i = p + whole;
            continue;
        }
        if (p + 1 >= t.size() || !isCodeLetter(t[p + 1]) || !in.isFree(p, 2, MacroMark::formatted)) {
            out.appendFrom(in, p, 1);
            i = p + 1;
            continue;
        }
        QString value;
        switch (t[p + 1].unicode()) {
        case 'Y':
            value = QString::asprintf("%04d", components().year);
            break;
        case 'm':
            value = two(components().month);
            break;
        case 'd':
            value = two(components().day);
            break;
        case 'H':
            value = two(components().hour);
            break;
        case 'M':
            value = two(components().minute);
            break;
        case 'S':
            value = two(components().second);
            break;
        case 'I': {
            const int h = components().hour;
            value = two(h == 0 ? 12 : (h > 12 ? h - 12 : h));
            break;
        }
        case 'p':
            value = components().hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
            break;
        case 'A':
            value = name(0);
            break;
        case 'a':
            value = name(1);
            break;
        case 'B':
            value = name(2);
            break;
        case 'b':
            value = name(3);
            break;
        default:
            break;
        }
        if (out.size() + value.size() + (t.size() - p - 2) > sizeLimit_)
            out.appendFrom(in, p, 2);
        else
            out.append(value, quint8(in.marksIn(p, 2) | MacroMark::formatted));
        i = p + 2;
    }
    out.appendFrom(in, i, t.size() - i);
    return out;
}

// Plain-text forms: the text as local content, dates as QDateTime.

namespace {
double toIcuDate(const QDateTime& date) {
    return double((date.isValid() ? date : QDateTime::currentDateTimeUtc()).toMSecsSinceEpoch());
}
} // namespace

RelativeDateResult applyRelativeDateOffsets(QStringView text, const QDateTime& baseDate, const DateContext& context) {
    DateMacroEngine engine(context);
    double working = toIcuDate(baseDate);
    MarkedText out = engine.applyRelativeDateOffsets(MarkedText(text.toString(), 0), working);
    return {out.text, QDateTime::fromMSecsSinceEpoch(qint64(working), Qt::UTC)};
}

QString applyICUDateTokens(QStringView text, const QDateTime& workingDate, const DateContext& context) {
    DateMacroEngine engine(context);
    return engine.applyICUDateTokens(MarkedText(text.toString(), 0), toIcuDate(workingDate)).text;
}

QString applyDateMath(QStringView text, const QDateTime& workingDate, const DateContext& context) {
    DateMacroEngine engine(context);
    return engine.applyDateMath(MarkedText(text.toString(), 0), toIcuDate(workingDate)).text;
}

QString formatStrftimeCodes(QStringView text, const QDateTime& date, const DateContext& context) {
    DateMacroEngine engine(context);
    return engine.formatStrftimeCodes(MarkedText(text.toString(), 0), toIcuDate(date)).text;
}

} // namespace quillmark
