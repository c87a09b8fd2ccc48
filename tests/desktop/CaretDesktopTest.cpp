// The caret search against real applications: a GTK entry (zenity) and a Qt line edit, inside a private X
// server and D-Bus session. The caret rectangle we compute is checked against the pixels the application
// actually drew.
#include "AccessibleDesktopFixture.h"

#include "capture/CaretAnchor.h"
#include "platform/x11/AtspiAccessibility.h"
#include "platform/x11/QtScreens.h"
#include "platform/x11/X11SecureInput.h"
#include "support/Clock.h"
#include "support/FakeScreens.h"
#include "support/FakeWorkspace.h"
#include "ui/panels/SuggestionPanel.h"

#include <QApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
// Xlib's macro would rename Qt's QMetaType::Bool in the generated meta-object code below.
#undef Bool

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>

namespace quillmark {
namespace {

using namespace quillmark::test;

constexpr int screenWidth = 1280;
constexpr int screenHeight = 1024;

// A caret as drawn: a thin vertical run of dark pixels, in X root coordinates.
struct DrawnCaret {
    int x = 0;
    int top = 0;
    int bottom = 0; // inclusive
};

// Looks inside `area` (root coordinates) for the one column that holds a tall run of dark pixels. The
// fields in these tests hold only spaces, so the caret is the only dark thing inside them.
std::optional<DrawnCaret> findDrawnCaret(const QByteArray& display, const QRect& area) {
    Display* dpy = XOpenDisplay(display.constData());
    if (!dpy)
        return std::nullopt;
    const QRect clipped = area.intersected(QRect(0, 0, screenWidth, screenHeight));
    XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), clipped.x(), clipped.y(), unsigned(clipped.width()),
                              unsigned(clipped.height()), AllPlanes, ZPixmap);
    std::optional<DrawnCaret> found;
    int columnsFound = 0;
    if (image) {
        for (int x = 0; x < clipped.width(); ++x) {
            int top = -1;
            int bottom = -1;
            int dark = 0;
            for (int y = 0; y < clipped.height(); ++y) {
                const unsigned long pixel = XGetPixel(image, x, y);
                const int r = int((pixel >> 16) & 0xff), g = int((pixel >> 8) & 0xff), b = int(pixel & 0xff);
                if (r + g + b < 3 * 110) {
                    ++dark;
                    if (top < 0)
                        top = y;
                    bottom = y;
                }
            }
            if (dark >= 8) {
                ++columnsFound;
                if (!found)
                    found = DrawnCaret{clipped.x() + x, clipped.y() + top, clipped.y() + bottom};
            }
        }
        XDestroyImage(image);
    }
    XCloseDisplay(dpy);
    // A caret is one or two pixels wide; anything wider is not a caret.
    if (columnsFound > 2)
        return std::nullopt;
    return found;
}

class CaretDesktopTest : public AccessibleDesktopFixture {
protected:
    void SetUp() override {
        AccessibleDesktopFixture::SetUp();
        if (HasFatalFailure())
            return;
        screens.addScreen(QRectF(0, 0, screenWidth, screenHeight));
        CaretAnchor::Services s;
        s.accessibility = accessibility;
        s.workspace = &workspace;
        s.screens = &screens;
        s.clock = &clock;
        s.printLine = [this](const QString& line) { lines.append(line); };
        services_.emplace(s);
        CaretAnchor::clearRecentAnchor();
    }

    void TearDown() override { CaretAnchor::clearRecentAnchor(); }

    // Waits until the focused element belongs to `pid` and has the given role.
    bool waitForFocus(qint64 pid, const QString& role, std::chrono::milliseconds timeout = 15s) {
        return waitUntil(
            [&] {
                const auto focused =
                    accessibility->copyAttributeValue(accessibility->systemWideElement(), ax::focusedUIElement)
                        .toElement();
                if (!focused)
                    return false;
                return accessibility->processIdentifier(*focused) == pid &&
                       accessibility->copyAttributeValue(*focused, ax::role).toString() == role;
            },
            timeout);
    }

    AccessibilityElement focused() {
        return accessibility->copyAttributeValue(accessibility->systemWideElement(), ax::focusedUIElement)
            .toElement()
            .value_or(AccessibilityElement());
    }

