#include "library/BubbleSize.h"

#include "support/FakeUserDefaults.h"

#include <gtest/gtest.h>

using namespace quillmark;

TEST(BubbleSize, CurrentReadsTheStoredTextAtEveryCall) {
    FakeUserDefaults defaults;
    struct Case {
        const char* name;
        QVariant stored; // invalid: nothing stored
        BubbleSize::Value expected;
    };
    const Case cases[] = {
        {"nothing stored", QVariant(), BubbleSize::medium},
        {"small", QStringLiteral("small"), BubbleSize::small},
        {"large", QStringLiteral("large"), BubbleSize::large},
        {"medium", QStringLiteral("medium"), BubbleSize::medium},
        {"capitalised raw value", QStringLiteral("Large"), BubbleSize::medium},
        {"unknown text", QStringLiteral("huge"), BubbleSize::medium},
        {"not a text", qlonglong(2), BubbleSize::medium},
        {"small again after other values", QStringLiteral("small"), BubbleSize::small},
    };
    // One defaults object throughout: each change shows in the very next read.
    for (const Case& c : cases) {
        defaults.set(QString::fromLatin1(BubbleSize::defaultsKey), c.stored);
        EXPECT_EQ(BubbleSize::current(defaults), c.expected) << c.name;
    }
}

TEST(BubbleSize, RawValuesAndLabels) {
    const std::pair<BubbleSize::Value, const char*> expected[] = {
        {BubbleSize::small, "Small"}, {BubbleSize::medium, "Medium"}, {BubbleSize::large, "Large"}};
    ASSERT_EQ(BubbleSize::allCases.size(), std::size(expected));
    for (size_t i = 0; i < BubbleSize::allCases.size(); ++i) {
        const BubbleSize size = BubbleSize::allCases[i];
        EXPECT_EQ(size, expected[i].first);
        EXPECT_EQ(size.displayName(), QString::fromLatin1(expected[i].second));
        EXPECT_EQ(BubbleSize::fromRawValue(size.rawValue()), size);
    }
    EXPECT_EQ(BubbleSize::fromRawValue(u"Small"), std::nullopt);
    EXPECT_EQ(BubbleSize::fromRawValue(u""), std::nullopt);
}
