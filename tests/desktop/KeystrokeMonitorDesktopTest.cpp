// The keystroke monitor over the real X11 capture, injector, input source and workspace.
#include "desktop/DesktopSession.h"
#include "desktop/X11TestClient.h"

#include "capture/KeystrokeMonitor.h"
#include "platform/x11/X11InputSource.h"
#include "platform/x11/X11KeyEventSource.h"
#include "platform/x11/X11KeyInjector.h"
#include "platform/x11/X11Workspace.h"
#include "support/Clock.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace quillmark::test {
namespace {

// Records the delegate calls in order (all arrive on the main thread, revisions from the capture thread).
class RecordingDelegate final : public KeystrokeMonitorDelegate {
public:
    quint64 noteInputEvent() override { return ++revision; }
    void handleKeystroke(const QString& text, bool, quint64) override { calls.push_back(text); }
    void handleBackspace() override { calls.push_back(QStringLiteral("<bs>")); }
    void handleReset() override { calls.push_back(QStringLiteral("<reset>")); }

    // The typed text since the last reset.
    QString typedSinceReset() const {
        QString text;
        for (const QString& call : calls)
            text = call == QStringLiteral("<reset>") ? QString() : text + call;
        return text;
    }
    std::atomic<quint64> revision{0};
    std::vector<QString> calls;
};

TEST(KeystrokeMonitorDesktopTest, TypedTextClicksOwnKeysAndALostConnectionEndToEnd) {
    DesktopSession desktop;
    ASSERT_TRUE(desktop.start()) << desktop.errorString().toStdString();
    auto window = desktop.startTargetWindow();
    ASSERT_TRUE(window && window->waitForReady());
    auto session = std::make_shared<X11Session>(desktop.displayNameUtf8());
    auto source = std::make_shared<X11KeyEventSource>(session);
    X11KeyInjector injector(session);
    KeystrokeMonitor monitor(source, std::make_shared<X11InputSource>(session, desktop.dbusAddress()),
                             std::make_shared<X11Workspace>(session), std::make_shared<SystemClock>());
    auto delegate = std::make_shared<RecordingDelegate>();
    monitor.setDelegate(delegate);
    ASSERT_TRUE(monitor.start());
    ASSERT_TRUE(monitor.isTapActive());

    ASSERT_TRUE(desktop.run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("Hi, you!")}));
    ASSERT_TRUE(waitUntil([&] { return delegate->typedSinceReset() == QStringLiteral("Hi, you!"); }))
        << delegate->typedSinceReset().toStdString();

    // Our own keys reach the window but not the delegate; nor do they raise the revision.
    const size_t callsBefore = delegate->calls.size();
    const quint64 revisionBefore = delegate->revision;
    ASSERT_TRUE(injector.postKey(keycode::c));
    ASSERT_TRUE(window->waitForText(QStringLiteral("Hi, you!c")));
    ASSERT_TRUE(desktop.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("BackSpace")}));
    ASSERT_TRUE(waitUntil([&] { return delegate->calls.size() == callsBefore + 1; }));
    EXPECT_EQ(delegate->calls.back(), QStringLiteral("<bs>"));
    EXPECT_EQ(delegate->revision, revisionBefore + 1);

    // A click forgets what was typed.
    ASSERT_TRUE(desktop.run(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")}));
    ASSERT_TRUE(waitUntil([&] { return delegate->calls.back() == QStringLiteral("<reset>"); }));

    // The display drops the capture connections: the monitor notices, restarts capture, and typing goes on.
    XDisplay display(desktop.displayNameUtf8());
    ASSERT_GE(display.dropConnectionsOfThisProcess(), 1); // see dropConnectionsOfThisProcess
    ASSERT_TRUE(waitUntil([&] { return !source->isEnabled(); }));
    ASSERT_TRUE(waitUntil([&] { return monitor.isTapActive(); }, 5s));
    ASSERT_TRUE(desktop.run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("ok")}));
    EXPECT_TRUE(waitUntil([&] { return delegate->typedSinceReset() == QStringLiteral("ok"); }))
        << delegate->typedSinceReset().toStdString();
    monitor.stop();
    EXPECT_FALSE(monitor.isTapActive());
}

} // namespace
} // namespace quillmark::test
