#include "capture/CaretAnchor.h"
#include "capture/CaretGeometry.h"
#include "support/Clock.h"
#include "support/FakeAccessibility.h"
#include "support/FakeScreens.h"
#include "support/FakeWorkspace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quillmark {
namespace {

using Bounds = std::map<std::pair<qint64, qint64>, QRectF>;

class CaretGeometryTest : public ::testing::Test {
protected:
    CaretGeometryTest() : services_(makeServices()) {
        screens.addScreen(QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 875));
        field = ax.makeElement("field", 42);
    }

    CaretAnchor::Services makeServices() {
        CaretAnchor::Services s;
        s.accessibility = &ax;
        s.workspace = &workspace;
        s.screens = &screens;
        s.clock = &clock;
        s.printLine = [](const QString&) {};
        return s;
    }

    // A text element answering bounds for the given ranges, its selection at `selection`.
    void makeTextField(AccessibilityTextRange selection, Bounds bounds) {
        ax.set(field, ax::selectedTextRange, selection);
        ax.setBoundsForRanges(field, std::move(bounds));
    }

    qsizetype boundsRequests() const {
        qsizetype n = 0;
        for (const auto& call : ax.callsOf("parameterized"))
            n += call.attribute == ax::boundsForRange;
        return n;
    }

    FakeAccessibility ax;
    FakeWorkspace workspace;
    FakeScreens screens;
    TestClock clock;
    AccessibilityElement field;

private:
    ScopedCaretAnchorServices services_;
};

TEST_F(CaretGeometryTest, RangeCaretTakesTheEmptyRangeAtTheSelectionEnd) {
    // A selection at 5 with length 3 puts the caret at 8; a zero-width box gets the minimum width of 1.
    makeTextField({5, 3}, {{{8, 0}, QRectF(100, 200, 0, 18)}});
    EXPECT_EQ(CaretAnchor::exactCaretRect(field), QRectF(100, 200, 1, 18));
    EXPECT_EQ(boundsRequests(), 1);
}