    std::optional<AccessibilityTextRange> selection() {
        return accessibility->copyAttributeValue(focused(), ax::selectedTextRange).toRange();
    }

    bool key(const QStringList& keys) {
        QStringList args{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("5")};
        args += keys;
        return desktop->run(QStringLiteral("xdotool"), args);
    }

    // The panel-coordinate rectangle of the anchor in X root coordinates.
    static QRectF toRoot(const QRectF& r) {
        return QRectF(r.x(), screenHeight - (r.y() + r.height()), r.width(), r.height());
    }

    // Checks that the anchor is exact and lies within a few pixels of the caret drawn inside `field`.
    void expectAnchorOnDrawnCaret(const std::optional<CaretAnchor>& anchor, const QRectF& field) {
        ASSERT_TRUE(anchor) << lines.join('\n').toStdString();
        EXPECT_TRUE(anchor->exact) << lines.join('\n').toStdString();
        EXPECT_EQ(anchor->placement, CaretAnchor::Placement::caret);
        const QRectF root = toRoot(anchor->rect);
        // Inside the field's borders, where only the caret is dark.
        const QRect interior = field.toRect().adjusted(2, 3, -2, -3);
        // The caret blinks and the application repaints a moment after it reports the move: wait until the
        // drawn caret matches, and report the last one seen when it never does.
        std::optional<DrawnCaret> drawn;
        const bool matched = waitUntil(
            [&] {
                if (const auto seen = findDrawnCaret(desktop->displayNameUtf8(), interior))
                    drawn = seen;
                return drawn && std::abs(root.x() - drawn->x) <= 3.0;
            },
            5s);
        ASSERT_TRUE(drawn) << "no caret drawn in the field";
        EXPECT_TRUE(matched) << "computed x " << root.x() << ", drawn x " << drawn->x;
        EXPECT_LE(root.y(), drawn->top + 3.0);
        EXPECT_GE(root.y() + root.height(), drawn->bottom - 3.0);
        EXPECT_LE(root.height(), 40);
    }

    FakeWorkspace workspace;
    FakeScreens screens;
    TestClock clock;
    QStringList lines;
    std::optional<ScopedCaretAnchorServices> services_;
};

// One table for both toolkits: the field's focus is found, then each caret position is captured where it is
// drawn.
TEST_F(CaretDesktopTest, CaretIsMeasuredWhereItIsDrawnInGtkAndQtFields) {
    struct CaretCase {
        QStringList keys;
        qint64 caret;
    };
    const struct {
        const char* toolkit;
        std::vector<CaretCase> cases;
    } toolkits[] = {
        {"gtk", {{{"Home", "Right", "Right", "Right", "Right", "Right"}, 5}, {{"End"}, 12}, {{"Home"}, 0}}},
        // Qt reports no box at the end of the text.
        {"qt", {{{"End"}, 10}, {{"Home", "Right", "Right", "Right"}, 3}, {{"Home"}, 0}}},
    };
    for (const auto& toolkit : toolkits) {
        SCOPED_TRACE(toolkit.toolkit);
        qint64 pid = 0;
        ChildProcess* zenity = nullptr;
        std::unique_ptr<TargetWindow> target;
        if (QByteArray(toolkit.toolkit) == "gtk") {
            zenity = desktop->spawn(QStringLiteral("zenity"),
                                    {QStringLiteral("--entry"), QStringLiteral("--title=caret"),
                                     QStringLiteral("--entry-text=") + QString(12, QLatin1Char(' '))},
                                    ChildProcess::Options{true, true, {}});
            ASSERT_TRUE(zenity);
            ASSERT_TRUE(focusWindowOf(zenity->pid()));
            pid = zenity->pid();
            workspace.frontmost = RunningApplication{pid, QStringLiteral("zenity"), QStringLiteral("zenity")};
        } else {
            target = desktop->startTargetWindow();
            ASSERT_TRUE(target && target->waitForReady());
            pid = target->pid();
            workspace.frontmost =
                RunningApplication{pid, QStringLiteral("qm_target_window"), QStringLiteral("qm_target_window")};
            // Type first: a Qt application started just now may announce its first focus before the
            // accessibility layer listens, and the caret events of typing name the focus again.
            ASSERT_TRUE(
                desktop->run(QStringLiteral("xdotool"), {QStringLiteral("type"), QString(10, QLatin1Char(' '))}));
            ASSERT_TRUE(target->waitForText(QString(10, QLatin1Char(' '))));
        }
        ASSERT_TRUE(waitForFocus(pid, ax::roleTextField)) << "the field never reported the focus";
        // A toolkit just started may miss the first request's time-out on a loaded machine.
        std::optional<QRectF> field;
        ASSERT_TRUE(waitUntil([&] {
            field = accessibility->copyAttributeValue(focused(), ax::frame).toRect();
            return field.has_value();
        })) << "the field never reported its frame";
        for (const CaretCase& c : toolkit.cases) {
            SCOPED_TRACE(c.caret);
            ASSERT_TRUE(key(c.keys));
            ASSERT_TRUE(waitUntil([&] { return selection() == AccessibilityTextRange{c.caret, 0}; }));
            lines.clear();
            expectAnchorOnDrawnCaret(CaretAnchor::captureBeforeActivatingPanel(0), *field);
        }
        if (zenity)
            zenity->stop(); // the next field's window takes the focus
    }
}

