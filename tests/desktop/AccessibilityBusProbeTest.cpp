// The question to the accessibility bus on a private session bus: it never holds up the caller, and its answer
// follows a bus that stops answering and comes back.

#include "DesktopSession.h"

#include "platform/x11/AccessibilityBusProbe.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <csignal>

namespace quillmark::test {
namespace {

class AccessibilityBusProbeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(desktop.start()) << desktop.errorString().toStdString(); }

    // The process that owns the accessibility bus's name on the private session bus (started on demand).
    pid_t busLauncher() {
        QByteArray out;
        desktop.run(QStringLiteral("dbus-send"),
                    {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                     QStringLiteral("--dest=org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                     QStringLiteral("org.a11y.Bus.GetAddress")});
        desktop.run(QStringLiteral("dbus-send"),
                    {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                     QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                     QStringLiteral("org.freedesktop.DBus.GetConnectionUnixProcessID"),
                     QStringLiteral("string:org.a11y.Bus")},
                    &out);
        const qsizetype at = out.indexOf("uint32 ");
        return at < 0 ? 0 : pid_t(out.mid(at + 7).trimmed().toLongLong());
    }

    DesktopSession desktop;
};

TEST_F(AccessibilityBusProbeTest, TheAnswerFollowsTheBusAndAskingNeverWaits) {
    const pid_t launcher = busLauncher();
    ASSERT_GT(launcher, 0);
    int connects = 0;
    AccessibilityBusProbe probe(false, [&connects] {
        ++connects;
        return true;
    });
    EXPECT_FALSE(probe.ask());
    ASSERT_TRUE(waitUntil([&] { return probe.lastAnswer(); }, 5s)) << "a bus that answers is joined";
    EXPECT_EQ(connects, 1);

    // A bus that does not answer: every ask returns at once with the last answer, which turns false once the
    // question has timed out.
    ASSERT_EQ(::kill(launcher, SIGSTOP), 0);
    bool sawFalse = false;
    QElapsedTimer slowest;
    qint64 longestAskMs = 0;
    const bool followed = waitUntil(
        [&] {
            slowest.start();
            const bool answer = probe.ask();
            longestAskMs = std::max(longestAskMs, slowest.elapsed());
            sawFalse = !answer;
            return sawFalse;
        },
        5s);
    ::kill(launcher, SIGCONT);
    EXPECT_TRUE(followed);
    // Waiting would take the question's whole time-out; a loaded machine stretches a call that does not wait
    // to tens of milliseconds.
    EXPECT_LT(longestAskMs, AccessibilityBusProbe::timeoutMs / 2) << "asking waited for the bus";

    // Back again: the next answer joins it again.
    EXPECT_TRUE(waitUntil([&] { return probe.ask(); }, 5s));
    EXPECT_EQ(connects, 2);
}

} // namespace
} // namespace quillmark::test
