// The cursor bounds service and the cursor context against a real Qt line edit, read through AT-SPI inside a
// private X server and D-Bus session.
#include "AccessibleDesktopFixture.h"

#include "capture/caretbounds/CursorBounds.h"
#include "capture/caretbounds/CursorContext.h"
#include "platform/x11/AtspiAccessibility.h"
#include "support/FakeScreens.h"
#include "support/FakeWorkspace.h"

#include <gtest/gtest.h>

namespace quillmark {
namespace {

using namespace quillmark::test;

class CursorBoundsDesktopTest : public AccessibleDesktopFixture {
protected:
    void SetUp() override {
        AccessibleDesktopFixture::SetUp();
        if (HasFatalFailure())
            return;
        // The test process's own screens are offscreen ones; the private X server has one display.
        screens.addScreen(QRectF(0, 0, screenWidth, screenHeight));
    }

    std::optional<qint32> focusedPid() {
        const auto focused =
            accessibility->copyAttributeValue(accessibility->systemWideElement(), ax::focusedUIElement).toElement();
        return focused ? accessibility->processIdentifier(*focused) : std::nullopt;
    }

    std::optional<AccessibilityTextRange> selection() {
        const auto focused =
            accessibility->copyAttributeValue(accessibility->systemWideElement(), ax::focusedUIElement).toElement();
        if (!focused)
            return std::nullopt;
        return accessibility->copyAttributeValue(*focused, ax::selectedTextRange).toRange();
    }

    bool xdotool(const QStringList& arguments) { return desktop->run(QStringLiteral("xdotool"), arguments); }

    // Moves the caret with keys and waits until the field reports it at `offset`.
    bool moveCaret(const QStringList& keys, qint64 offset) {
        return xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("5")} + keys) &&
               waitUntil([&] {
                   return selection() == AccessibilityTextRange{offset, 0};
               });
    }

    FakeScreens screens;
    FakeWorkspace workspace;
};

TEST_F(CursorBoundsDesktopTest, ReadsTheCaretOfARealTextField) {
    auto target = desktop->startTargetWindow();
    ASSERT_TRUE(target && target->waitForReady()) << "the target window never became ready";
    // Typing makes the field send caret events, which name the focused element even when the application
    // came up too early for its first focus event to reach us.
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("hello world")}));
    ASSERT_TRUE(target->waitForText(QStringLiteral("hello world")));
    ASSERT_TRUE(waitUntil([&] { return focusedPid() == target->pid(); }, 15s))
        << "the target's field never reported the focus";
    ASSERT_TRUE(moveCaret({"Home", "Right", "Right", "Right", "Right", "Right"}, 5));

    CursorBounds bounds(*accessibility, screens);
    const QList<CursorType> caretOnly{CursorType::textCaret};
    const QList<CursorType> fieldOnly{CursorType::textField};

    const auto field = bounds.getCursorPosition(ScreenCorrectionMode::none, BoundsCorner::topLeft, fieldOnly);
    EXPECT_EQ(field.type, CursorType::textField);
    // The window sits at (100, 100); its field is inside it.
    EXPECT_GE(field.bounds.x(), 100);
    EXPECT_GE(field.bounds.y(), 100);
    EXPECT_GT(field.bounds.width(), 100);
    EXPECT_GT(field.bounds.height(), 10);

    const auto atFive = bounds.getCursorPosition(ScreenCorrectionMode::none, BoundsCorner::topLeft, caretOnly);
    EXPECT_EQ(atFive.type, CursorType::textCaret);
    EXPECT_EQ(atFive.screen, screens.list.first());
    EXPECT_GT(atFive.bounds.height(), 0);
    EXPECT_GT(atFive.bounds.x(), field.bounds.x());
    EXPECT_LT(atFive.bounds.x(), field.bounds.x() + field.bounds.width());
    EXPECT_GE(atFive.bounds.y(), field.bounds.y() - 1);
    EXPECT_LE(atFive.bounds.y() + atFive.bounds.height(), field.bounds.y() + field.bounds.height() + 1);
    EXPECT_EQ(atFive.point, atFive.bounds.topLeft());

    // The caret at the start of the text is further left; the process lookup sees the same field, and the
    // correction turns y over about the display.
    ASSERT_TRUE(moveCaret({"Home"}, 0));
    const auto atStart = bounds.getCursorPositionForProcess(target->pid(), ScreenCorrectionMode::adjustForYAxis,
                                                            BoundsCorner::bottomLeft, caretOnly);
    EXPECT_EQ(atStart.type, CursorType::textCaret);
    EXPECT_LT(atStart.bounds.x(), atFive.bounds.x());
    EXPECT_EQ(atStart.point,
              QPointF(atStart.bounds.x(), screenHeight - (atStart.bounds.y() + atStart.bounds.height())));
}

TEST_F(CursorBoundsDesktopTest, DescribesTheWindowAndFindsTheAddressInIt) {
    // A GTK dialog whose entry shows an address (its top level is a dialog, which AT-SPI lists as a window).
    auto* dialog = desktop->spawn(QStringLiteral("zenity"),
                                  {QStringLiteral("--entry"), QStringLiteral("--title=Example page"),
                                   QStringLiteral("--entry-text=https://www.example.com/page")},
                                  ChildProcess::Options{true, true, {}});
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(focusWindowOf(dialog->pid()));
    // The dialog can come up before its first focus event reaches us; moving the caret to the end of the entry
    // (its text unchanged) makes the entry send caret events that name it, so the key is pressed again while
    // nothing has named it yet.
    auto lastPress = std::chrono::steady_clock::now() - 1h;
    ASSERT_TRUE(waitUntil(
        [&] {
            if (focusedPid() == dialog->pid())
                return true;
            if (std::chrono::steady_clock::now() - lastPress > 1s) {
                xdotool({QStringLiteral("key"), QStringLiteral("End")});
                lastPress = std::chrono::steady_clock::now();
            }
            return false;
        },
        15s))
        << "the entry never reported the focus";
    // AT-SPI names no bundle identifier: it comes from the running application.
    workspace.running[dialog->pid()] =
        RunningApplication{dialog->pid(), QStringLiteral("zenity"), QStringLiteral("Zenity")};

    // Not a browser: the window is described without a page.
    CursorContext context(*accessibility, workspace);
    WindowInfo info = context.getWindowInfo();
    EXPECT_EQ(info.processID, dialog->pid());
    EXPECT_EQ(info.bundleIdentifier, "zenity");
    EXPECT_EQ(info.windowTitle, "Example page");
    EXPECT_EQ(info.elementRole, ax::roleTextField);
    EXPECT_EQ(info.content, std::nullopt);

    // Known as a browser: the entry's text is the page's address, found in the window's tree.
    context.setBrowsers(defaultBrowsersPlus({Browser(QStringLiteral("zenity"), QStringLiteral("Zenity"), true)}));
    info = context.getWindowInfo();
    ASSERT_TRUE(info.content);
    EXPECT_EQ(info.content->websiteInfo(),
              WebsiteInfo(QStringLiteral("https://www.example.com/page"), QStringLiteral("Example page"),
                          QStringLiteral("example.com"), false));
}

} // namespace
} // namespace quillmark
