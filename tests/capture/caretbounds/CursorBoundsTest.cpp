#include "capture/caretbounds/CursorBounds.h"

#include "support/FakeAccessibility.h"
#include "support/FakeScreens.h"

#include <QHash>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

// Readable failures for the geometry values.
static void PrintTo(const QPointF& p, std::ostream* os) {
    *os << "(" << p.x() << ", " << p.y() << ")";
}
static void PrintTo(const QRectF& r, std::ostream* os) {
    *os << "(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
}

namespace quillmark {
namespace {

using Types = QList<CursorType>;

// Runs `call` and returns the CursorBoundsError it throws (fails the test when it throws nothing).
std::optional<CursorBoundsError> errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const CursorBoundsError& error) {
        return error;
    }
    ADD_FAILURE() << "no CursorBoundsError thrown";
    return std::nullopt;
}

class CursorBoundsTest : public ::testing::Test {
protected:
    CursorBoundsTest() {
        screens.addScreen(QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 875));
        field = ax.makeElement("field", 42);
    }

    // Gives the element the keyboard focus of the whole desktop, through its application.
    void focusSystemWide(const AccessibilityElement& element, qint32 pid = 42) {
        const auto application = ax.applicationElement(pid);
        ax.set(ax.systemWideElement(), ax::focusedApplication, application);
        ax.set(application, ax::focusedUIElement, element);
    }

    // A text field with a frame and, when given, a caret box for the selection at `caretAt`.
    void makeTextField(const QRectF& frame, std::optional<QRectF> caret = std::nullopt, qint64 caretAt = 3) {
        ax.set(field, ax::role, ax::roleTextField);
        ax.set(field, ax::frame, frame);
        if (caret) {
            ax.set(field, ax::selectedTextRange, AccessibilityTextRange{caretAt, 0});
            ax.setBoundsForRanges(field, {{{caretAt, 1}, *caret}});
        }
        focusSystemWide(field);
    }

    FakeAccessibility ax;
    FakeScreens screens;
    CursorBounds bounds{ax, screens};
    AccessibilityElement field;
};

TEST(CursorTypeTest, RawValuesNameTheSourcesAndParseOnlyExactly) {
    EXPECT_EQ(allCursorTypes(), (Types{CursorType::textCaret, CursorType::textField, CursorType::mouseFallback}));
    const struct {
        CursorType type;
        const char* raw;
        const char* description;
    } cases[] = {
        {CursorType::textCaret, "Text Caret", "Precise text cursor position"},
        {CursorType::textField, "Text Field", "Text field bounding area"},
        {CursorType::mouseFallback, "Mouse Fallback", "Mouse cursor position (fallback)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rawValue(c.type), c.raw);
        EXPECT_EQ(displayName(c.type), c.raw);
        EXPECT_EQ(description(c.type), c.description);
        EXPECT_EQ(cursorTypeFromRawValue(c.raw), c.type);
        EXPECT_EQ(qHash(c.type, 7), qHash(QString::fromUtf8(c.raw), 7));
    }
    for (const char* other : {"text caret", "Text Caret ", "", "textCaret"})
        EXPECT_EQ(cursorTypeFromRawValue(other), std::nullopt) << other;
}

// The texts themselves are the product's wording; what matters here is that each case has all three, that the
// tried sources are named in order, and that no text sends a Linux user to another system's settings.
TEST(CursorBoundsErrorTest, EveryCaseCarriesItsTexts) {
    const CursorBoundsError errors[] = {
        CursorBoundsError::noSourceAvailable({}), CursorBoundsError::accessibilityPermissionDenied(),
        CursorBoundsError::noFocusedElement(), CursorBoundsError::cursorPositionUnavailable(),
        CursorBoundsError::screenNotFound()};
    for (const CursorBoundsError& error : errors) {
        EXPECT_FALSE(error.errorDescription().isEmpty());
        EXPECT_EQ(QString::fromUtf8(error.what()), error.errorDescription());
        EXPECT_FALSE(error.failureReason().isEmpty());
        EXPECT_FALSE(error.recoverySuggestion().isEmpty());
        EXPECT_EQ(error.helpAnchor(), std::nullopt);
        for (const QString& text : {error.failureReason(), error.recoverySuggestion()})
            EXPECT_FALSE(text.contains(QLatin1String("System Preferences"))) << text.toStdString();
    }
    EXPECT_EQ(CursorBoundsError::noSourceAvailable({CursorType::textCaret, CursorType::textField}).failureReason(),
              "Tried sources [Text Caret, Text Field] but none succeeded");
}

TEST_F(CursorBoundsTest, ListsWithoutTheMouseFailWithTheCallersListAsTried) {
    // An empty list tries nothing, even with a perfectly good caret.
    makeTextField(QRectF(10, 20, 300, 24), QRectF(50, 22, 1, 18));
    auto error = errorOf([&] { bounds.getCursorPosition(ScreenCorrectionMode::none, BoundsCorner::topLeft, Types{}); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), CursorBoundsError::Case::noSourceAvailable);
    EXPECT_TRUE(error->tried().isEmpty());
    EXPECT_EQ(error->failureReason(), "Tried sources [] but none succeeded");

    // An element that is no text input and has no caret: both listed sources fail.
    const auto button = ax.makeElement("button", 42);
    ax.set(button, ax::role, ax::roleButton);
    ax.set(button, ax::frame, QRectF(10, 20, 80, 24));
    focusSystemWide(button);
    const Types listed{CursorType::textCaret, CursorType::textField};
    error = errorOf([&] { bounds.getCursorPosition(ScreenCorrectionMode::none, BoundsCorner::topLeft, listed); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->tried(), listed);
    EXPECT_EQ(error->failureReason(), "Tried sources [Text Caret, Text Field] but none succeeded");
}

TEST_F(CursorBoundsTest, UntrustedProcessIsRefusedBeforeAnythingIsRead) {
    makeTextField(QRectF(10, 20, 300, 24));
    ax.trusted = false;
    ax.clearCalls();
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { bounds.getCursorPosition(); }, [&] { bounds.getCursorPositionForProcess(42); },
             [&] { bounds.getCursorType(); }, [&] { bounds.getPopupOrigin(PopupPosition::below, 100, 50); }}) {
        const auto error = errorOf(call);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), CursorBoundsError::Case::accessibilityPermissionDenied);
    }
    EXPECT_TRUE(ax.calls.isEmpty());
}

