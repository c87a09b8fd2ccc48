#include "ui/panels/InlineSearchPanel.h"
#include "support/FakeScreens.h"
#include "support/FakeWorkspace.h"
#include "ui/panels/InlineSearchContentView.h"

#include "ui/panels/WidgetInput.h"
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScreen>
#include <QSemaphore>

#include <atomic>

#include "support/WaitUntil.h"

#include <gtest/gtest.h>

namespace quillmark {
namespace {

Snippet snippet(const QString& title, const QString& abbreviation, const QString& content = {}) {
    Snippet s;
    s.id = QUuid::createUuid();
    s.title = title;
    s.abbreviation = abbreviation;
    s.content = content;
    return s;
}

class InlineSearchPanelTest : public ::testing::Test {
protected:
    InlineSearchPanelTest() {
        for (int i = 1; i <= 12; ++i)
            library.push_back(snippet(QStringLiteral("Item %1").arg(i), QStringLiteral("i%1").arg(i)));
        library.push_back(snippet("Signature", "sig;", "Best regards"));
        screens.addScreen(QRectF(0, 0, 1440, 900));
        screens.mouse = QPointF(700, 600);
        workspace.focused = 77;
        panel.onSelect = [this](const Snippet& s) {
            chosen << s.title;
            focusedAtSelect = workspace.focused;
        };
    }

    InlineSearchSources sources() {
        InlineSearchSources s;
        s.enabledSnippets = [this] { return library; };
        s.activeSharedSnippets = [] { return std::vector<CachedSharedSnippet>{}; };
        return s;
    }

    // Types into the search field as the user would and waits for the list.
    void type(const QString& text) {
        test::keyClicks(panel.contentView()->searchField(), text);
        ASSERT_TRUE(test::waitUntil([&] { return panel.viewModel()->searchesInFlight() == 0; }));
    }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        test::keyClick(panel.contentView()->searchField(), key, modifiers);
    }

