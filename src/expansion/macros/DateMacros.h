#pragma once

#include <QDateTime>
#include <QString>

namespace quillmark {

// The calendar, time zone and locale that date macros use. Tests pass fixed ones; expansion passes user().
struct DateContext {
    // ICU locale id ("de_DE", "th_TH@calendar=buddhist"): the language of "%icudate:" and the default calendar.
    QString localeId;
    // IANA zone id ("Europe/Berlin").
    QString timeZoneId;
    // ICU calendar type ("gregorian", "buddhist", ...); empty means the locale's own calendar.
    QString calendar;

    // The user's settings as they are now: locale from LC_ALL, LC_TIME or LANG; the host's time zone.
    static DateContext user();
};

struct RelativeDateResult {
    QString text;
    QDateTime workingDate;
};

// Removes every "%+1d%"-style offset and moves the base date by each, in text order.
RelativeDateResult applyRelativeDateOffsets(QStringView text, const QDateTime& baseDate, const DateContext& context);

// Formats each "%icudate:PATTERN%" with the context's locale, calendar and zone.
QString applyICUDateTokens(QStringView text, const QDateTime& workingDate, const DateContext& context);

// "%@+1D<format>": the format text up to the next "%@" is formatted with the working date moved by the amount.
QString applyDateMath(QStringView text, const QDateTime& workingDate, const DateContext& context);

// The strftime-style codes (%Y %m %d %H %M %S %I %p %A %a %B %b) in one left-to-right scan: a code's output is
// never read again, and the eight key tokens and "%selectto%" are copied whole so no code takes their "%".
QString formatStrftimeCodes(QStringView text, const QDateTime& date, const DateContext& context);

} // namespace quillmark
