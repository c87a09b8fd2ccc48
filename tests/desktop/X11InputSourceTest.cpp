#include "desktop/DesktopSession.h"
#include "desktop/X11TestClient.h"

#include "platform/x11/X11InputSource.h"

#include <QDBusConnection>

#include <unistd.h>

#include <gtest/gtest.h>

namespace quillmark::test {
namespace {

class X11InputSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(desktop.start()) << desktop.errorString().toStdString();
        ASSERT_TRUE(desktop.run(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), QStringLiteral("us,ru")}));
        session = std::make_shared<X11Session>(desktop.displayNameUtf8());
    }

    DesktopSession desktop;
    std::shared_ptr<X11Session> session;
};

TEST_F(X11InputSourceTest, ALayoutSwitchIsReportedOnceWithTheNewLayoutsName) {
    X11InputSource source(session);
    EXPECT_EQ(source.currentInputSourceID(), std::optional(QStringLiteral("xkb:English (US)")));
    EXPECT_FALSE(source.isInputMethodActive());
    int changes = 0;
    source.addChangeObserver([&] { ++changes; });

    XDisplay display(desktop.displayNameUtf8());
    display.lockGroup(1);
    ASSERT_TRUE(waitUntil([&] { return changes >= 1; }));
    EXPECT_EQ(source.currentInputSourceID(), std::optional(QStringLiteral("xkb:Russian")));
    // Caps Lock changes the keyboard state too, but switches no input source; nor does a key posted through
    // another input device (the group flickers to that device's for a moment).
    display.pressKey(50); // Shift_L
    display.lockModifiers(0x02, 0x02);
    display.lockModifiers(0x02, 0);
    display.lockGroup(0);
    ASSERT_TRUE(waitUntil([&] { return changes >= 2; }));
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(source.currentInputSourceID(), std::optional(QStringLiteral("xkb:English (US)")));
}

TEST_F(X11InputSourceTest, LayoutSwitchesAreSeenAgainAfterTheDisplayDroppedTheConnection) {
    X11InputSource source(session);
    int changes = 0;
    source.addChangeObserver([&] { ++changes; });
    XDisplay display(desktop.displayNameUtf8());
    ASSERT_EQ(display.dropConnectionsOfThisProcess(), 1);
    // Switched while the connection is gone: noticed when it is back.
    display.lockGroup(1);
    ASSERT_TRUE(waitUntil([&] { return changes == 1; }, 5s));
    EXPECT_EQ(source.currentInputSourceID(), std::optional(QStringLiteral("xkb:Russian")));
    display.lockGroup(0);
    ASSERT_TRUE(waitUntil([&] { return changes == 2; }));
    EXPECT_EQ(source.currentInputSourceID(), std::optional(QStringLiteral("xkb:English (US)")));
}

// The part of the Fcitx 5 controller that the input source asks.
class FakeFcitxController : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.fcitx.Fcitx.Controller1")
public:
    QString current = QStringLiteral("keyboard-us");
public Q_SLOTS:
    QString CurrentInputMethod() { return current; }
};

TEST_F(X11InputSourceTest, AnInputMethodEngineThatIsNotALayoutIsReportedAsSuch) {
    QDBusConnection bus = QDBusConnection::connectToBus(desktop.dbusAddress(), QStringLiteral("fake-fcitx"));
    ASSERT_TRUE(bus.isConnected());
    FakeFcitxController controller;
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/controller"), &controller, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.fcitx.Fcitx5")));

    X11InputSource source(session, desktop.dbusAddress());
    int changes = 0;
    source.addChangeObserver([&] { ++changes; });
    // A keyboard engine of the framework is a plain layout: XKB speaks for it.
    EXPECT_EQ(source.currentInputSourceID(), std::optional(QStringLiteral("xkb:English (US)")));

    controller.current = QStringLiteral("pinyin");
    ASSERT_TRUE(waitUntil([&] { return source.isInputMethodActive(); }, 5s));
    EXPECT_EQ(source.currentInputSourceID(), std::optional(QStringLiteral("fcitx:pinyin")));
    EXPECT_EQ(changes, 1);

    controller.current = QStringLiteral("keyboard-us");
    ASSERT_TRUE(waitUntil([&] { return !source.isInputMethodActive(); }, 5s));
    EXPECT_EQ(source.currentInputSourceID(), std::optional(QStringLiteral("xkb:English (US)")));
    EXPECT_EQ(changes, 2);
    bus.unregisterService(QStringLiteral("org.fcitx.Fcitx5"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-fcitx"));
}

} // namespace
} // namespace quillmark::test

#include "X11InputSourceTest.moc"