    std::vector<Snippet> library;
    FakeScreens screens;
    FakeWorkspace workspace;
    InlineSearchPanel panel{sources(), &screens, &workspace};
    QStringList chosen;
    quint64 focusedAtSelect = 0;
};

TEST_F(InlineSearchPanelTest, CreatedHiddenThenShownUnderThePointer) {
    ASSERT_TRUE(panel.window());
    EXPECT_FALSE(panel.isShown());
    EXPECT_FALSE(panel.hasKeyMonitor());
    panel.show();
    EXPECT_TRUE(panel.isShown());
    EXPECT_TRUE(panel.hasKeyMonitor());
    EXPECT_EQ(panel.window()->size(), QSize(400, 320));
    const QRect primary = QGuiApplication::primaryScreen()->geometry();
    // Bottom-left corner at (500, 260): top edge at 580 from the bottom.
    EXPECT_EQ(panel.window()->pos(), QPoint(primary.x() + 500, primary.y() + primary.height() - 580));
    EXPECT_TRUE(test::waitUntil([&] { return panel.contentView()->searchField()->hasFocus(); }));
    EXPECT_EQ(panel.contentView()->searchField()->placeholderText(), "Search snippets...");
}

TEST_F(InlineSearchPanelTest, ReturnChoosesTheHighlightedRowAndGivesTheFocusBackFirst) {
    panel.show();
    workspace.focused = 5; // the panel has the keyboard
    type("item 1");
    ASSERT_EQ(panel.viewModel()->results().size(), 4); // 1, 10, 11, 12
    press(Qt::Key_Down);
    press(Qt::Key_Down, Qt::ShiftModifier); // modifiers do not matter
    press(Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(panel.viewModel()->selectedIndex(), 1);
    press(Qt::Key_Return, Qt::ShiftModifier);
    ASSERT_TRUE(test::waitUntil([&] { return !chosen.isEmpty(); }));
    EXPECT_EQ(chosen, QStringList({"Item 10"}));
    EXPECT_EQ(focusedAtSelect, 77u);
    EXPECT_FALSE(panel.isShown());
    EXPECT_TRUE(panel.viewModel()->query().isEmpty());
    EXPECT_TRUE(panel.viewModel()->results().isEmpty());
}

TEST_F(InlineSearchPanelTest, ReturnWithNothingSelectedKeepsThePanelAndItsQuery) {
    panel.show();
    type("nothing like it");
    EXPECT_TRUE(panel.contentView()->showsNoResults());
    press(Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel.isShown());
    EXPECT_EQ(panel.viewModel()->query(), "nothing like it");
    EXPECT_TRUE(chosen.isEmpty());
}

TEST_F(InlineSearchPanelTest, EscapeHidesAndKeepsTheQueryUntilTheNextShow) {
    panel.show();
    workspace.focused = 5;
    type("sig");
    ASSERT_EQ(panel.viewModel()->results().size(), 1);
    press(Qt::Key_Escape);
    EXPECT_FALSE(panel.isShown());
    EXPECT_FALSE(panel.hasKeyMonitor());
    EXPECT_EQ(panel.viewModel()->query(), "sig");
    EXPECT_EQ(panel.viewModel()->results().size(), 1);
    EXPECT_TRUE(test::waitUntil([&] { return workspace.focused == 77; })); // the keyboard went back
    EXPECT_TRUE(chosen.isEmpty());

    panel.show();
    EXPECT_TRUE(panel.viewModel()->query().isEmpty());
    EXPECT_TRUE(panel.contentView()->searchField()->text().isEmpty());
    EXPECT_TRUE(panel.viewModel()->results().isEmpty());
    EXPECT_FALSE(panel.contentView()->showsNoResults()); // an empty query shows an empty list
}

TEST_F(InlineSearchPanelTest, ShowingAgainMovesThePanelAndStartsOver) {
    panel.show();
    type("item");
    screens.mouse = QPointF(300, 400);
    panel.show();
    EXPECT_TRUE(panel.viewModel()->results().isEmpty());
    EXPECT_TRUE(panel.viewModel()->query().isEmpty());
    const QRect primary = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(panel.window()->pos(), QPoint(primary.x() + 100, primary.y() + primary.height() - 380));
    EXPECT_TRUE(panel.hasKeyMonitor());
}

TEST(InlineSearchPanelPlacementTest, ThePanelStaysWhollyOnTheScreenUnderThePointer) {
    FakeScreens screens;
    // A desktop panel takes the top 25 points of the first screen; the second screen stands to its right.
    screens.addScreen(QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 875));
    screens.addScreen(QRectF(1440, 0, 1920, 1080), QRectF(1440, 0, 1920, 1050));
    const struct {
        const char* name;
        QPointF mouse;
        QPointF origin;
        int screen;
    } cases[] = {
        {"middle: centred below the pointer", QPointF(700, 600), QPointF(500, 260), 0},
        {"top-left corner", QPointF(0, 899), QPointF(0, 555), 0},
        {"top-right corner", QPointF(1439, 899), QPointF(1040, 555), 0},
        {"bottom-left corner: above the pointer", QPointF(0, 0), QPointF(0, 20), 0},
        {"bottom-right corner: above the pointer", QPointF(1439, 0), QPointF(1040, 20), 0},
        {"second screen, bottom-right corner", QPointF(3359, 0), QPointF(2960, 20), 1},
        {"second screen, top-left corner", QPointF(1440, 1079), QPointF(1440, 730), 1},
    };
    for (const auto& c : cases) {
        const QPointF origin = inlineSearchPanelOrigin(c.mouse, screens);
        EXPECT_EQ(origin, c.origin) << c.name;
        const QRectF& visible = screens.list.at(c.screen).visibleFrame;
        EXPECT_TRUE(visible.contains(QRectF(origin, inlineSearchPanelSize))) << c.name;
    }
}

TEST_F(InlineSearchPanelTest, OnlyTheFirstNineRowsCarryABadge) {
    panel.show();
    type("i");
    auto* model = panel.contentView()->resultList()->model();
    ASSERT_EQ(model->rowCount(), 13);
    EXPECT_EQ(model->index(0, 0).data(InlineSearchResultsModel::BadgeRole).toString(), QStringLiteral("Ctrl+1"));
    EXPECT_EQ(model->index(8, 0).data(InlineSearchResultsModel::BadgeRole).toString(), QStringLiteral("Ctrl+9"));
    EXPECT_TRUE(model->index(9, 0).data(InlineSearchResultsModel::BadgeRole).toString().isEmpty());
    EXPECT_TRUE(model->index(12, 0).data(InlineSearchResultsModel::BadgeRole).toString().isEmpty());
    EXPECT_TRUE(model->index(0, 0).data(InlineSearchResultsModel::SelectedRole).toBool());
}

TEST_F(InlineSearchPanelTest, CommandDigitsPassToTheField) {
    panel.show();
    type("sig");
    press(Qt::Key_1, Qt::ControlModifier);
    press(Qt::Key_1, Qt::MetaModifier);
    QCoreApplication::processEvents();
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_TRUE(panel.isShown());
}

TEST_F(InlineSearchPanelTest, AClickChoosesThatRowAtOnce) {
    panel.show();
    type("item");
    QListView* list = panel.contentView()->resultList();
    ASSERT_TRUE(test::waitUntil([&] { return list->visualRect(list->model()->index(2, 0)).isValid(); }));
    const QRect row = list->visualRect(list->model()->index(2, 0));
    test::mouseClick(list->viewport(), row.center());
    ASSERT_TRUE(test::waitUntil([&] { return !chosen.isEmpty(); }));
    EXPECT_EQ(chosen, QStringList({"Item 3"}));
    EXPECT_EQ(panel.viewModel()->selectedIndex(), 0); // the click did not move the highlight first
    EXPECT_FALSE(panel.isShown());
}

TEST_F(InlineSearchPanelTest, LosingTheFocusHidesKeepsTheQueryAndLeavesTheFocusAlone) {
    QWidget elsewhere;
    elsewhere.show();
    panel.show();
    ASSERT_TRUE(test::waitUntil([&] { return panel.window()->isActiveWindow(); }));
    type("sig");
    workspace.focused = 99;
    elsewhere.activateWindow();
    ASSERT_TRUE(test::waitUntil([&] { return !panel.isShown(); }));
    EXPECT_FALSE(panel.hasKeyMonitor());
    EXPECT_EQ(panel.viewModel()->query(), "sig");
    EXPECT_TRUE(workspace.focusRequests.empty());
}

TEST_F(InlineSearchPanelTest, TitlesAreShownAsPlainText) {
    library.push_back(snippet("<i>markup</i>", "<b>"));
    panel.show();
    type("markup");
    auto* model = panel.contentView()->resultList()->model();
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->index(0, 0).data(InlineSearchResultsModel::TitleRole).toString(), "<i>markup</i>");
    EXPECT_EQ(panel.contentView()->noResultsLabel()->textFormat(), Qt::PlainText);
}

