// Signing in from the settings window's Account page on a private display: the provider button pressed with the
// mouse, the browser played by the test's scripted one, a second factor asked by the loopback service and typed
// with the keyboard, first wrong, then right.

#include "DesktopSession.h"
#include "support/LoopbackService.h"

#include <QImage>
#include <QUrlQuery>

#include <gtest/gtest.h>

#ifdef QUILLMARK_ACCOUNT_HOST

namespace quillmark::test {
namespace {

// The rest of the first line of the host's output that starts with `prefix`, once it is there.
std::optional<QByteArray> waitForLine(ChildProcess& host, const QByteArray& prefix,
                                      std::chrono::milliseconds timeout = 30s) {
    std::optional<QByteArray> found;
    waitUntil(
        [&] {
            for (const QByteArray& line : host.lines()) {
                if (line.startsWith(prefix)) {
                    found = line.mid(prefix.size());
                    return true;
                }
            }
            return !host.isRunning();
        },
        timeout);
    return found;
}

TEST(AccountDesktopTest, ATwoStepSignInFromTheAccountPageEndsOnTheAddressAsPlainText) {
    LoopbackService service;
    const QString address = QStringLiteral("<b>seven</b>@example.test");
    service.addUser({QStringLiteral("user-7"), address, QStringLiteral("482913")});
    DesktopSession desktop;
    ASSERT_TRUE(desktop.start()) << desktop.errorString().toStdString();
    const QString folder = QStringLiteral(QUILLMARK_BINARY_DIR "/screenshots");
    ChildProcess::Options options;
    options.extraEnvironment = {QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("ASAN_OPTIONS=detect_leaks=0")};
    ChildProcess* host = desktop.spawn(QStringLiteral(QUILLMARK_ACCOUNT_HOST), {service.origin(), folder}, options);
    ASSERT_NE(host, nullptr);

    const auto google = waitForLine(*host, "GOOGLE ", 60s);
    ASSERT_TRUE(google) << host->output().toStdString();
    const QList<QByteArray> point = google->split(' ');
    ASSERT_EQ(point.size(), 2);
    ASSERT_TRUE(desktop.run(QStringLiteral("xdotool"),
                            {QStringLiteral("mousemove"), QString::fromLatin1(point[0]), QString::fromLatin1(point[1]),
                             QStringLiteral("click"), QStringLiteral("1")}));
    ASSERT_TRUE(waitForLine(*host, "TWOSTEP")) << host->output().toStdString();

    // The form gives its field the keyboard once the window has it.
    QByteArray window;
    ASSERT_TRUE(desktop.run(QStringLiteral("xdotool"),
                            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                             QStringLiteral("^Quillmark Settings$")},
                            &window));
    window = window.trimmed().split('\n').last();
    ASSERT_TRUE(waitUntil(
        [&] {
            desktop.run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QString::fromLatin1(window)});
            return waitUntil([&] { return host->output().contains("CODEFIELD 1"); }, 2s);
        },
        30s))
        << host->output().toStdString();

    const auto typeCode = [&](const QString& code) {
        return desktop.run(QStringLiteral("xdotool"),
                           {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), code}) &&
               desktop.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
    };
    ASSERT_TRUE(typeCode(QStringLiteral("000111")));
    const auto feedback = waitForLine(*host, "FEEDBACK ");
    ASSERT_TRUE(feedback) << host->output().toStdString();
    EXPECT_EQ(*feedback, "Couldn't verify that code. Try again, or sign in again if it expired.");
    // The refused code is gone from the field and the field has the keyboard again: the next code goes straight in.
    ASSERT_TRUE(waitForLine(*host, "CODEFIELD 2")) << host->output().toStdString();
    ASSERT_TRUE(typeCode(QStringLiteral("482913")));

    const auto signedIn = waitForLine(*host, "SIGNEDIN ");
    ASSERT_TRUE(signedIn) << host->output().toStdString();
    EXPECT_EQ(QString::fromUtf8(*signedIn), QStringLiteral("1 ") + address);
    ASSERT_TRUE(host->waitForExit(30s));
    EXPECT_EQ(host->exitStatus(), 0);

    // Each code reached the service once, exactly as typed.
    QStringList codes;
    for (const LoopbackRequest& request : service.requestsTo("/auth/v1/two-step"))
        codes << QUrlQuery(QString::fromUtf8(request.body)).queryItemValue(QStringLiteral("code"));
    EXPECT_EQ(codes, (QStringList{QStringLiteral("000111"), QStringLiteral("482913")}));

    QStringList saved;
    for (const QByteArray& line : host->lines()) {
        if (!line.startsWith("SCREENSHOT "))
            continue;
        const QList<QByteArray> parts = line.split(' ');
        ASSERT_EQ(parts.size(), 3);
        saved << QString::fromUtf8(parts[1]);
        EXPECT_EQ(QImage(QString::fromUtf8(parts[2])).size(), QSize(520, 460)) << parts[1].constData();
    }
    EXPECT_EQ(saved, (QStringList{"signin", "twostep-failed", "account"}));
}

} // namespace
} // namespace quillmark::test

#endif