TEST_F(CaretGeometryTest, RangeCaretFallsBackCharacterByCharacter) {
    struct Case {
        const char* name;
        AccessibilityTextRange selection;
        Bounds bounds;
        std::optional<QRectF> expected;
    };
    const Case cases[] = {
        // Empty-range bounds too wide to be a caret: a line just right of the character before, 16 high.
        {"implausible empty range", {7, 0}, {{{7, 0}, QRectF(0, 0, 600, 18)}, {{6, 1}, QRectF(50, 60, 8, 10)}},
         QRectF(58, 60, 1, 16)},
        // At index 0 all-zero bounds skip the character before and use the one after.
        {"caret at start", {0, 0}, {{{0, 0}, QRectF(0, 0, 0, 0)}, {{0, 1}, QRectF(10, 20, 7, 10)}},
         QRectF(10, 20, 1, 16)},
        // Nothing before the caret measurable: the character after it.
        {"character after", {4, 0}, {{{4, 1}, QRectF(30, 40, 7, 22)}}, QRectF(30, 40, 1, 22)},
        // A range box of 300 points height becomes no caret at all.
        {"all implausible", {4, 0}, {{{4, 0}, QRectF(1, 1, 1, 300)}, {{3, 1}, QRectF(1, 1, 1, 300)}}, std::nullopt},
        {"nothing measurable", {4, 0}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ax.clearCalls();
        makeTextField(c.selection, c.bounds);
        EXPECT_EQ(CaretAnchor::exactCaretRect(field), c.expected);
        EXPECT_LE(boundsRequests(), 3);
    }
}

TEST_F(CaretGeometryTest, RangeCaretNeedsBoundsSupportAndAReadableSelection) {
    ax.set(field, ax::selectedTextRange, AccessibilityTextRange{3, 0});
    ax.node(field).parameterizedNamesOverride = std::optional<QStringList>(QStringList{ax::stringForRange});
    EXPECT_EQ(CaretAnchor::exactCaretRect(field), std::nullopt);
    // Without the bounds attribute the selection is not even read.
    for (const auto& call : ax.callsOf("attribute"))
        EXPECT_NE(call.attribute, ax::selectedTextRange);

    makeTextField({0, 0}, {{{0, 0}, QRectF(1, 1, 1, 16)}});
    ax.set(field, ax::selectedTextRange, QRectF(0, 0, 1, 1)); // a value of another kind
    EXPECT_EQ(CaretAnchor::exactCaretRect(field), std::nullopt);

    const qint64 max = std::numeric_limits<qint64>::max();
    makeTextField({max, 1}, {});
    EXPECT_EQ(CaretAnchor::exactCaretRect(field), std::nullopt);
}

TEST_F(CaretGeometryTest, MarkerCaretMeasuresTheCharacterBeforeTheCaretOrTheSelection) {
    const AccessibilityOpaqueValue selected{std::make_shared<int>(1)};
    const AccessibilityOpaqueValue end{std::make_shared<int>(2)};
    const AccessibilityOpaqueValue previous{std::make_shared<int>(3)};
    const AccessibilityOpaqueValue range{std::make_shared<int>(4)};
    ax.set(field, ax::selectedTextMarkerRange, selected);
    ax.setParameterized(field, ax::endTextMarkerForTextMarkerRange, [&](const AccessibilityValue& p) {
        return p.toOpaque() == selected ? AccessibilityValue(end) : AccessibilityValue();
    });
    ax.setParameterized(field, ax::previousTextMarkerForTextMarker, [&](const AccessibilityValue& p) {
        return p.toOpaque() == end ? AccessibilityValue(previous) : AccessibilityValue();
    });
    ax.setParameterized(field, ax::textMarkerRangeForUnorderedTextMarkers, [&](const AccessibilityValue& p) {
        const auto items = p.toArray();
        const bool ok = items && items->size() == 2 && (*items)[0].toOpaque() == previous &&
                        (*items)[1].toOpaque() == end;
        return ok ? AccessibilityValue(range) : AccessibilityValue();
    });
    QRectF characterBox(40, 50, 9, 10);
    QRectF selectionBox(70, 80, 2, 10);
    ax.setParameterized(field, ax::boundsForTextMarkerRange, [&](const AccessibilityValue& p) {
        if (p.toOpaque() == range)
            return AccessibilityValue(characterBox);
        if (p.toOpaque() == selected)
            return AccessibilityValue(selectionBox);
        return AccessibilityValue();
    });

    // The character's own box is tested for plausibility; the result gets the minimum height.
    EXPECT_EQ(CaretAnchor::textMarkerCaretRect(field), QRectF(49, 50, 1, 16));
    EXPECT_LE(ax.callsOf("parameterized").size(), 5);

    // An implausible character box: the selection's own box, without minimum sizes.
    characterBox = QRectF(40, 50, 600, 10);
    EXPECT_EQ(CaretAnchor::textMarkerCaretRect(field), QRectF(70, 80, 2, 10));

    selectionBox = QRectF(70, 80, 0, 0);
    EXPECT_EQ(CaretAnchor::textMarkerCaretRect(field), std::nullopt);

    ax.node(field).attributes.erase(ax::selectedTextMarkerRange);
    EXPECT_EQ(CaretAnchor::textMarkerCaretRect(field), std::nullopt);
}

TEST(CaretPlausibilityTest, Limits) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        QRectF box;
        bool plausible;
    } cases[] = {
        {QRectF(1, 2, 1, 16), true},    {QRectF(1, 2, 0, 5), true},   {QRectF(1, 2, 5, 0), true},
        {QRectF(1, 2, 0, 0), false},    {QRectF(1, 2, 500, 200), true}, {QRectF(1, 2, 500.5, 20), false},
        {QRectF(1, 2, 1, 200.5), false}, {QRectF(nan, 2, 1, 16), false}, {QRectF(1, inf, 1, 16), false},
        {QRectF(-5000, -5000, 1, 16), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CaretAnchor::isPlausibleCaretRect(c.box), c.plausible) << c.box.x() << "," << c.box.width();
}

