#pragma once

#include "expansion/macros/DateMacros.h"
#include "expansion/macros/MarkedText.h"

#include <limits>
#include <memory>
#include <optional>

namespace quillmark {

enum class DateUnit { year, month, week, day, hour, minute, second };

// The four date passes over marked text, with the ICU calendar and formatters made once per expansion and
// only when a date token is actually there. Dates are ICU dates: milliseconds since 1970 as a double.
class DateMacroEngine {
public:
    explicit DateMacroEngine(DateContext context);
    ~DateMacroEngine();
    DateMacroEngine(const DateMacroEngine&) = delete;
    DateMacroEngine& operator=(const DateMacroEngine&) = delete;

    // Removes the offset tokens; `workingDate` starts as the base date and moves by each in text order.
    MarkedText applyRelativeDateOffsets(const MarkedText& text, double& workingDate);
    MarkedText applyICUDateTokens(const MarkedText& text, double workingDate);
    MarkedText applyDateMath(const MarkedText& text, double workingDate);
    // Units marked `formatted` are copied as they are: a code's output is never a code again.
    MarkedText formatStrftimeCodes(const MarkedText& text, double date);

    // No pass makes the text longer than this; a token that would is left as written.
    void setSizeLimit(qsizetype limit) { sizeLimit_ = limit; }

    // Some calendars take a fraction of a millisecond per addition; one expansion makes at most this many.
    static constexpr int maxAdditions = 1000;

    // The date moved by the amount in the calendar, or none when the calendar cannot give one (also past
    // maxAdditions).
    std::optional<double> add(double date, DateUnit unit, qint64 amount);

    struct Icu;

private:
    Icu& icu();

    DateContext context_;
    std::unique_ptr<Icu> icu_;
    qsizetype sizeLimit_ = std::numeric_limits<qsizetype>::max();
    int additions_ = 0;
};

// Reads a run of decimal digits (any Unicode Nd) starting at `from`; returns its end.
qsizetype scanUnicodeDigits(QStringView text, qsizetype from);
// Reads sign (optional) and ASCII digits as a 64-bit integer; none on other digits or overflow.
std::optional<qint64> readDecimal(QStringView text);

} // namespace quillmark