TEST(InlineSearchPanelRaceTest, ReturnRightAfterAKeyChoosesFromTheListForThatKey) {
    std::vector<Snippet> library = {snippet("Alpha one", "a1"), snippet("Alpha two", "a2")};
    std::atomic<int> reads{0};
    QSemaphore gate;
    InlineSearchSources sources;
    sources.enabledSnippets = [&] {
        if (reads++ == 1)
            gate.acquire(); // the search for the last key is slow
        return library;
    };
    sources.activeSharedSnippets = [] { return std::vector<CachedSharedSnippet>{}; };
    FakeScreens screens;
    screens.addScreen(QRectF(0, 0, 1440, 900));
    FakeWorkspace workspace;
    InlineSearchPanel panel(sources, &screens, &workspace);
    QStringList chosen;
    panel.onSelect = [&](const Snippet& s) { chosen << s.title; };
    panel.show();
    QLineEdit* field = panel.contentView()->searchField();

    field->setText("alpha");
    panel.viewModel()->setQuery("alpha");
    ASSERT_TRUE(test::waitUntil([&] { return panel.viewModel()->results().size() == 2; }));
    panel.viewModel()->setQuery("alpha t"); // held
    ASSERT_TRUE(test::waitUntil([&] { return reads == 2; }));
    test::keyClick(field, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_TRUE(chosen.isEmpty()); // not "Alpha one" from the list for "alpha"
    EXPECT_TRUE(panel.isShown());
    gate.release();
    ASSERT_TRUE(test::waitUntil([&] { return !chosen.isEmpty(); }));
    EXPECT_EQ(chosen, QStringList({"Alpha two"}));
}

} // namespace
} // namespace quillmark