TEST_F(CaretGeometryTest, ConversionUsesTheDisplayThatHoldsTheBox) {
    // A display left of the primary whose top is 100 points above the primary's.
    screens.addScreen(QRectF(-1920, -180, 1920, 1180));
    ASSERT_EQ(screens.displayBounds(2), QRectF(-1920, -100, 1920, 1180));

    EXPECT_EQ(CaretAnchor::convertToAppKitCoordinates(QRectF(100, 200, 1, 18)), QRectF(100, 682, 1, 18));
    EXPECT_EQ(CaretAnchor::convertToAppKitCoordinates(QRectF(-1000, 50, 2, 20)), QRectF(-1000, 830, 2, 20));
    // Touching no display: against the main screen, sizes at least 1.
    EXPECT_EQ(CaretAnchor::convertToAppKitCoordinates(QRectF(5000, 5000, 0, 0)), QRectF(5000, -4100, 1, 1));

    // A display without a number is passed over.
    screens.list[0].displayNumber.reset();
    EXPECT_EQ(CaretAnchor::convertToAppKitCoordinates(QRectF(-1000, 50, 2, 20)), QRectF(-1000, 830, 2, 20));

    screens.list.clear();
    EXPECT_EQ(CaretAnchor::convertToAppKitCoordinates(QRectF(5, 6, 0, 0)), QRectF(5, 6, 0, 0));
}

TEST_F(CaretGeometryTest, ContainerFrameFromTheElementElseItsWindow) {
    ax.set(field, ax::position, QPointF(10, 20));
    ax.set(field, ax::size, QSizeF(300, 40));
    EXPECT_EQ(CaretAnchor::containerFrame(field), QRectF(10, 20, 300, 40));

    const auto window = ax.makeElement("window", 42);
    ax.set(window, ax::position, QPointF(0, 0));
    ax.set(window, ax::size, QSizeF(800, 600));
    ax.set(field, ax::window, window);
    ax.set(field, ax::size, QRectF(0, 0, 300, 40)); // size of the wrong kind
    EXPECT_EQ(CaretAnchor::containerFrame(field), QRectF(0, 0, 800, 600));

    ax.node(window).attributes.erase(ax::size);
    EXPECT_EQ(CaretAnchor::containerFrame(field), std::nullopt);
}

TEST_F(CaretGeometryTest, FocusDescentFollowsTheChainUntilItEndsOrLoops) {
    const auto a = ax.makeElement("a", 1);
    const auto b = ax.makeElement("b", 1);
    const auto c = ax.makeElement("c", 1);
    ax.set(a, ax::focusedUIElement, b);
    ax.set(b, ax::focusedUIElement, c);
    ax.set(c, ax::focusedUIElement, c);
    EXPECT_EQ(CaretAnchor::descendFocusedElement(a, 0), a);
    EXPECT_EQ(CaretAnchor::descendFocusedElement(a, 1), b);
    EXPECT_EQ(CaretAnchor::descendFocusedElement(a, 8), c);
}

TEST_F(CaretGeometryTest, AccessibilitySwitchesMatchTheirApplicationLists) {
    const struct {
        QString bundle;
        bool electron;
        bool chromium;
        bool terminal;
    } cases[] = {
        {"com.figma.Desktop", true, false, false},
        {"com.Figma.desktop", false, false, false},
        {"com.microsoft.VSCodeInsiders", true, false, false},
        {"com.tinyspeck.slackmacgap", true, false, false},
        {"COM.Google.Chrome.canary", false, true, false},
        {"org.chromium.Chromium", false, true, false},
        {"dev.WARP.Warp-Stable", false, false, true},
        {"com.apple.Terminal", false, false, true},
        {"org.gnome.TextEditor", false, false, false},
    };
    qint32 pid = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundle.toStdString());
        workspace.running[++pid] = RunningApplication{pid, c.bundle, {}};
        EXPECT_EQ(CaretAnchor::enableAccessibilityForElectronApp(pid), c.electron);
        EXPECT_EQ(CaretAnchor::enableAccessibilityForChromiumBrowser(pid), c.chromium);
        EXPECT_EQ(CaretAnchor::isTerminalApp(pid), c.terminal);
        const auto& writes = ax.node(ax.applicationElement(pid)).writes;
        if (c.electron || c.chromium) {
            ASSERT_EQ(writes.size(), 2u);
            EXPECT_EQ(writes[0].first, ax::manualAccessibility);
            EXPECT_EQ(writes[1].first, ax::enhancedUserInterface);
            EXPECT_EQ(writes[1].second.toBool(), true);
        } else {
            EXPECT_TRUE(writes.empty());
        }
    }
    // No running application, or one without an identifier.
    EXPECT_FALSE(CaretAnchor::enableAccessibilityForElectronApp(9999));
    workspace.running[9998] = RunningApplication{9998, {}, {}};
    EXPECT_FALSE(CaretAnchor::isTerminalApp(9998));
}