TEST_F(CaretDesktopTest, OffsetsCountUtf16UnitsAroundCharactersBeyondTheBasicPlane) {
    const QString text = QStringLiteral("a") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("b");
    auto* zenity = desktop->spawn(
        QStringLiteral("zenity"),
        {QStringLiteral("--entry"), QStringLiteral("--title=offsets"), QStringLiteral("--entry-text=") + text},
        ChildProcess::Options{true, true, {}});
    ASSERT_TRUE(zenity);
    ASSERT_TRUE(focusWindowOf(zenity->pid()));
    ASSERT_TRUE(waitForFocus(zenity->pid(), ax::roleTextField));
    ASSERT_TRUE(key({QStringLiteral("End")}));

    // After the text: 4 UTF-16 units, though AT-SPI counts 3 characters.
    ASSERT_TRUE(waitUntil([&] { return selection() == AccessibilityTextRange{4, 0}; }));
    ASSERT_TRUE(key({QStringLiteral("Left")}));
    ASSERT_TRUE(waitUntil([&] { return selection() == AccessibilityTextRange{3, 0}; }));
    EXPECT_EQ(accessibility->copyAttributeValue(focused(), ax::numberOfCharacters).toNumber(), 4.0);
    EXPECT_EQ(
        accessibility->copyParameterizedAttributeValue(focused(), ax::stringForRange, AccessibilityTextRange{1, 2})
            .toString(),
        QString::fromUcs4(U"\U0001F600"));
    const auto before =
        accessibility->copyParameterizedAttributeValue(focused(), ax::boundsForRange, AccessibilityTextRange{0, 1})
            .toRect();
    const auto emoji =
        accessibility->copyParameterizedAttributeValue(focused(), ax::boundsForRange, AccessibilityTextRange{1, 2})
            .toRect();
    const auto after =
        accessibility->copyParameterizedAttributeValue(focused(), ax::boundsForRange, AccessibilityTextRange{3, 1})
            .toRect();
    ASSERT_TRUE(before && emoji && after);
    EXPECT_GT(emoji->x(), before->x());
    EXPECT_GT(after->x(), emoji->x());
}

