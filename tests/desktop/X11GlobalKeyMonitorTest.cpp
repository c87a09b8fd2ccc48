// The hot keys as grabs on a private X server: the handler gets them, the focused window never does, whatever
// the lock keys, and a combination another client holds stays with that client.
#include "desktop/DesktopSession.h"
#include "desktop/X11TestClient.h"

#include "platform/InputEvent.h"
#include "platform/x11/X11GlobalKeyMonitor.h"
#include "platform/x11/X11Session.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

namespace quillmark::test {
namespace {

constexpr quint16 slashKey = 44;
constexpr quint16 nKey = 45;

struct Press {
    quint16 keyCode;
    quint64 flags;
};

class X11GlobalKeyMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(desktop.start()) << desktop.errorString().toStdString();
        session = std::make_shared<X11Session>(desktop.displayNameUtf8());
        monitor = std::make_unique<X11GlobalKeyMonitor>(session);
    }
    void TearDown() override {
        monitor.reset();
        desktop.stop();
    }

    GlobalKeyMonitor::Handler recorder() {
        return [this](quint16 keyCode, quint64 flags) { presses.push_back({keyCode, flags}); };
    }
    bool key(const QString& keys) { return desktop.run(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}); }
    bool type(const QString& text) { return desktop.run(QStringLiteral("xdotool"), {QStringLiteral("type"), text}); }

    DesktopSession desktop;
    std::shared_ptr<X11Session> session;
    std::unique_ptr<X11GlobalKeyMonitor> monitor;
    std::vector<Press> presses;
};

TEST_F(X11GlobalKeyMonitorTest, AGrabbedCombinationReachesTheHandlerAndNeverTheFocusedWindow) {
    auto target = desktop.startTargetWindow();
    ASSERT_TRUE(target && target->waitForReady());
    // Shift+N would type "N" into the field: whatever reaches it shows.
    ASSERT_TRUE(monitor->start({KeyChord{nKey, modifier::shift}}, recorder()));
    EXPECT_EQ(monitor->heldCount(), 1);

    XDisplay x(desktop.displayNameUtf8());
    const struct {
        const char* name;
        std::uint8_t locked; // Lock, Mod2 (Num Lock on the server's keymap)
        quint64 flag;
    } cases[] = {
        {"no lock", 0, 0},
        {"Caps Lock", XCB_MOD_MASK_LOCK, modifier::capsLock},
        {"Num Lock", XCB_MOD_MASK_2, 0},
        {"Caps Lock and Num Lock", XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2, modifier::capsLock},
    };
    QString typed;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        presses.clear();
        x.lockModifiers(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2, c.locked);
        ASSERT_TRUE(key(QStringLiteral("shift+n")));
        // A digit after it: once the field shows the digit, the key before it has been delivered or taken.
        ASSERT_TRUE(type(QStringLiteral("1")));
        typed += QLatin1Char('1');
        ASSERT_TRUE(target->waitForText(typed)) << target->text().toStdString();
        ASSERT_TRUE(waitUntil([&] { return !presses.empty(); }));
        ASSERT_EQ(presses.size(), 1u);
        EXPECT_EQ(presses.front().keyCode, nKey);
        EXPECT_EQ(presses.front().flags & (modifier::shift | modifier::chordMask), modifier::shift);
        EXPECT_EQ(presses.front().flags & modifier::capsLock, c.flag);
    }
    x.lockModifiers(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2, 0);

    // Stopped, the key is the application's again.
    monitor->stop();
    ASSERT_TRUE(key(QStringLiteral("shift+n")));
    EXPECT_TRUE(target->waitForText(typed + QLatin1Char('N')));
}

TEST_F(X11GlobalKeyMonitorTest, ACombinationAnotherClientHoldsIsLoggedOnceAndStaysWithIt) {
    XDisplay other(desktop.displayNameUtf8());
    ASSERT_TRUE(other.grabKey(0x6e /* n */, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT));
    LogCapture log("app.quillmark.X11");
    ASSERT_TRUE(monitor->start(
        {KeyChord{slashKey, modifier::control}, KeyChord{nKey, modifier::control | modifier::shift}}, recorder()));
    EXPECT_EQ(monitor->heldCount(), 1);
    const auto warnings = log.messages(QtWarningMsg);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings.front(), QStringLiteral("Hot key Ctrl+Shift+N is held by another program; it stays off"));

    // The held combination is not watched instead: only the other one arrives.
    ASSERT_TRUE(key(QStringLiteral("ctrl+shift+n")));
    ASSERT_TRUE(key(QStringLiteral("ctrl+slash")));
    ASSERT_TRUE(waitUntil([&] { return !presses.empty(); }));
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses.front().keyCode, slashKey);

    // A new keyboard mapping takes the keys again, and says nothing new about the held one.
    ASSERT_TRUE(desktop.run(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), QStringLiteral("us")}));
    presses.clear();
    ASSERT_TRUE(waitUntil(
        [&] {
            key(QStringLiteral("ctrl+slash"));
            return waitUntil([&] { return !presses.empty(); }, 1s);
        },
        10s));
    EXPECT_EQ(monitor->heldCount(), 1);
    EXPECT_EQ(log.messages(QtWarningMsg).size(), 1u);
}

TEST_F(X11GlobalKeyMonitorTest, TheGrabFollowsTheKeyToItsNewPlaceAfterALayoutChange) {
    auto target = desktop.startTargetWindow();
    ASSERT_TRUE(target && target->waitForReady());
    ASSERT_TRUE(monitor->start({KeyChord{nKey, modifier::shift}}, recorder()));
    // On Dvorak, N sits where L is on a US keyboard.
    ASSERT_TRUE(desktop.run(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), QStringLiteral("us"),
                                                          QStringLiteral("-variant"), QStringLiteral("dvorak")}));
    // The mapping change reaches the monitor through the event loop: until then a press may still be typed.
    ASSERT_TRUE(waitUntil(
        [&] {
            key(QStringLiteral("shift+n"));
            return waitUntil([&] { return !presses.empty(); }, 1s);
        },
        15s));
    ASSERT_TRUE(type(QStringLiteral("2")));
    ASSERT_TRUE(waitUntil([&] { return target->text().endsWith(QLatin1Char('2')); }));
    const QString before = target->text();
    // From then on the field never sees it.
    presses.clear();
    ASSERT_TRUE(key(QStringLiteral("shift+n")));
    ASSERT_TRUE(type(QStringLiteral("3")));
    EXPECT_TRUE(target->waitForText(before + QLatin1Char('3'))) << target->text().toStdString();
    ASSERT_TRUE(waitUntil([&] { return presses.size() == 1; }));
    EXPECT_EQ(presses.front().keyCode, nKey);
    desktop.run(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), QStringLiteral("us")});
}

} // namespace
} // namespace quillmark::test
