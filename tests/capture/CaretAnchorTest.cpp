#include "capture/CaretAnchor.h"
#include "support/Clock.h"
#include "support/FakeAccessibility.h"
#include "support/FakeScreens.h"
#include "support/FakeWorkspace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillmark {
namespace {

using ::testing::ElementsAre;

class CaretAnchorTest : public ::testing::Test {
protected:
    CaretAnchorTest() : services_(makeServices()) {
        CaretAnchor::clearRecentAnchor();
        screens.addScreen(QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 875));
        field = ax.makeElement("field", 42);
        workspace.frontmost = RunningApplication{42, "org.example.Editor", "Editor"};
    }
    ~CaretAnchorTest() override { CaretAnchor::clearRecentAnchor(); }

    CaretAnchor::Services makeServices() {
        CaretAnchor::Services s;
        s.accessibility = &ax;
        s.workspace = &workspace;
        s.screens = &screens;
        s.clock = &clock;
        s.printLine = [this](const QString& line) { lines.append(line); };
        return s;
    }

    // The focused field measures its caret at (x, 200, 1, 18) in accessibility coordinates.
    void measurableCaretAt(double x) {
        ax.focus(field);
        ax.set(field, ax::role, "AXTextArea");
        ax.set(field, ax::selectedTextRange, AccessibilityTextRange{4, 0});
        ax.setBoundsForRanges(field, {{{4, 0}, QRectF(x, 200, 1, 18)}});
    }
    void caretNoLongerMeasurable() { ax.node(field).parameterized.clear(); }

    FakeAccessibility ax;
    FakeWorkspace workspace;
    FakeScreens screens;
    TestClock clock;
    AccessibilityElement field;
    QStringList lines;

private:
    ScopedCaretAnchorServices services_;
};

TEST_F(CaretAnchorTest, MeasuredCaretIsExactAndRemembered) {
    measurableCaretAt(100);
    const auto anchor = CaretAnchor::captureBeforeActivatingPanel(2);
    ASSERT_TRUE(anchor);
    // 900 - 200 - 18 = 682 in panel coordinates.
    EXPECT_EQ(*anchor, (CaretAnchor{QRectF(100, 682, 1, 18), 42, true, CaretAnchor::Placement::caret}));
    EXPECT_EQ(CaretAnchor::recentAnchor(),
              (CaretAnchor::RecentAnchor{QRectF(100, 682, 1, 18), 42, clock.mediaTime(), 0, 8.0}));
    EXPECT_THAT(lines,
                ElementsAre("focused role=AXTextArea pid=42 bundle=org.example.Editor", "candidate[0] role=AXTextArea",
                            "candidate[0] EXACT ax=(100, 200, 1, 18) -> appkit=(100, 682, 1, 18)"));
}

TEST_F(CaretAnchorTest, RecentAnchorMovesWithKeystrokesForTwoSeconds) {
    measurableCaretAt(100);
    ASSERT_TRUE(CaretAnchor::captureBeforeActivatingPanel(0));
    caretNoLongerMeasurable();
    for (int i = 0; i < 3; ++i)
        CaretAnchor::noteKeystroke();
    clock.advance(1.0);
    auto anchor = CaretAnchor::captureBeforeActivatingPanel(0);
    ASSERT_TRUE(anchor);
    EXPECT_EQ(*anchor, (CaretAnchor{QRectF(124, 682, 1, 18), 42, false, CaretAnchor::Placement::caret}));
    EXPECT_EQ(lines.last(), "using CACHE fallback: (124, 682, 1, 18)");
    CaretAnchor::noteKeystroke();
    EXPECT_EQ(CaretAnchor::captureBeforeActivatingPanel(0)->rect.x(), 132);
    // Reading the cache leaves it as it was.
    EXPECT_EQ(CaretAnchor::recentAnchor()->keystrokesSinceCapture, 4);
    EXPECT_EQ(CaretAnchor::recentAnchor()->rect.x(), 100);

    // 2.0 seconds after the measurement the cache no longer answers.
    clock.advance(1.0);
    screens.mouse = QPointF(700, 400);
    anchor = CaretAnchor::captureBeforeActivatingPanel(0);
    EXPECT_EQ(*anchor, (CaretAnchor{QRectF(712, 376, 1, 16), 0, false, CaretAnchor::Placement::caret}));
}

