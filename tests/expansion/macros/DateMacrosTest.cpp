#include "expansion/macros/DateMacros.h"
#include "expansion/macros/DateMacroEngine.h"
#include "expansion/macros/MacroEngine.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace quillmark;

namespace {

const DateContext kBerlin{QStringLiteral("en_US"), QStringLiteral("Europe/Berlin"), {}};

QDateTime berlin(int y, int mo, int d, int h, int mi, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone("Europe/Berlin"));
}

QString expand(const QString& content, const QDateTime& at, const DateContext& context = kBerlin) {
    MacroOptions options;
    options.dates = context;
    return expandMacros(content, {}, at, options).text;
}

} // namespace

TEST(DateMacrosTest, WorkedExamples) {
    struct Case {
        QString content;
        QDateTime at;
        QString text;
    };
    const QDateTime march5 = berlin(2026, 3, 5, 9, 7, 3);
    const Case cases[] = {
        {"%Y-%m-%d", march5, "2026-03-05"},
        {"%I:%M %p", march5, "09:07 AM"},
        {"%H:%M:%S", march5, "09:07:03"},
        {"%I %p", berlin(2026, 3, 5, 0, 30), "12 AM"},
        {"%I %p", berlin(2026, 3, 5, 12, 0), "12 PM"},
        {"%I %p", berlin(2026, 3, 5, 23, 0), "11 PM"},
        {"%A %a %B %b", march5, "Thursday Thu March Mar"},
        // Offsets act on codes before them too, and disappear.
        {"%Y %+1y%", march5, "2027 "},
        // Offsets add up in text order.
        {"%+1mo%%-1d%%Y-%m-%d", berlin(2026, 1, 31, 10, 0), "2026-02-27"},
        {"%-1d%%+1mo%%Y-%m-%d", berlin(2026, 1, 31, 10, 0), "2026-02-28"},
        {"%+14h%%d %H", berlin(2026, 3, 5, 20, 0), "06 10"},
        {"%+1mi%%-2s%%M:%S", march5, "08:01"},
        // Date math: each tail with its own shifted date, not added up.
        {"%@+1D%A", march5, "Friday"},
        {"Due %@+7D%Y-%m-%d, today %@+0D%d", march5, "Due 2026-03-12, today 05"},
        {"%@-1M%B %@+1Y%Y %@+2W%d %@+3H%H", march5, "February 2027 19 12"},
        // An amount that does not fit 64 bits leaves the token as typed (and the later code pass reads its tail).
        {"%@+99999999999999999999D%Y", march5, "%@+99999999999999999999D2026"},
        // An offset that does not read as a number counts as 0 and is still removed.
        {"%+99999999999999999999d%%d", march5, "05"},
        // Non-ASCII digits match the shape: the offset goes (as 0); date math stays.
        {QString("%+") + QChar(0x0663) + "d%%d", march5, "05"},
        {QString::fromUtf8("%@+\xD9\xA3"
                           "D%d"),
         march5,
         QString::fromUtf8("%@+\xD9\xA3"
                           "D05")},
        // Ten thousand years and more: no calendar answer, the working date stays.
        {"%+20000y%%Y %+7000y%%+7000y%", march5, "9026 "},
        {"%@+20000Y%Y", march5, "%@+20000Y2026"},
        {"%icudate:yyyy-MM-dd HH:mm%", march5, "2026-03-05 09:07"},
        {"%icudate:%x", march5, "%icudate:%x"},
        {"100% sure, %Q %y %%", march5, "100% sure, %Q %y %%"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(expand(c.content, c.at), c.text) << c.content.toStdString();
}

TEST(DateMacrosTest, OneExpansionMakesABoundedNumberOfCalendarAdditions) {
    // Thousands of offsets in an imported snippet must not hold up typing: past the bound they change nothing.
    const QString content = QString("%+1d%").repeated(DateMacroEngine::maxAdditions + 5) + "%Y-%m-%d";
    EXPECT_EQ(expand(content, berlin(2026, 1, 1, 12, 0)), "2028-09-27");
}

TEST(DateMacrosTest, CodesNeverTakeTheClosingPercentOfAKeyToken) {
    // On a Thursday: a Part-literal pass would turn "%A" of "%key:tab%Address" into the weekday.
    MacroOptions options;
    options.dates = kBerlin;
    const MacroResult r = expandMacros("Name:%key:tab%Address", {}, berlin(2026, 3, 5, 9, 0), options);
    EXPECT_EQ(r.text, "Name:Address");
    ASSERT_EQ(r.keyActions.size(), 1);
    EXPECT_EQ(r.keyActions[0], (KeyAction{KeyAction::Key::tab, 5}));

    // Nor do the other date notations begin with it.
    struct Case {
        QString content;
        QString text;
    };
    const Case cases[] = {
        {"%key:tab%+1d%x", "+1d%x"},
        {"%key:tab%@+1D%d", "@+1D05"},
        {"%key:tab%icudate:yyyy%", "icudate:yyyy%"},
        {"%@+1D%d%key:tab%@+1D%d", "06@+1D06"},
    };
    for (const Case& c : cases) {
        const MacroResult k = expandMacros(c.content, {}, berlin(2026, 3, 5, 9, 0), options);
        EXPECT_EQ(k.text, c.text) << c.content.toStdString();
        EXPECT_EQ(k.keyActions.size(), 1) << c.content.toStdString();
    }

    const MacroResult s = expandMacros("a%selectto%Monday%|", {}, berlin(2026, 3, 5, 9, 0), options);
    EXPECT_EQ(s.text, "aMonday");
    EXPECT_EQ(s.selectToOffset, 1);
    EXPECT_EQ(s.cursorOffset, 7);
}

TEST(DateMacrosTest, ACodesOutputIsNeverReadAgain) {
    // "%%p" at 09:00 is "%AM", not the weekday followed by "M"; also through a date-math tail.
    EXPECT_EQ(expand("%%p", berlin(2026, 3, 5, 9, 0)), "%AM");
    EXPECT_EQ(expand("%@+0D%%p", berlin(2026, 3, 5, 9, 0)), "%AM");
    EXPECT_EQ(expand("%%Y%%m", berlin(2026, 3, 5, 9, 0)), "%2026%03");
}

TEST(DateMacrosTest, HourArithmeticAcrossDaylightSavingFollowsTheCalendar) {
    // Berlin springs forward at 02:00 on 29 March 2026: one hour after 01:30 is 03:30 wall time, while a day
    // later keeps the wall time.
    const QDateTime before = berlin(2026, 3, 29, 1, 30);
    EXPECT_EQ(expand("%+1h%%H:%M", before), "03:30");
    EXPECT_EQ(expand("%@+1H%H:%M", before), "03:30");
    EXPECT_EQ(expand("%+1d%%H:%M", berlin(2026, 3, 28, 2, 30)), "03:30"); // 02:30 does not exist on the 29th
    EXPECT_EQ(expand("%+1d%%H:%M", berlin(2026, 3, 28, 9, 15)), "09:15");
    const RelativeDateResult moved = applyRelativeDateOffsets(u"x%+1h%", before, kBerlin);
    EXPECT_EQ(moved.text, "x");
    EXPECT_EQ(before.secsTo(moved.workingDate), 3600);
}

TEST(DateMacrosTest, IcuPatternsFollowTheLocaleAndCalendarButCodesStayEnglish) {
    const QDateTime at = berlin(2026, 3, 5, 9, 0);
    const DateContext german{QStringLiteral("de_DE"), QStringLiteral("Europe/Berlin"), {}};
    EXPECT_EQ(expand("%icudate:EEEE% %A %B", at, german), "Donnerstag Thursday March");
    const DateContext thai{QStringLiteral("th_TH"), QStringLiteral("Asia/Bangkok"), QStringLiteral("buddhist")};
    EXPECT_EQ(expand("%Y %icudate:y%", at, thai), "2569 2569");
    // The zone decides the day: 09:00 in Berlin is already evening in Auckland.
    const DateContext auckland{QStringLiteral("en_US"), QStringLiteral("Pacific/Auckland"), {}};
    EXPECT_EQ(expand("%d %H", at, auckland), "05 21");
}

TEST(DateMacrosTest, PlainFormsMatchTheEngine) {
    const QDateTime at = berlin(2026, 3, 5, 9, 7, 3);
    EXPECT_EQ(formatStrftimeCodes(u"%Y/%m/%d %%p", at, kBerlin), "2026/03/05 %AM");
    EXPECT_EQ(applyDateMath(u"%@+1D%d and %@-1D%d", at, kBerlin), "06 and 04");
    EXPECT_EQ(applyICUDateTokens(u"[%icudate:MMM d%]", at, kBerlin), "[Mar 5]");
}

TEST(DateMacrosTest, UserSettingsComeFromTheEnvironment) {
    const QByteArray oldAll = qgetenv("LC_ALL"), oldTime = qgetenv("LC_TIME"), oldTz = qgetenv("TZ");
    qunsetenv("LC_ALL");
    qputenv("LC_TIME", "de_DE.UTF-8@euro");
    qputenv("TZ", "Asia/Tokyo");
    const DateContext user = DateContext::user();
    EXPECT_EQ(user.localeId, "de_DE");
    EXPECT_EQ(user.timeZoneId, "Asia/Tokyo");
    EXPECT_TRUE(user.calendar.isEmpty());
    qputenv("LC_ALL", "C.UTF-8");
    EXPECT_EQ(DateContext::user().localeId, "en_US_POSIX");
    // Without a context the engine uses these settings.
    const QDateTime at = berlin(2026, 3, 5, 20, 0);
    EXPECT_EQ(expandMacros("%d %H", {}, at).text, "06 04");
    auto restore = [](const char* name, const QByteArray& value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    restore("LC_ALL", oldAll);
    restore("LC_TIME", oldTime);
    restore("TZ", oldTz);
}
