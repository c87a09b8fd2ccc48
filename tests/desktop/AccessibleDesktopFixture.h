#pragma once

#include "DesktopSession.h"

#include "platform/x11/AtspiAccessibility.h"

#include <gtest/gtest.h>

namespace quillmark::test {

// A private desktop (Xvfb and D-Bus session) with the AT-SPI layer started, shared by every test of a suite.
// A suite whose desktop could not start fails each test with the reason instead of crashing.
class AccessibleDesktopFixture : public ::testing::Test {
protected:
    static constexpr int screenWidth = 1280;
    static constexpr int screenHeight = 1024;

    static void SetUpTestSuite() {
        setupError.clear();
        // GTK applications must load their accessibility bridge.
        qunsetenv("NO_AT_BRIDGE");
        desktop = new DesktopSession;
        if (!desktop->start(DesktopSession::Options{screenWidth, screenHeight, true})) {
            setupError = desktop->errorString();
            return;
        }
        accessibility = new AtspiAccessibility;
        if (!accessibility->start())
            setupError = QStringLiteral("the accessibility bus cannot be reached");
    }

    static void TearDownTestSuite() {
        delete accessibility;
        accessibility = nullptr;
        delete desktop;
        desktop = nullptr;
    }

    void SetUp() override { ASSERT_TRUE(setupError.isEmpty()) << setupError.toStdString(); }

    // Focuses the first visible window of `pid` (there is no window manager to do it).
    static bool focusWindowOf(pid_t pid) {
        using namespace std::chrono_literals;
        QByteArray out;
        if (!waitUntil(
                [&] {
                    out.clear();
                    return desktop->run(QStringLiteral("xdotool"),
                                        {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                         QStringLiteral("--pid"), QString::number(pid)},
                                        &out) &&
                           !out.trimmed().isEmpty();
                },
                15s))
            return false;
        const QByteArray window = out.trimmed().split('\n').last();
        return desktop->run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QString::fromUtf8(window)});
    }

    static inline DesktopSession* desktop = nullptr;
    static inline AtspiAccessibility* accessibility = nullptr;
    static inline QString setupError;
};

} // namespace quillmark::test