TEST_F(CaretAnchorTest, RecentAnchorIsSkippedForAnotherProcessOrAfterAReset) {
    measurableCaretAt(100);
    ASSERT_TRUE(CaretAnchor::captureBeforeActivatingPanel(0));
    caretNoLongerMeasurable();

    // Same box, other process in front.
    const auto other = ax.makeElement("other", 43);
    ax.focus(other);
    screens.mouse = QPointF(700, 400);
    auto anchor = CaretAnchor::captureBeforeActivatingPanel(0);
    EXPECT_EQ(*anchor, (CaretAnchor{QRectF(712, 376, 1, 16), 0, false, CaretAnchor::Placement::caret}));

    ax.focus(field);
    CaretAnchor::clearRecentAnchor();
    CaretAnchor::noteKeystroke(); // nothing to count
    EXPECT_FALSE(CaretAnchor::recentAnchor());
    anchor = CaretAnchor::captureBeforeActivatingPanel(0);
    EXPECT_EQ(anchor->appPID, 0); // the mouse box again
}

TEST_F(CaretAnchorTest, TerminalEstimateIsCachedWithTheCharacterWidth) {
    workspace.frontmost = RunningApplication{42, "net.kovidgoyal.kitty", "kitty"};
    ax.focus(field);
    ax.set(field, ax::role, "AXTextArea");
    ax.set(field, ax::position, QPointF(100, 370));
    ax.set(field, ax::size, QSizeF(800, 480));

    auto anchor = CaretAnchor::captureBeforeActivatingPanel(3);
    EXPECT_EQ(*anchor, (CaretAnchor{QRectF(148, 60, 1, 20), 42, false, CaretAnchor::Placement::caret}));
    EXPECT_EQ(CaretAnchor::recentAnchor()->advancePerKeystroke, 12);

    CaretAnchor::noteKeystroke();
    CaretAnchor::noteKeystroke();
    clock.advance(0.5);
    anchor = CaretAnchor::captureBeforeActivatingPanel(5);
    EXPECT_EQ(anchor->rect, QRectF(172, 60, 1, 20));
    EXPECT_FALSE(anchor->exact);
}

TEST_F(CaretAnchorTest, ContainerPlacementDependsOnTheRole) {
    ax.focus(field);
    ax.set(field, ax::position, QPointF(100, 200));
    ax.set(field, ax::size, QSizeF(300, 50));
    const struct {
        QString role;
        CaretAnchor::Placement placement;
        QString line;
    } cases[] = {
        {"AXTextArea", CaretAnchor::Placement::textFieldContainer,
         "using TEXTFIELD_CONTAINER fallback: (100, 650, 300, 50)"},
        {"AXStaticText", CaretAnchor::Placement::textFieldContainer,
         "using TEXTFIELD_CONTAINER fallback: (100, 650, 300, 50)"},
        {"AXGroup", CaretAnchor::Placement::container, "using CONTAINER fallback: (100, 650, 300, 50)"},
    };
    for (const auto& c : cases) {
        ax.set(field, ax::role, c.role);
        lines.clear();
        const auto anchor = CaretAnchor::captureBeforeActivatingPanel(0);
        EXPECT_EQ(*anchor, (CaretAnchor{QRectF(100, 650, 300, 50), 42, false, c.placement}));
        EXPECT_EQ(lines.last(), c.line);
    }
}

TEST_F(CaretAnchorTest, NothingFocusedAndNothingInFront) {
    workspace.frontmost.reset();
    EXPECT_EQ(CaretAnchor::captureBeforeActivatingPanel(0), std::nullopt);
    EXPECT_TRUE(lines.isEmpty());

    // An application in front with neither a focused element nor a focused window: a panel still opens, beside
    // the pointer, not in the middle of the screen.
    workspace.frontmost = RunningApplication{42, {}, {}};
    screens.mouse = QPointF(300, 500);
    lines.clear();
    EXPECT_EQ(CaretAnchor::captureBeforeActivatingPanel(0),
              (CaretAnchor{QRectF(312, 476, 1, 16), 0, false, CaretAnchor::Placement::caret}));
    EXPECT_THAT(
        lines, ElementsAre("no system focused, trying app-level for pid=42 bundle=?", "no focused element for pid=42"));
}