TEST_F(CaretDesktopTest, TextAndSelectionReadTogetherAnswerAsReadOneByOne) {
    const QString text = QStringLiteral("a") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("bc");
    auto* zenity = desktop->spawn(
        QStringLiteral("zenity"),
        {QStringLiteral("--entry"), QStringLiteral("--title=together"), QStringLiteral("--entry-text=") + text},
        ChildProcess::Options{true, true, {}});
    ASSERT_TRUE(zenity);
    ASSERT_TRUE(focusWindowOf(zenity->pid()));
    ASSERT_TRUE(waitForFocus(zenity->pid(), ax::roleTextField));
    const struct {
        QStringList keys;
        AccessibilityTextRange expected;
    } cases[] = {
        {{QStringLiteral("End")}, {5, 0}},
        {{QStringLiteral("Home"), QStringLiteral("Right"), QStringLiteral("Right")}, {3, 0}},
        {{QStringLiteral("shift+Right"), QStringLiteral("shift+Right")}, {3, 2}}, // "bc" selected
        {{QStringLiteral("Left"), QStringLiteral("shift+Left")}, {1, 2}},         // the emoji selected
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys.join(u' ').toStdString());
        for (const auto& k : c.keys)
            ASSERT_TRUE(key({k}));
        ASSERT_TRUE(waitUntil([&] { return selection() == c.expected; }));
        const auto together = accessibility->copyAttributeValues(
            focused(), {ax::selectedTextRange, ax::value, ax::selectedTextRange, ax::value});
        ASSERT_EQ(together.size(), 4u);
        EXPECT_EQ(together[0].toRange(), c.expected);
        EXPECT_EQ(together[1].toString(), text);
        EXPECT_EQ(together[2].toRange(), c.expected);
        EXPECT_EQ(together[3].toString(), text);
        EXPECT_EQ(together[1].toString(), accessibility->copyAttributeValue(focused(), ax::value).toString());
    }

    // An application that stopped answering costs one time-out for the whole set, and answers none.
    const auto field = focused();
    ASSERT_EQ(::kill(zenity->pid(), SIGSTOP), 0);
    QElapsedTimer timer;
    timer.start();
    const auto stalled = accessibility->copyAttributeValues(field, {ax::selectedTextRange, ax::value});
    const qint64 elapsed = timer.elapsed();
    ::kill(zenity->pid(), SIGCONT);
    ASSERT_EQ(stalled.size(), 2u);
    EXPECT_TRUE(stalled[0].isNone());
    EXPECT_TRUE(stalled[1].isNone());
    // Four requests went out: waited for in turn they would take four time-outs. The bound leaves room for a
    // loaded machine.
    EXPECT_LT(elapsed, 3 * AtspiAccessibility::requestTimeoutMs) << elapsed << " ms";
}

// A field's reads sent at a trigger are often taken long after the application answered them (the run prepared
// its text, or a form was up meanwhile): that lateness is ours, and the application is asked as before.
TEST_F(CaretDesktopTest, ReadsTakenLongAfterTheAnswerCameLeaveTheApplicationAnswering) {
    auto* zenity = desktop->spawn(
        QStringLiteral("zenity"),
        {QStringLiteral("--entry"), QStringLiteral("--title=late"), QStringLiteral("--entry-text=late reads")},
        ChildProcess::Options{true, true, {}});
    ASSERT_TRUE(zenity);
    ASSERT_TRUE(focusWindowOf(zenity->pid()));
    ASSERT_TRUE(waitForFocus(zenity->pid(), ax::roleTextField));
    const auto field = focused();
    auto pending = accessibility->beginAttributeValues(field, {ax::selectedTextRange, ax::value});
    ASSERT_TRUE(pending);
    ASSERT_TRUE(waitUntil([&] { return pending->isReady(); }));
    // The run's own work before it takes the answers, which the application is not waiting on.
    QElapsedTimer busy;
    busy.start();
    while (busy.elapsed() < 3 * AtspiAccessibility::requestTimeoutMs) {
    }
    const auto values = pending->take();
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[1].toString(), QStringLiteral("late reads"));
    EXPECT_EQ(accessibility->copyAttributeValue(field, ax::value).toString(), QStringLiteral("late reads"))
        << "the application is taken for hung";
}

TEST_F(CaretDesktopTest, QtTextEditCaretOnAnEmptyLastLine) {
    auto target = desktop->startTargetWindow(true);
    ASSERT_TRUE(target && target->waitForReady());
    workspace.frontmost =
        RunningApplication{target->pid(), QStringLiteral("qm_target_window"), QStringLiteral("qm_target_window")};
    ASSERT_TRUE(desktop->run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("    ")}));
    ASSERT_TRUE(key({QStringLiteral("Return")}));
    ASSERT_TRUE(target->waitForText(QStringLiteral("    \n")));
    ASSERT_TRUE(waitForFocus(target->pid(), ax::roleTextArea)) << "the Qt text edit never reported the focus";
    ASSERT_TRUE(waitUntil([&] { return selection() == AccessibilityTextRange{5, 0}; }));
    const auto field = accessibility->copyAttributeValue(focused(), ax::frame).toRect();
    ASSERT_TRUE(field);
    // The caret sits at the start of the second, empty line, not after the line break on the first.
    expectAnchorOnDrawnCaret(CaretAnchor::captureBeforeActivatingPanel(0), *field);
}