TEST_F(CaretGeometryTest, DesktopSpecificIdentifiersExtendTheLists) {
    auto services = CaretAnchor::services();
    services.isPlatformTerminal = [](const QString& id) { return id == "org.gnome.Terminal"; };
    services.isPlatformElectronApp = [](const QString& id) { return id == "code"; };
    ScopedCaretAnchorServices scoped(services);
    workspace.running[7] = RunningApplication{7, "org.gnome.Terminal", {}};
    workspace.running[8] = RunningApplication{8, "code", {}};
    EXPECT_TRUE(CaretAnchor::isTerminalApp(7));
    EXPECT_TRUE(CaretAnchor::enableAccessibilityForElectronApp(8));
    EXPECT_FALSE(CaretAnchor::enableAccessibilityForChromiumBrowser(8));
}

TEST(TerminalEstimateTest, LineHeightAndCharacterWidthFollowTheFrame) {
    const struct {
        QRectF frame;
        int hint;
        QRectF box;
        double characterWidth;
    } cases[] = {
        {QRectF(100, 50, 800, 480), 3, QRectF(148, 60, 1, 20), 12},
        {QRectF(100, 50, 800, 300), 0, QRectF(112, 60, 1, 16), 10},  // 9.6 rounds to 10
        {QRectF(100, 50, 800, 900), 0, QRectF(112, 60, 1, 22), 12},  // 13.2 clamped
        {QRectF(100, 50, 800, 480), -4, QRectF(112, 60, 1, 20), 12}, // negative counts as 0
        {QRectF(100, 50, 800, 480), 500, QRectF(888, 60, 1, 20), 12}, // stops 12 inside the right edge
        {QRectF(0, 0, 200, 420), 1, QRectF(22, 10, 1, 17), 10},      // 17 * 0.6 = 10.2
    };
    for (const auto& c : cases) {
        const auto [box, width] = caretgeometry::estimateTerminalCaret(c.frame, c.hint);
        EXPECT_EQ(box, c.box) << c.frame.height() << " hint " << c.hint;
        EXPECT_EQ(width, c.characterWidth);
    }
}

TEST_F(CaretGeometryTest, TerminalEstimateNeedsATerminalAndAFrame) {
    workspace.running[42] = RunningApplication{42, "net.kovidgoyal.kitty", {}};
    EXPECT_EQ(CaretAnchor::estimateTerminalCaret(field, 42, 3), std::nullopt); // no frame
    ax.set(field, ax::position, QPointF(100, 370));                            // 900 - 370 - 480 = 50
    ax.set(field, ax::size, QSizeF(800, 480));
    const auto estimate = CaretAnchor::estimateTerminalCaret(field, 42, 3);
    ASSERT_TRUE(estimate);
    EXPECT_EQ(estimate->first, QRectF(148, 60, 1, 20));
    EXPECT_EQ(estimate->second, 12);
    workspace.running[42].bundleIdentifier = "org.gnome.TextEditor";
    EXPECT_EQ(CaretAnchor::estimateTerminalCaret(field, 42, 3), std::nullopt);
}

} // namespace
} // namespace quillmark