// Terminals that tell the accessibility interface nothing (xterm, st): the window system's view of their window
// places the caret, at the cursor they draw when it can be seen, else from their character cell.
TEST_F(CaretAnchorTest, TerminalWithoutAccessibilityIsPlacedFromItsWindow) {
    workspace.frontmost = RunningApplication{42, "XTerm", "xterm"};
    workspace.running[42] = *workspace.frontmost;
    std::optional<CaretAnchor::TerminalWindow> window;
    int asked = 0;
    CaretAnchor::Services services = makeServices();
    services.isPlatformTerminal = [](const QString& id) { return id.toLower() == "xterm"; };
    services.terminalWindow = [&](qint32 pid) {
        ++asked;
        return pid == 42 ? window : std::nullopt;
    };
    ScopedCaretAnchorServices scoped(services);
    screens.mouse = QPointF(700, 100);
    // The desktop's focus still names a field of the application used before the terminal.
    ax.focus(ax.makeElement("stale", 7));
    const struct {
        const char* name;
        std::optional<CaretAnchor::TerminalWindow> window;
        CaretAnchor anchor;
        double advance; // of the remembered caret; 0: none remembered
    } cases[] = {
        // The cursor drawn at (130, 400), a cell 7 x 14: the box at its left edge, 900 - 400 - 14 = 486.
        {"cursor", CaretAnchor::TerminalWindow{QRectF(100, 300, 500, 300), QSizeF(7, 14), QRectF(130, 400, 7, 14)},
         CaretAnchor{QRectF(130, 486, 1, 14), 42, false, CaretAnchor::Placement::caret}, 7},
        // No cursor seen: the cell instead of sizes guessed from the frame, 12 in from the left, 10 up from the
        // bottom (900 - 300 - 300 = 300), three cells along for the column hint.
        {"cell", CaretAnchor::TerminalWindow{QRectF(100, 300, 500, 300), QSizeF(7, 14), std::nullopt},
         CaretAnchor{QRectF(133, 310, 1, 14), 42, false, CaretAnchor::Placement::caret}, 7},
        // Only the frame: the guessed sizes (300 / 24 = 12.5 -> 16 high, 10 wide).
        {"frame", CaretAnchor::TerminalWindow{QRectF(100, 300, 500, 300), std::nullopt, std::nullopt},
         CaretAnchor{QRectF(142, 310, 1, 16), 42, false, CaretAnchor::Placement::caret}, 10},
        // Nothing known of the window: the pointer.
        {"nothing", std::nullopt, CaretAnchor{QRectF(712, 76, 1, 16), 0, false, CaretAnchor::Placement::caret}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaretAnchor::clearRecentAnchor();
        window = c.window;
        EXPECT_EQ(CaretAnchor::captureBeforeActivatingPanel(3), c.anchor);
        const auto recent = CaretAnchor::recentAnchor();
        if (c.advance > 0) {
            ASSERT_TRUE(recent);
            EXPECT_EQ(recent->rect, c.anchor.rect);
            EXPECT_EQ(recent->advancePerKeystroke, c.advance);
        } else {
            EXPECT_FALSE(recent);
        }
    }

    // A typed key moves the remembered cursor one cell on, without asking the window again.
    CaretAnchor::clearRecentAnchor();
    window = CaretAnchor::TerminalWindow{QRectF(100, 300, 500, 300), QSizeF(7, 14), QRectF(130, 400, 7, 14)};
    ASSERT_TRUE(CaretAnchor::captureBeforeActivatingPanel(0));
    const int askedBefore = asked;
    CaretAnchor::noteKeystroke();
    EXPECT_EQ(CaretAnchor::captureBeforeActivatingPanel(0)->rect, QRectF(137, 486, 1, 14));
    EXPECT_EQ(asked, askedBefore);

    // Another application in front is no terminal: the pointer, and the terminal's window is not asked for.
    CaretAnchor::clearRecentAnchor();
    workspace.frontmost = RunningApplication{43, "org.example.Paint", "Paint"};
    workspace.running[43] = *workspace.frontmost;
    EXPECT_EQ(CaretAnchor::captureBeforeActivatingPanel(0)->appPID, 0);
    EXPECT_EQ(asked, askedBefore);
}

TEST_F(CaretAnchorTest, FocusedWindowOfTheApplicationInFront) {
    // The desktop tells no focus; the application's focused window is all there is.
    const auto window = ax.makeElement("window", 42);
    ax.set(ax.applicationElement(42), ax::focusedWindow, window);
    ax.set(window, ax::role, "AXWindow");
    ax.set(window, ax::position, QPointF(0, 0));
    ax.set(window, ax::size, QSizeF(400, 300));
    const auto anchor = CaretAnchor::captureBeforeActivatingPanel(0);
    EXPECT_EQ(*anchor, (CaretAnchor{QRectF(0, 600, 400, 300), 42, false, CaretAnchor::Placement::container}));
    EXPECT_EQ(lines[1], "focused role=AXWindow pid=42 bundle=org.example.Editor");
}

TEST_F(CaretAnchorTest, MouseBoxWhenNothingCanBeMeasuredAndBothCandidatesAreTried) {
    ax.focus(field); // also the application's focused element: both candidates are this one field
    screens.mouse = QPointF(300, 500);
    const auto anchor = CaretAnchor::captureBeforeActivatingPanel(0);
    EXPECT_EQ(*anchor, (CaretAnchor{QRectF(312, 476, 1, 16), 0, false, CaretAnchor::Placement::caret}));
    EXPECT_THAT(lines, ElementsAre("focused role=? pid=42 bundle=org.example.Editor", "candidate[0] role=unknown",
                                   "candidate[0] exactCaretRect=nil", "candidate[0] textMarkerRect=nil",
                                   "candidate[1] role=unknown", "candidate[1] exactCaretRect=nil",
                                   "candidate[1] textMarkerRect=nil"));
}

TEST_F(CaretAnchorTest, SwitchedOnApplicationsAreMeasuredFromTheRefreshedFocus) {
    // A web-based application builds its tree once asked for: afterwards the desktop's focus names the real
    // field, while the application itself still reports its shell.
    workspace.frontmost = RunningApplication{42, "com.github.Electron.demo", "Demo"};
    const auto shell = ax.makeElement("shell", 42);
    ax.focus(shell);
    ax.set(field, ax::selectedTextRange, AccessibilityTextRange{0, 0});
    ax.setBoundsForRanges(field, {{{0, 0}, QRectF(10, 20, 1, 16)}});
    ax.node(ax.applicationElement(42)).onWrite = [&](const QString& attribute, const AccessibilityValue&) {
        if (attribute == ax::manualAccessibility)
            ax.set(ax.systemWideElement(), ax::focusedUIElement, field);
    };
    const auto anchor = CaretAnchor::captureBeforeActivatingPanel(0);
    EXPECT_EQ(*anchor, (CaretAnchor{QRectF(10, 864, 1, 16), 42, true, CaretAnchor::Placement::caret}));
    const auto& writes = ax.node(ax.applicationElement(42)).writes;
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].first, ax::manualAccessibility);
    EXPECT_EQ(writes[1].first, ax::enhancedUserInterface);
}