TEST_F(CaretDesktopTest, HungApplicationCannotHoldUpTheCapture) {
    auto* zenity = desktop->spawn(QStringLiteral("zenity"), {QStringLiteral("--entry"), QStringLiteral("--title=hung")},
                                  ChildProcess::Options{true, true, {}});
    ASSERT_TRUE(zenity);
    ASSERT_TRUE(focusWindowOf(zenity->pid()));
    ASSERT_TRUE(waitForFocus(zenity->pid(), ax::roleTextField));
    workspace.frontmost = RunningApplication{zenity->pid(), QStringLiteral("zenity"), QStringLiteral("zenity")};
    screens.mouse = QPointF(300, 400);

    ASSERT_EQ(::kill(zenity->pid(), SIGSTOP), 0);
    QElapsedTimer timer;
    timer.start();
    const auto anchor = CaretAnchor::captureBeforeActivatingPanel(0);
    const qint64 elapsed = timer.elapsed();
    ::kill(zenity->pid(), SIGCONT);
    ASSERT_TRUE(anchor);
    EXPECT_FALSE(anchor->exact);
    // One time-out, not one per request (a capture makes about a dozen, which would take twelve time-outs). The
    // bound leaves room for a loaded machine, where the time-out itself and the work around it run late.
    EXPECT_LT(elapsed, 4 * AtspiAccessibility::requestTimeoutMs) << elapsed << " ms";
}

// The desktop's screen saver service, as far as locking goes.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    bool active = false;
public Q_SLOTS:
    bool GetActive() { return active; }
Q_SIGNALS:
    void ActiveChanged(bool active);
};

TEST_F(CaretDesktopTest, LockedScreenIsSecureInput) {
    FakeScreenSaver saver;
    saver.active = true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &saver,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));

    X11SecureInput secureInput(std::shared_ptr<const AtspiAccessibility>(accessibility, [](auto*) {}));
    EXPECT_TRUE(waitUntil([&] { return secureInput.isSecureInputEnabled(); })) << "the locked screen was not seen";
    saver.active = false;
    Q_EMIT saver.ActiveChanged(false);
    EXPECT_TRUE(waitUntil([&] { return !secureInput.isSecureInputEnabled(); })) << "the unlock was not seen";
    Q_EMIT saver.ActiveChanged(true);
    EXPECT_TRUE(waitUntil([&] { return secureInput.isSecureInputEnabled(); }));

    bus.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
}

TEST_F(CaretDesktopTest, PasswordFieldIsSecureInput) {
    X11SecureInput secureInput(std::shared_ptr<const AtspiAccessibility>(accessibility, [](auto*) {}));
    auto* zenity =
        desktop->spawn(QStringLiteral("zenity"), {QStringLiteral("--password"), QStringLiteral("--title=pw")},
                       ChildProcess::Options{true, true, {}});
    ASSERT_TRUE(zenity);
    ASSERT_TRUE(focusWindowOf(zenity->pid())) << "the password dialog never appeared";
    ASSERT_TRUE(waitForFocus(zenity->pid(), ax::roleTextField)) << "the password field never reported the focus";
    EXPECT_TRUE(waitUntil([&] { return secureInput.isSecureInputEnabled(); }));
    EXPECT_EQ(accessibility->copyAttributeValue(focused(), ax::subrole).toString(), ax::subroleSecureTextField);

    // Focus moves on to an ordinary field: no longer secure.
    auto target = desktop->startTargetWindow();
    ASSERT_TRUE(target && target->waitForReady()) << "the target window never became ready";
    ASSERT_TRUE(desktop->run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("x")}));
    ASSERT_TRUE(target->waitForText(QStringLiteral("x")));
    ASSERT_TRUE(waitForFocus(target->pid(), ax::roleTextField)) << "the Qt field never reported the focus";
    EXPECT_FALSE(secureInput.isSecureInputEnabled());
}

