#include "ui/panels/FillInBubbleGeometry.h"
#include "support/FakeScreens.h"

#include <gtest/gtest.h>

namespace quillmark {
namespace {

CaretAnchor anchorAt(QRectF rect, bool exact) {
    return CaretAnchor{rect, 42, exact, exact ? CaretAnchor::Placement::caret : CaretAnchor::Placement::container};
}

class FillInPlacementTest : public ::testing::Test {
protected:
    FillInPlacementTest() { screens.addScreen(QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 875)); }
    FakeScreens screens;
    const QSizeF medium{380, 48};
};

TEST_F(FillInPlacementTest, MediumTextStepAroundTheAnchor) {
    const struct {
        const char* name;
        std::optional<CaretAnchor> anchor;
        QPointF origin;
    } cases[] = {
        {"exact: right of and below the caret", anchorAt(QRectF(500, 300, 2, 18), true), QPointF(502, 246)},
        {"near the right edge: shifted left", anchorAt(QRectF(1300, 300, 2, 18), true), QPointF(1060, 246)},
        {"near the bottom: above the anchor", anchorAt(QRectF(500, 30, 2, 18), true), QPointF(502, 54)},
        {"near the top: kept below the top", anchorAt(QRectF(500, 900, 2, 18), true), QPointF(502, 827)},
        {"left of every screen: main screen's edge", anchorAt(QRectF(-900, 300, 2, 18), true), QPointF(0, 246)},
        {"container: inside its bottom-left corner", anchorAt(QRectF(100, 100, 600, 400), false), QPointF(120, 120)},
        {"no anchor: centred", std::nullopt, QPointF(530, 413.5)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fillInPanelOrigin(c.anchor, medium, screens), c.origin) << c.name;
}

TEST_F(FillInPlacementTest, ScreenIsTheOneThePanelLandsOn) {
    screens.addScreen(QRectF(1440, 0, 1920, 1080), QRectF(1440, 0, 1920, 1050));
    // On the second screen: clamped to its right edge, not the first one's.
    EXPECT_EQ(fillInPanelOrigin(anchorAt(QRectF(3300, 500, 2, 18), true), medium, screens), QPointF(2980, 446));
    screens.list.clear();
    EXPECT_EQ(fillInPanelOrigin(anchorAt(QRectF(500, 30, 2, 18), true), medium, screens), QPointF(502, -24));
    EXPECT_EQ(fillInPanelOrigin(std::nullopt, medium, screens), std::nullopt);
}

TEST(FillInMetricsTest, TextStepSizesAndLayout) {
    EXPECT_EQ(fillInTextStepLayout(FillInBubbleMetrics::forSize(BubbleSize::small), 1).panel, QSizeF(320, 40));
    EXPECT_EQ(fillInTextStepLayout(FillInBubbleMetrics::forSize(BubbleSize::medium), 1).panel, QSizeF(380, 48));
    EXPECT_EQ(fillInTextStepLayout(FillInBubbleMetrics::forSize(BubbleSize::large), 1).panel, QSizeF(450, 56));

    const auto m = FillInBubbleMetrics::forSize(BubbleSize::medium);
    const auto single = fillInTextStepLayout(m, 1);
    EXPECT_EQ(single.label, QRectF(14, 7, 100, 34));
    EXPECT_EQ(single.inputBox, QRectF(126, 7, 240, 34)); // to the side margin: no counter
    EXPECT_EQ(single.input, QRectF(136, 8, 220, 32));
    EXPECT_FALSE(single.counter);

    const auto three = fillInTextStepLayout(m, 3);
    EXPECT_EQ(three.inputBox, QRectF(126, 7, 192, 34)); // counter 36 and its 12 gap taken off
    ASSERT_TRUE(three.counter);
    EXPECT_EQ(*three.counter, QRectF(330, 13, 36, 22));
}

TEST(FillInMetricsTest, DateStepGrowsWithThePicker) {
    const auto m = FillInBubbleMetrics::forSize(BubbleSize::medium);
    EXPECT_EQ(fillInDateStepLayout(m, 1, QSizeF(200, 150)).panel, QSizeF(340, 280)); // the minimum
    const auto big = fillInDateStepLayout(m, 2, QSizeF(500, 400));
    EXPECT_EQ(big.panel, QSizeF(548, 492));
    EXPECT_EQ(big.picker, QRectF(24, 48, 500, 400));
    EXPECT_EQ(big.okButton, QRectF(548 - 14 - 80, 10, 70, 28));
    EXPECT_EQ(big.title, QRectF(14, 460, 548 - 28 - 50, 24));
    ASSERT_TRUE(big.counter);
    EXPECT_EQ(*big.counter, QRectF(548 - 14 - 36, 462, 36, 22));
    EXPECT_FALSE(fillInDateStepLayout(m, 1, QSizeF(500, 400)).counter);
}

} // namespace
} // namespace quillmark
