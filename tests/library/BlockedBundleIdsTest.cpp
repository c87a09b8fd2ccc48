#include "library/BlockedBundleIds.h"

#include <gtest/gtest.h>

namespace quillmark {
namespace {

TEST(BlockedBundleIds, ReadsTheStoredField) {
    struct Case {
        std::optional<QString> text;
        QStringList ids;
    };
    const Case cases[] = {
        {std::nullopt, {}},
        {QString(), {}},
        {QStringLiteral(" \t "), {}},
        {QStringLiteral(" , com.a"), {QStringLiteral("com.a")}},
        {QStringLiteral("com.z.app , ,com.a.app,,com.z.app"),
         {QStringLiteral("com.a.app"), QStringLiteral("com.z.app")}},
        // Line breaks are part of an identifier; only tabs and spaces are trimmed.
        {QStringLiteral("com.b\n,\u3000com.c\u00a0"), {QStringLiteral("com.b\n"), QStringLiteral("com.c")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.value_or(QStringLiteral("<absent>")).toStdString());
        EXPECT_EQ(parseBlockedBundleIds(c.text), c.ids);
    }
}

TEST(BlockedBundleIds, WritesTheSortedSetOrAbsent) {
    QStringList ids = parseBlockedBundleIds(QStringLiteral("com.z.app , ,com.a.app,,com.z.app"));
    ids.append(QStringLiteral("com.m.app"));
    EXPECT_EQ(joinBlockedBundleIds(ids), QStringLiteral("com.a.app,com.m.app,com.z.app"));

    EXPECT_EQ(joinBlockedBundleIds({}), std::nullopt);
    EXPECT_EQ(joinBlockedBundleIds({QString()}), std::nullopt);
    EXPECT_EQ(joinBlockedBundleIds({QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("b")}),
              QStringLiteral("a,b"));
}

TEST(BlockedBundleIds, SortsByCodePoint) {
    // Upper case before lower case at the same place, whatever the locale says.
    EXPECT_EQ(joinBlockedBundleIds({QStringLiteral("com.alpha"), QStringLiteral("com.Beta")}),
              QStringLiteral("com.Beta,com.alpha"));
    // U+FF5E is below U+1F600 as a code point, above its surrogates as UTF-16 units.
    const QString tilde = QStringLiteral("com.x\uff5e");
    const QString emoji = QStringLiteral("com.x") + QString::fromUcs4(U"\U0001F600");
    EXPECT_LT(emoji, tilde); // what a UTF-16 comparison would give
    EXPECT_EQ(joinBlockedBundleIds({emoji, tilde}), tilde + QLatin1Char(',') + emoji);
    EXPECT_EQ(parseBlockedBundleIds(emoji + QLatin1Char(',') + tilde), (QStringList{tilde, emoji}));
}

} // namespace
} // namespace quillmark