TEST_F(CursorBoundsTest, BottomRightCornerTurnedOverForTheScreenKeepsTheBoundsAsDelivered) {
    makeTextField(QRectF(10, 20, 30, 40));
    const auto position = bounds.getCursorPosition(ScreenCorrectionMode::adjustForYAxis, BoundsCorner::bottomRight,
                                                   Types{CursorType::textField});
    EXPECT_EQ(position.point, QPointF(40, 840));
    EXPECT_EQ(position.bounds, QRectF(10, 20, 30, 40));
    EXPECT_EQ(position.type, CursorType::textField);
    EXPECT_EQ(position.screen, screens.list.first());

    // Every corner, uncorrected: "top" is the smaller y.
    const struct {
        BoundsCorner corner;
        QPointF point;
    } corners[] = {{BoundsCorner::topLeft, {10, 20}},
                   {BoundsCorner::topRight, {40, 20}},
                   {BoundsCorner::bottomLeft, {10, 60}},
                   {BoundsCorner::bottomRight, {40, 60}}};
    for (const auto& c : corners)
        EXPECT_EQ(bounds.getCursorPosition(ScreenCorrectionMode::none, c.corner).point, c.point);
}

TEST_F(CursorBoundsTest, SourcesAreTriedInTheCallersOrder) {
    makeTextField(QRectF(10, 20, 300, 24), QRectF(57, 23, 1, 18));
    ax.set(field, ax::role, ax::roleTextArea);
    const auto none = ScreenCorrectionMode::none;

    auto position = bounds.getCursorPosition(none, BoundsCorner::topLeft);
    EXPECT_EQ(position.type, CursorType::textCaret);
    EXPECT_EQ(position.bounds, QRectF(57, 23, 1, 18));

    // The field first: its frame wins although a caret box exists.
    position =
        bounds.getCursorPosition(none, BoundsCorner::topLeft, Types{CursorType::textField, CursorType::textCaret});
    EXPECT_EQ(position.type, CursorType::textField);
    EXPECT_EQ(position.bounds, QRectF(10, 20, 300, 24));
}

TEST_F(CursorBoundsTest, EmptyCaretBoxFailsAndTheNextSourceAnswers) {
    makeTextField(QRectF(10, 20, 300, 24), QRectF(57, 23, 0, 0));
    const auto position = bounds.getCursorPosition(ScreenCorrectionMode::none);
    EXPECT_EQ(position.type, CursorType::textField);
    EXPECT_EQ(position.bounds, QRectF(10, 20, 300, 24));

    // A box with only a height is a caret.
    ax.setBoundsForRanges(field, {{{3, 1}, QRectF(57, 23, 0, 18)}});
    EXPECT_EQ(bounds.getCursorPosition(ScreenCorrectionMode::none).type, CursorType::textCaret);
}