// The panel needs a Qt application on the private display, which this test process (offscreen) is not: the
// test starts this executable again with only the test below enabled, as the panel's host.
TEST(CaretDesktopPanelHost, DISABLED_ShowPanel) {
    const QStringList anchor = qEnvironmentVariable("QUILLMARK_PANEL_ANCHOR").split(QLatin1Char(','));
    ASSERT_EQ(anchor.size(), 4);
    QtScreens screens;
    SuggestionPanel panel(&screens, [] { return BubbleSize(BubbleSize::medium); });
    panel.dismissDelayMs = 120000;
    panel.show(
        {{"sig", "Signature"}, {"sigh", "Sigh"}, {"sign", "Sign off"}},
        CaretAnchor{QRectF(anchor[0].toDouble(), anchor[1].toDouble(), anchor[2].toDouble(), anchor[3].toDouble()), 0,
                    true, CaretAnchor::Placement::caret});
    ASSERT_TRUE(waitUntil([&] { return panel.panel() && panel.panel()->isVisible(); }));
    std::printf("PANEL %llu\n", static_cast<unsigned long long>(panel.panel()->winId()));
    std::fflush(stdout);
    // Stay up until the test has looked; it stops this process.
    waitUntil([] { return false; }, 120s);
}

TEST_F(CaretDesktopTest, SuggestionPanelLeavesTheKeyboardFocusOnTheField) {
    auto target = desktop->startTargetWindow();
    ASSERT_TRUE(target && target->waitForReady());
    workspace.frontmost =
        RunningApplication{target->pid(), QStringLiteral("qm_target_window"), QStringLiteral("qm_target_window")};
    ASSERT_TRUE(desktop->run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("si")}));
    ASSERT_TRUE(target->waitForText(QStringLiteral("si")));
    ASSERT_TRUE(waitForFocus(target->pid(), ax::roleTextField));
    ASSERT_TRUE(waitUntil([&] { return selection() == AccessibilityTextRange{2, 0}; }));
    const auto anchor = CaretAnchor::captureBeforeActivatingPanel(2);
    ASSERT_TRUE(anchor && anchor->exact);

    const QRectF& r = anchor->rect;
    ChildProcess::Options options;
    options.quietStderr = true;
    options.extraEnvironment = {
        QStringLiteral("QT_QPA_PLATFORM=xcb"),
        QStringLiteral("QUILLMARK_PANEL_ANCHOR=%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())};
    auto* host = desktop->spawn(QCoreApplication::applicationFilePath(),
                                {QStringLiteral("--gtest_also_run_disabled_tests"),
                                 QStringLiteral("--gtest_filter=CaretDesktopPanelHost.DISABLED_ShowPanel")},
                                options);
    ASSERT_TRUE(host);
    QByteArray panelWindow;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const QByteArray& line : host->lines())
                if (line.startsWith("PANEL "))
                    panelWindow = line.mid(6);
            return !panelWindow.isEmpty() || !host->isRunning();
        },
        30s));
    ASSERT_FALSE(panelWindow.isEmpty()) << host->output().toStdString();

    // The panel is where the caret is: its top-left corner 8 points right of the caret, a small gap below
    // its bottom (X root coordinates, y down).
    QByteArray geometry;
    ASSERT_TRUE(desktop->run(QStringLiteral("xdotool"),
                             {QStringLiteral("getwindowgeometry"), QString::fromUtf8(panelWindow)}, &geometry));
    const QRectF caretOnScreen = toRoot(r);
    const QString expected = QStringLiteral("Position: %1,%2")
                                 .arg(qRound(caretOnScreen.x() + caretOnScreen.width() + 8))
                                 .arg(qRound(caretOnScreen.y() + caretOnScreen.height() +
                                             suggestionPanelCaretGap));
    EXPECT_TRUE(geometry.contains(expected.toUtf8()))
        << geometry.toStdString() << " expected " << expected.toStdString();

    // The keyboard focus stayed with the field, and typing goes on there.
    QByteArray focusWindow;
    ASSERT_TRUE(desktop->run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}, &focusWindow));
    EXPECT_EQ(focusWindow.trimmed().toULongLong(), target->windowId());
    ASSERT_TRUE(desktop->run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("gn")}));
    EXPECT_TRUE(target->waitForText(QStringLiteral("sign")));
    EXPECT_TRUE(waitForFocus(target->pid(), ax::roleTextField, 2s));
    host->stop();
}

} // namespace
} // namespace quillmark

#include "CaretDesktopTest.moc"
