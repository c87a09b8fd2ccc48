#include "support/Text.h"

#include <gtest/gtest.h>

using namespace quillmark;

TEST(Text, GraphemesCountWhatTheUserSees) {
    struct Case {
        QString text;
        qsizetype count;
    };
    const Case cases[] = {
        {QString(), 0},
        {QStringLiteral("abc"), 3},
        {QStringLiteral("\r\n"), 1},
        {QString::fromUtf8("\U0001F600\U0001F601"), 2},                       // two surrogate pairs
        {QString::fromUtf8("e\u0301x"), 2},                                   // combining acute joins its letter
        {QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467"), 1}, // family emoji sequence
        {QString::fromUtf8("\U0001F1E9\U0001F1EA"), 1},                       // flag
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(text::graphemeCount(c.text), c.count);
        EXPECT_EQ(text::graphemes(c.text).join(QString()), c.text);
    }
}

TEST(Text, LastAndDropLastKeepClustersWhole) {
    const QString s = QString::fromUtf8("ab\U0001F600e\u0301");
    EXPECT_EQ(text::lastGraphemes(s, 1), QString::fromUtf8("e\u0301"));
    EXPECT_EQ(text::lastGraphemes(s, 2), QString::fromUtf8("\U0001F600e\u0301"));
    EXPECT_EQ(text::lastGraphemes(s, 10), s);
    EXPECT_EQ(text::dropLastGraphemes(s, 1), QString::fromUtf8("ab\U0001F600"));
    EXPECT_EQ(text::dropLastGraphemes(s, 9), QString());
    EXPECT_EQ(text::dropLastGraphemes(s, 0), s);
}

TEST(Text, NfcAndLocaleFreeLowerCase) {
    EXPECT_EQ(text::nfc(QString::fromUtf8("e\u0301")), QString::fromUtf8("\u00e9"));
    EXPECT_EQ(text::nfc(u"plain"), QStringLiteral("plain"));
    EXPECT_EQ(text::lowerDefault(u"ABC"), QStringLiteral("abc"));
    // Default mapping: capital I is i in every locale; dotted capital I becomes i + combining dot.
    EXPECT_EQ(text::lowerDefault(QString::fromUtf8("I\u0130")), QString::fromUtf8("ii\u0307"));
    EXPECT_EQ(text::lowerDefault(QString::fromUtf8("\u00C9T\u00C9")), QString::fromUtf8("\u00e9t\u00e9"));
    EXPECT_EQ(text::lowerDefault(QString::fromUtf8("\u03A3\u039F\u03A3")), QString::fromUtf8("\u03c3\u03bf\u03c2"));
}
