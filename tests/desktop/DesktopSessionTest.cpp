#include "desktop/DesktopSession.h"

#include <gtest/gtest.h>

#include <csignal>

namespace quillmark::test {
namespace {

TEST(DesktopSessionTest, TypedTextReachesTheTargetWindowAndEverythingStopsWithTheSession) {
    pid_t xvfb = 0;
    pid_t target = 0;
    pid_t bus = 0;
    {
        DesktopSession desktop;
        ASSERT_TRUE(desktop.start()) << desktop.errorString().toStdString();
        EXPECT_TRUE(desktop.displayName().startsWith(':'));
        EXPECT_EQ(qgetenv("DISPLAY"), desktop.displayNameUtf8());
        EXPECT_FALSE(desktop.dbusAddress().isEmpty());
        EXPECT_EQ(qgetenv("DBUS_SESSION_BUS_ADDRESS"), desktop.dbusAddress().toUtf8());

        auto window = desktop.startTargetWindow();
        ASSERT_TRUE(window);
        ASSERT_TRUE(window->waitForReady()) << window->process().output().toStdString();
        target = window->pid();
        ASSERT_TRUE(desktop.run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("Hi there, #1!")}));
        EXPECT_TRUE(window->waitForText(QStringLiteral("Hi there, #1!"))) << window->text().toStdString();

        QByteArray out;
        ASSERT_TRUE(desktop.run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}, &out));
        EXPECT_EQ(out.trimmed().toUInt(), window->windowId());
        xvfb = desktop.serverPid();
        bus = desktop.busPid();
    }
    // The session stopped its children by pid.
    for (pid_t pid : {xvfb, bus, target}) {
        EXPECT_GT(pid, 0);
        EXPECT_NE(::kill(pid, 0), 0) << pid;
    }
}

TEST(DesktopSessionTest, WaitUntilReturnsAsSoonAsTheConditionHoldsAndFalseAtTheDeadline) {
    int calls = 0;
    EXPECT_TRUE(waitUntil([&] { return ++calls >= 3; }, 5s));
    EXPECT_EQ(calls, 3);
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(waitUntil([] { return false; }, 50ms));
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 50ms);
}

} // namespace
} // namespace quillmark::test
