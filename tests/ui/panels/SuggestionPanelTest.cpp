#include "ui/panels/SuggestionPanel.h"
#include "support/FakeScreens.h"
#include "support/FakeUserDefaults.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

namespace quillmark {
namespace {

using Placement = CaretAnchor::Placement;

CaretAnchor caretAt(QRectF rect, Placement placement = Placement::caret) {
    return CaretAnchor{rect, 42, true, placement};
}

TEST(SuggestionPanelMetricsTest, MediumPanelWithThreeRows) {
    const auto m = SuggestionPanelMetrics::forSize(BubbleSize::medium);
    EXPECT_EQ(m.width, 340);
    EXPECT_EQ(m.height(3), 110);
    EXPECT_EQ(m.rowY(3, 1), 71);
    EXPECT_EQ(m.badgeRect(3, 1), QRectF(10, 75, 100, 24));
    EXPECT_EQ(m.dividerRect(3, 1), QRectF(118, 76, 1, 22));
    EXPECT_EQ(m.titleRect(3, 1), QRectF(126, 71, 204, 32));
    // Rows go downwards from the top.
    EXPECT_EQ(m.rowY(3, 3), 7);
    EXPECT_EQ(m.badgeCornerRadius(), 12);
}

// What every size must keep, whatever its numbers: rows stacked inside the panel without overlap, badge,
// divider and title side by side within the width, and each size larger than the one before.
TEST(SuggestionPanelMetricsTest, EverySizeLaysOutItsRowsInsideThePanel) {
    std::optional<SuggestionPanelMetrics> smaller;
    for (const BubbleSize size : BubbleSize::allCases) {
        SCOPED_TRACE(size.rawValue().toStdString());
        const auto m = SuggestionPanelMetrics::forSize(size);
        for (qsizetype rows = 1; rows <= 3; ++rows) {
            const QRectF panel(0, 0, m.width, m.height(rows));
            for (qsizetype row = 1; row <= rows; ++row) {
                const QRectF badge = m.badgeRect(rows, row);
                const QRectF divider = m.dividerRect(rows, row);
                const QRectF title = m.titleRect(rows, row);
                for (const QRectF& part : {badge, divider, title})
                    EXPECT_TRUE(panel.contains(part)) << rows << " rows, row " << row;
                EXPECT_LT(badge.right(), divider.left());
                EXPECT_LT(divider.right(), title.left());
                EXPECT_DOUBLE_EQ(badge.center().y(), title.center().y());
                if (row > 1) {
                    EXPECT_LE(m.titleRect(rows, row).bottom(), m.titleRect(rows, row - 1).top());
                }
            }
        }
        EXPECT_DOUBLE_EQ(m.badgeCornerRadius() * 2, m.badgeRect(1, 1).height()) << "a round-ended badge";
        if (smaller) {
            EXPECT_GT(m.width, smaller->width);
            EXPECT_GT(m.height(1), smaller->height(1));
        }
        smaller = m;
    }
}

class SuggestionPanelPlacementTest : public ::testing::Test {
protected:
    SuggestionPanelPlacementTest() { screens.addScreen(QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 875)); }
    std::optional<QPointF> origin(std::optional<CaretAnchor> anchor) {
        return suggestionPanelOrigin(anchor, QSizeF(340, 110), screens);
    }
    FakeScreens screens;
};

TEST_F(SuggestionPanelPlacementTest, BelowTheCaretAndInsideTheVisibleFrame) {
    const struct {
        const char* name;
        CaretAnchor anchor;
        QPointF origin;
    } cases[] = {
        {"below and right of the caret, clear of its field", caretAt(QRectF(500, 300, 1, 18)), QPointF(509, 180)},
        {"near the right edge", caretAt(QRectF(1300, 300, 1, 18)), QPointF(1100, 180)},
        {"near the bottom: above the caret", caretAt(QRectF(500, 60, 1, 18)), QPointF(509, 82)},
        {"both corrections", caretAt(QRectF(1300, 60, 1, 18)), QPointF(1100, 82)},
        {"container", caretAt(QRectF(500, 300, 600, 400), Placement::container), QPointF(520, 320)},
        {"text container", caretAt(QRectF(500, 300, 600, 400), Placement::textFieldContainer), QPointF(520, 320)},
        {"container near the top", caretAt(QRectF(500, 800, 600, 75), Placement::container), QPointF(520, 765)},
        {"left of every display: main screen clamps", caretAt(QRectF(-900, 300, 1, 18)), QPointF(0, 180)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(origin(c.anchor), c.origin) << c.name;
}

TEST_F(SuggestionPanelPlacementTest, SecondDisplayAndNoDisplayAtAll) {
    screens.addScreen(QRectF(1440, 0, 1920, 1080), QRectF(1440, 0, 1920, 1050));
    EXPECT_EQ(origin(caretAt(QRectF(3300, 1000, 1, 18))), QPointF(3020, 880)); // right edge of the second
    screens.list.clear();
    EXPECT_EQ(origin(caretAt(QRectF(1300, 60, 1, 18))), QPointF(1309, -60)); // unclamped
    EXPECT_EQ(origin(std::nullopt), std::nullopt);
}

TEST(SuggestionPanelCoordinatesTest, PanelOriginBecomesQtTopLeft) {
    EXPECT_EQ(panelOriginToQtTopLeft(QPointF(509, 190), 110, QRectF(0, 0, 1440, 900)), QPointF(509, 600));
    // Primary display not at the origin of Qt's global space.
    EXPECT_EQ(panelOriginToQtTopLeft(QPointF(509, 190), 110, QRectF(1920, 100, 1440, 900)), QPointF(2429, 700));
}

using test::waitUntil;

class SuggestionPanelTest : public ::testing::Test {
protected:
    SuggestionPanelTest() : panel(&screens, [this] { return BubbleSize::current(defaults); }) {
        screens.addScreen(QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 875));
    }
    const QList<Suggestion> three{{"sig", "Signature"}, {"sigh", "Sigh"}, {"sign", "Sign off"}};
    FakeScreens screens;
    FakeUserDefaults defaults;
    SuggestionPanel panel;
};

TEST_F(SuggestionPanelTest, ShowsANonActivatingPanelAtTheCaret) {
    panel.show(three, caretAt(QRectF(500, 300, 1, 18)));
    QWidget* window = panel.panel();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(340, 110));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::BypassWindowManagerHint));
    EXPECT_EQ(window->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_FALSE(window->isActiveWindow());
    const QRect primary = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(window->pos(), panelOriginToQtTopLeft(QPointF(509, 180), 110, primary).toPoint());

    auto* title = window->findChild<SuggestionLabelField*>("title1");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), "Signature");
    EXPECT_EQ(title->geometry(), QRect(126, 7, 204, 32)); // 110 - (71 + 32) from the top
    EXPECT_EQ(window->findChild<SuggestionLabelField*>("abbreviation3")->text(), "sign");
    ASSERT_TRUE(panel.dismissTimer());
    EXPECT_TRUE(panel.dismissTimer()->isActive());
    EXPECT_EQ(panel.dismissTimer()->interval(), 3000);
}