TEST_F(CursorBoundsTest, FieldBoundsNeedATextRoleAndFallBackToThePosition) {
    const auto combo = ax.makeElement("combo", 42);
    ax.set(combo, ax::role, ax::roleComboBox);
    ax.set(combo, ax::position, QPointF(200, 300));
    focusSystemWide(combo);
    const auto position =
        bounds.getCursorPosition(ScreenCorrectionMode::none, BoundsCorner::topLeft, Types{CursorType::textField});
    EXPECT_EQ(position.type, CursorType::textField);
    EXPECT_EQ(position.bounds, QRectF(200, 300, 0, 0));

    // Any other role, or a role that is not text, gives no field bounds.
    for (const AccessibilityValue& role : {AccessibilityValue(ax::roleButton), AccessibilityValue(true)}) {
        ax.set(combo, ax::role, role);
        const auto error = errorOf([&] {
            bounds.getCursorPosition(ScreenCorrectionMode::none, BoundsCorner::topLeft, Types{CursorType::textField});
        });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), CursorBoundsError::Case::noSourceAvailable);
    }
}

TEST_F(CursorBoundsTest, MouseAnswersWhenNothingElseDoes) {
    screens.mouse = QPointF(100, 800); // panel coordinates: 100 points below the primary display's top

    // No focused element: the pointer itself, with no size.
    auto position = bounds.getCursorPosition(ScreenCorrectionMode::none);
    EXPECT_EQ(position.type, CursorType::mouseFallback);
    EXPECT_EQ(position.bounds, QRectF(100, 100, 0, 0));
    EXPECT_EQ(bounds.getCursorPoint(ScreenCorrectionMode::adjustForYAxis), QPointF(100, 800));
    EXPECT_EQ(bounds.getCursorType(), CursorType::mouseFallback);

    // A focused element whose own sources fail: the mouse source, a 1 x 1 box.
    const auto button = ax.makeElement("button", 42);
    ax.set(button, ax::role, ax::roleButton);
    focusSystemWide(button);
    position = bounds.getCursorPosition(ScreenCorrectionMode::none);
    EXPECT_EQ(position.type, CursorType::mouseFallback);
    EXPECT_EQ(position.bounds, QRectF(100, 100, 1, 1));
}

TEST_F(CursorBoundsTest, ScreenIsFoundWithinOnePointOfItsFrame) {
    // The primary display spans x 0..1440 and y 0..900 in accessibility coordinates.
    const struct {
        QPointF origin;
        bool found;
    } cases[] = {
        {{-0.5, 100}, true},   {{-1.5, 100}, false},   {{100, -0.5}, true},  {{100, -1.5}, false},
        {{1440.5, 100}, true}, {{1441.5, 100}, false}, {{100, 900.5}, true}, {{100, 901.5}, false},
    };
    ax.set(field, ax::role, ax::roleTextField);
    focusSystemWide(field);
    for (const auto& c : cases) {
        ax.set(field, ax::frame, QRectF(c.origin, QSizeF(20, 10)));
        if (c.found) {
            EXPECT_EQ(bounds.getCursorPosition(ScreenCorrectionMode::none).screen, screens.list.first())
                << c.origin.x() << "," << c.origin.y();
        } else {
            const auto error = errorOf([&] { bounds.getCursorPosition(ScreenCorrectionMode::none); });
            ASSERT_TRUE(error);
            EXPECT_EQ(error->errorCase(), CursorBoundsError::Case::screenNotFound);
        }
    }
}

TEST_F(CursorBoundsTest, DisplayAboveThePrimaryIsFoundAndCorrectedAboutThePrimary) {
    // A second display stacked on top of the primary: panel y 900..1980, accessibility y -1080..0.
    const Screen& upper = screens.addScreen(QRectF(0, 900, 1920, 1080), QRectF(0, 900, 1920, 1050));
    const Screen upperScreen = upper;

    makeTextField(QRectF(100, -500, 200, 20));
    auto position = bounds.getCursorPosition(ScreenCorrectionMode::adjustForYAxis, BoundsCorner::topLeft,
                                             Types{CursorType::textField});
    EXPECT_EQ(position.screen, upperScreen);
    // 500 points below the top edge of the primary display in accessibility terms is 1400 in panel terms,
    // inside the upper display's frame.
    EXPECT_EQ(position.point, QPointF(100, 1400));
    EXPECT_EQ(position.bounds, QRectF(100, -500, 200, 20));

    // The pointer on the upper display: its location comes back unchanged after the round trip.
    screens.mouse = QPointF(200, 1500);
    position = bounds.getCursorPosition(ScreenCorrectionMode::adjustForYAxis, BoundsCorner::topLeft,
                                        Types{CursorType::mouseFallback});
    EXPECT_EQ(position.screen, upperScreen);
    EXPECT_EQ(position.bounds, QRectF(200, -600, 1, 1));
    EXPECT_EQ(position.point, QPointF(200, 1500));

    ax.set(ax.systemWideElement(), ax::focusedApplication, AccessibilityValue());
    position = bounds.getCursorPosition(ScreenCorrectionMode::none);
    EXPECT_EQ(position.type, CursorType::mouseFallback);
    EXPECT_EQ(position.bounds, QRectF(200, -600, 0, 0));
    EXPECT_EQ(position.screen, upperScreen);
}