// A capture that measured no caret says so when the application is still building its accessibility tree, so
// that a panel may look again; a measured caret, or an application whose tree is built, is final.
TEST_F(CaretAnchorTest, AnUnmeasuredCaretOfAnApplicationBuildingItsTreeIsSettling) {
    workspace.frontmost = RunningApplication{42, "org.chromium.Chromium", "Chromium"};
    workspace.running[42] = *workspace.frontmost;
    bool building = true;
    CaretAnchor::Services services = CaretAnchor::services();
    services.isBuildingTree = [&](qint32 pid) { return pid == 42 && building; };
    ScopedCaretAnchorServices scoped(services);
    screens.mouse = QPointF(300, 500);
    ax.focus(field);
    ax.set(field, ax::role, "AXWebArea");
    const struct {
        const char* name;
        std::function<void()> arrange;
        bool building;
        bool exact;
        bool settling;
    } cases[] = {
        {"the page, sized nothing: the pointer, for now", [] {}, true, false, true},
        {"the page's frame, for now",
         [&] {
             ax.set(field, ax::position, QPointF(200, 300));
             ax.set(field, ax::size, QSizeF(900, 600));
         },
         true, false, true},
        {"the caret", [&] { measurableCaretAt(377); }, true, true, false},
        {"a tree long built that tells no caret", [&] { caretNoLongerMeasurable(); }, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaretAnchor::clearRecentAnchor();
        c.arrange();
        building = c.building;
        const auto anchor = CaretAnchor::captureBeforeActivatingPanel(0);
        ASSERT_TRUE(anchor);
        EXPECT_EQ(anchor->exact, c.exact);
        EXPECT_EQ(anchor->settling, c.settling);
    }
}

} // namespace
} // namespace quillmark