TEST_F(SuggestionPanelTest, LongTextIsCutWithAnEllipsis) {
    const QString longTitle(200, QLatin1Char('w'));
    panel.show({{"averyveryverylongabbreviation", longTitle}}, caretAt(QRectF(500, 300, 1, 18)));
    const auto* title = panel.panel()->findChild<SuggestionLabelField*>("title1");
    const auto* badge = panel.panel()->findChild<SuggestionLabelField*>("abbreviation1");
    EXPECT_TRUE(title->elidedText().endsWith(QChar(0x2026)));
    EXPECT_LE(title->fontMetrics().horizontalAdvance(title->elidedText()), title->width());
    EXPECT_TRUE(badge->elidedText().endsWith(QChar(0x2026)));
    EXPECT_EQ(badge->width(), 100 - 16);
}

TEST_F(SuggestionPanelTest, EmptyListHidesAndShowsNothing) {
    panel.show(three, caretAt(QRectF(500, 300, 1, 18)));
    QPointer<QWidget> first = panel.panel();
    panel.show({}, caretAt(QRectF(500, 300, 1, 18)));
    EXPECT_FALSE(panel.panel());
    EXPECT_FALSE(panel.dismissTimer());
    EXPECT_TRUE(waitUntil([&] { return first.isNull(); }));
    panel.dismiss(); // harmless when nothing is shown
}

TEST_F(SuggestionPanelTest, ASecondShowReplacesThePanelAndRestartsTheTimer) {
    panel.show(three, caretAt(QRectF(500, 300, 1, 18)));
    QPointer<QWidget> first = panel.panel();
    QPointer<QTimer> firstTimer = panel.dismissTimer();
    defaults.set("bubbleSize", "large"); // the setting is read again for every panel
    panel.show(three.mid(0, 1), std::nullopt);
    EXPECT_NE(panel.panel(), first.data());
    EXPECT_EQ(panel.panel()->size(), QSize(430, 58));
    EXPECT_NE(panel.dismissTimer(), firstTimer.data());
    EXPECT_TRUE(panel.dismissTimer()->isActive());
    EXPECT_GT(panel.dismissTimer()->remainingTime(), 2000);
    EXPECT_TRUE(waitUntil([&] { return first.isNull() && firstTimer.isNull(); }));
}

TEST_F(SuggestionPanelTest, DismissesItselfWhenTheTimerFires) {
    panel.dismissDelayMs = 30;
    panel.show(three, caretAt(QRectF(500, 300, 1, 18)));
    QPointer<QWidget> shown = panel.panel();
    EXPECT_TRUE(waitUntil([&] { return shown.isNull() && !panel.panel(); }));
}

TEST(SuggestionPanelLifetimeTest, TimerOutlivingThePanelObjectDoesNothing) {
    FakeScreens screens;
    QPointer<QWidget> shown;
    {
        SuggestionPanel panel(&screens, [] { return BubbleSize(BubbleSize::small); });
        panel.dismissDelayMs = 0;
        panel.show({{"ab", "Ab"}}, std::nullopt);
        shown = panel.panel();
        SuggestionPanel::setShared(&panel);
        EXPECT_EQ(SuggestionPanel::shared(), &panel);
    }
    EXPECT_EQ(SuggestionPanel::shared(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return shown.isNull(); }));
}

} // namespace
} // namespace quillmark
