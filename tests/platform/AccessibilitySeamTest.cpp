#include "support/FakeAccessibility.h"
#include "support/FakeScreens.h"
#include "platform/ScreenGeometry.h"

#include <gtest/gtest.h>

namespace quillmark {
namespace {

TEST(AccessibilityValueTest, AnswersOnlyForItsOwnKind) {
    const AccessibilityValue range(AccessibilityTextRange{5, 3});
    EXPECT_EQ(range.type(), AccessibilityValue::Type::range);
    EXPECT_EQ(range.toRange(), (AccessibilityTextRange{5, 3}));
    EXPECT_FALSE(range.toRect());
    EXPECT_FALSE(range.toPoint());

    const AccessibilityValue rect(QRectF(1, 2, 3, 4));
    EXPECT_EQ(rect.toRect(), QRectF(1, 2, 3, 4));
    EXPECT_FALSE(rect.toSize());

    // A null element is no value at all.
    EXPECT_TRUE(AccessibilityValue(AccessibilityElement()).isNone());
    EXPECT_EQ(AccessibilityValue("AXTextArea").toString(), QStringLiteral("AXTextArea"));
    EXPECT_FALSE(AccessibilityValue("AXTextArea").toElement());
}

TEST(AccessibilityValueTest, ElementListsSkipOtherMembers) {
    FakeAccessibility ax;
    const auto a = ax.makeElement("a");
    const AccessibilityValue list(std::vector<AccessibilityValue>{a, QString("text"), AccessibilityValue()});
    ASSERT_TRUE(list.toElements());
    ASSERT_EQ(list.toElements()->size(), 1);
    EXPECT_EQ(list.toElements()->first(), a);
    EXPECT_EQ(list.toArray()->size(), 3u);
}

TEST(FakeAccessibilityTest, ApplicationElementsOfOneProcessAreEqualAndKeepTheirAttributes) {
    FakeAccessibility ax;
    const auto field = ax.makeElement("field", 42);
    ax.focus(field);
    EXPECT_EQ(ax.applicationElement(42), ax.applicationElement(42));
    EXPECT_FALSE(ax.applicationElement(42) == ax.applicationElement(43));
    EXPECT_EQ(ax.copyAttributeValue(ax.applicationElement(42), ax::focusedUIElement).toElement(), field);
    EXPECT_EQ(ax.copyAttributeValue(ax.systemWideElement(), ax::focusedUIElement).toElement(), field);
    EXPECT_EQ(ax.processIdentifier(field), 42);
}

TEST(FakeScreensTest, DerivesAccessibilityBoundsFromPanelFrames) {
    FakeScreens screens;
    screens.addScreen(QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 875));
    // A display left of the primary, its top 100 points above the primary's top.
    screens.addScreen(QRectF(-1920, -180, 1920, 1180));
    EXPECT_EQ(screens.displayBounds(1), QRectF(0, 0, 1440, 900));
    EXPECT_EQ(screens.displayBounds(2), QRectF(-1920, -100, 1920, 1180));
    EXPECT_EQ(screens.mainScreen()->frame, QRectF(0, 0, 1440, 900));
}

TEST(ScreenGeometryTest, HalfOpenContainmentAndAreaIntersection) {
    const QRectF r(0, 0, 10, 10);
    EXPECT_TRUE(geometry::containsPoint(r, {0, 0}));
    EXPECT_FALSE(geometry::containsPoint(r, {10, 5}));
    EXPECT_TRUE(geometry::intersects(r, QRectF(9, 9, 5, 5)));
    EXPECT_FALSE(geometry::intersects(r, QRectF(10, 0, 5, 5))); // touching edges only
    EXPECT_FALSE(geometry::intersects(r, QRectF(5, 5, 0, 0)));  // empty box
}

} // namespace
} // namespace quillmark