TEST_F(CursorBoundsTest, ProcessLookupReadsThatApplicationsFocus) {
    makeTextField(QRectF(10, 20, 300, 24));
    const auto other = ax.makeElement("other", 7);
    ax.set(other, ax::role, ax::roleSearchField);
    ax.set(other, ax::frame, QRectF(500, 40, 120, 22));
    ax.set(ax.applicationElement(7), ax::focusedUIElement, other);

    EXPECT_EQ(bounds.getCursorPositionForProcess(7, ScreenCorrectionMode::none).bounds, QRectF(500, 40, 120, 22));
    EXPECT_EQ(bounds.getCursorPosition(ScreenCorrectionMode::none).bounds, QRectF(10, 20, 300, 24));
}

TEST_F(CursorBoundsTest, EveryAnswerIsANewPosition) {
    makeTextField(QRectF(10, 20, 300, 24), QRectF(57, 23, 1, 18));
    const auto first = bounds.getCursorPosition();
    const auto second = bounds.getCursorPosition();
    EXPECT_EQ(first.point, second.point);
    EXPECT_NE(first, second);
    EXPECT_NE(qHash(first), qHash(second));
    EXPECT_EQ(first.x(), 57);
    EXPECT_EQ(first.y(), 900 - 23);
}

TEST(PopupOriginTest, PlacesThePopupInsideTheVisibleFrame) {
    using cursorbounds::popupOrigin;
    const auto A = PopupPosition::auto_;
    const auto B = PopupPosition::below;
    const auto U = PopupPosition::above;
    const struct {
        PopupPosition position;
        QPointF point;
        QRectF visible;
        double width, height, offset;
        QPointF origin;
    } cases[] = {
        // Neither side has room; the space above (-29) is not larger than below (71): below, clamped to 50.
        {A, {10, 75}, {0, 0, 500, 150}, 100, 100, 4, {10, 50}},
        // 50 points each side: auto takes below (150) and clamps it to 100; above fits exactly at 50.
        {A, {10, 150}, {0, 0, 500, 200}, 100, 100, 0, {10, 100}},
        {U, {10, 150}, {0, 0, 500, 200}, 100, 100, 0, {10, 50}},
        // Below when it fits, else above, else clamped.
        {B, {10, 50}, {0, 0, 500, 400}, 100, 100, 4, {10, 54}},
        {B, {10, 350}, {0, 0, 500, 400}, 100, 100, 4, {10, 246}},
        {B, {10, 60}, {0, 0, 500, 150}, 100, 100, 4, {10, 50}},
        {U, {10, 50}, {0, 0, 500, 400}, 100, 100, 4, {10, 54}},
        // Auto clamps even a candidate that fits: above with room, below it cannot fit.
        {A, {10, 380}, {0, 0, 500, 400}, 100, 100, 4, {10, 276}},
        // Past the right edge: pulled back with a margin; wider than the frame: the left edge plus the margin.
        {B, {450, 50}, {0, 0, 500, 400}, 100, 100, 4, {392, 54}},
        {B, {450, 50}, {20, 0, 500, 400}, 600, 100, 4, {28, 54}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(popupOrigin(c.position, c.point, c.visible, c.width, c.height, c.offset), c.origin)
            << int(c.position) << " " << c.point.x() << "," << c.point.y();
}

TEST_F(CursorBoundsTest, PopupComparesThePointWithTheVisibleFrameInItsOwnCoordinates) {
    // A 100-point dock along the bottom of the primary display: visible y 100..900 in panel coordinates, 0..800
    // in accessibility coordinates.
    screens.list.first().visibleFrame = QRectF(0, 100, 1440, 800);
    makeTextField(QRectF(10, 760, 300, 20));

    // Uncorrected (y down): 4 points below the field's bottom would run into the dock, so the popup goes
    // above the field's bottom edge.
    EXPECT_EQ(
        bounds.getPopupOrigin(PopupPosition::below, 200, 100, 4, ScreenCorrectionMode::none, BoundsCorner::bottomLeft),
        QPointF(10, 676));
    // Corrected (y up): the bottom edge is at 120, and the popup's far edge stays inside 100..900.
    EXPECT_EQ(bounds.getPopupOrigin(PopupPosition::above, 200, 100, 4, ScreenCorrectionMode::adjustForYAxis,
                                    BoundsCorner::bottomLeft),
              QPointF(10, 124));
}

} // namespace
} // namespace quillmark
