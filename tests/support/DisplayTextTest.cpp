#include "support/DisplayText.h"

#include <gtest/gtest.h>

#include <string>

using namespace quillmark;

TEST(DisplayText, DisplayHeadCutsLongTextWithoutSplittingACharacter) {
    const QString emoji = QString::fromUtf8("\U0001F600");
    struct Case {
        QString text;
        qsizetype limit;
        QString head;
    };
    const Case cases[] = {
        {QString(), 3, QString()},
        {QStringLiteral("abc"), 3, QStringLiteral("abc")},
        {QStringLiteral("abcd"), 3, QString::fromUtf8("abc\u2026")},
        {QStringLiteral("ab") + emoji, 4, QStringLiteral("ab") + emoji},                        // fits exactly
        {QStringLiteral("ab") + emoji + QStringLiteral("c"), 3, QString::fromUtf8("ab\u2026")}, // pair not split
        {emoji + emoji, 2, emoji + QChar(0x2026)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " / " + std::to_string(c.limit));
        EXPECT_EQ(displayHead(c.text, c.limit), c.head);
    }
    // Ten million characters give the head only.
    EXPECT_EQ(displayHead(QString(10'000'000, u'x')).size(), singleLineDisplayLimit + 1);
}

TEST(DisplayText, LongestLineLengthCountsBetweenLineEnds) {
    struct Case {
        QString text;
        qsizetype longest;
    };
    const Case cases[] = {
        {QString(), 0},
        {QStringLiteral("abc"), 3},
        {QStringLiteral("ab\nabcd\na"), 4},
        {QStringLiteral("abcd\r\nab"), 4},
        {QStringLiteral("ab\n\nabcde"), 5},
        {QStringLiteral("abc\n"), 3},
        {QString::fromUtf8("ab\u2029abc"), 3},
        {QString::fromUtf8("ab\u2028abc"), 6}, // a line separator breaks no paragraph
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(longestLineLength(c.text), c.longest);
    }
}
