// The whole program on a private desktop: its own Xvfb, D-Bus session and XDG folders.

#include "DesktopSession.h"

#include "support/UserDefaults.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QRect>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <sys/wait.h>

#ifdef QUILLMARK_APP_PROGRAM

namespace quillmark::test {
namespace {

class ApplicationDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        qunsetenv("NO_AT_BRIDGE");
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(desktop.start()) << desktop.errorString().toStdString();
        for (const char* folder : {"config", "data", "cache", "runtime"})
            ASSERT_TRUE(QDir().mkpath(home.filePath(QString::fromLatin1(folder))));
        QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The program, with its log on its standard output.
    ChildProcess* startProgram(const QStringList& arguments = {}) {
        ChildProcess::Options options;
        options.extraEnvironment = {
            QStringLiteral("QT_QPA_PLATFORM=xcb"),
            QStringLiteral("QT_LOGGING_RULES=app.quillmark.*.info=true"),
            QStringLiteral("XDG_CONFIG_HOME=") + home.filePath(QStringLiteral("config")),
            QStringLiteral("XDG_DATA_HOME=") + home.filePath(QStringLiteral("data")),
            QStringLiteral("XDG_CACHE_HOME=") + home.filePath(QStringLiteral("cache")),
            QStringLiteral("XDG_RUNTIME_DIR=") + home.filePath(QStringLiteral("runtime")),
            // Leaks at exit are not what these tests look at; the logic tests check them.
            QStringLiteral("ASAN_OPTIONS=detect_leaks=0"),
        };
        // stderr joins stdout, so the test can read the log.
        QStringList shellArguments{QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$@\" 2>&1"),
                                   QStringLiteral(QUILLMARK_APP_PROGRAM)};
        shellArguments += arguments;
        return desktop.spawn(QStringLiteral("/bin/sh"), shellArguments, options);
    }

    static bool logContains(ChildProcess* program, const QByteArray& line) { return program->output().contains(line); }

    QString defaultsPath() const { return home.filePath(QStringLiteral("config/quillmark/defaults.json")); }

    std::optional<bool> storedCleanExitFlag() const {
        FileUserDefaults defaults(defaultsPath());
        if (!defaults.contains(QStringLiteral("lastRunExitedCleanly")))
            return std::nullopt;
        return defaults.boolean(QStringLiteral("lastRunExitedCleanly"));
    }

    // A mapped window whose name matches `name`.
    bool windowNamed(const QString& name) {
        QByteArray out;
        return desktop.run(QStringLiteral("xdotool"),
                           {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), name},
                           &out) &&
               !out.trimmed().isEmpty();
    }

    // Focuses the target's window (there is no window manager to hand the focus back) and waits until the
    // server reports it focused: a window of ours that opens meanwhile may take the focus first.
    bool focusTarget(TargetWindow& target) {
        return waitUntil(
            [&] {
                desktop.run(QStringLiteral("xdotool"),
                            {QStringLiteral("windowfocus"), QString::number(target.windowId())});
                QByteArray focused;
                return desktop.run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}, &focused) &&
                       focused.trimmed().toULongLong() == target.windowId();
            },
            10s);
    }

    QTemporaryDir home;
    DesktopSession desktop;
};

TEST_F(ApplicationDesktopTest, AFirstLaunchSeedsTheLibraryAndExpandsWhatIsTypedThenQuitsCleanlyOnSigterm) {
    auto target = desktop.startTargetWindow();
    ASSERT_TRUE(target && target->waitForReady(20s));
    ChildProcess* program = startProgram();
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(waitUntil([&] { return logContains(program, "quillmark launched"); }, 60s))
        << program->output().toStdString();
    // The first launch shows onboarding; the keys must go to the target.
    ASSERT_TRUE(waitUntil([&] { return windowNamed(QStringLiteral("^quillmark$")); }, 30s));

    const QString expected = QStringLiteral("Today is %1.").arg(QDate::currentDate().toString(Qt::ISODate));
    // The listener may still be starting: type again (into an emptied field) until it answers.
    const bool expanded = waitUntil(
        [&] {
            focusTarget(*target);
            desktop.run(QStringLiteral("xdotool"),
                        {QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
            desktop.run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral(";today")});
            return target->waitForText(expected, 5s);
        },
        90s);
    EXPECT_TRUE(expanded) << "target shows: " << target->text().toStdString() << "\n"
                          << program->output().toStdString();
    EXPECT_EQ(storedCleanExitFlag(), std::optional<bool>(false)) << "a running program has not exited cleanly";

    ::kill(program->pid(), SIGTERM);
    ASSERT_TRUE(program->waitForExit(30s));
    const std::optional<int> status = program->exitStatus();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
    EXPECT_EQ(storedCleanExitFlag(), std::optional<bool>(true));

    // An orderly quit leaves nothing to warn about next time.
    ChildProcess* again = startProgram();
    ASSERT_TRUE(waitUntil([&] { return logContains(again, "quillmark launched"); }, 60s));
    ASSERT_TRUE(waitUntil([&] { return windowNamed(QStringLiteral("^quillmark$")); }, 30s));
    waitUntil([] { return false; }, 2s); // the notice would be up 1 s after launch
    EXPECT_FALSE(windowNamed(QStringLiteral("quit unexpectedly")));
}

TEST_F(ApplicationDesktopTest, WithTheAccessibilityBusOffTheProgramSwitchesItOnAndTheFormOpensAtTheCaret) {
    // The desktop's accessibility bus is switched off, as on a desktop where no one asked for it.
    const auto busEnabled = [&] {
        QByteArray out;
        desktop.run(QStringLiteral("dbus-send"),
                    {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                     QStringLiteral("--dest=org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                     QStringLiteral("org.freedesktop.DBus.Properties.Get"), QStringLiteral("string:org.a11y.Status"),
                     QStringLiteral("string:IsEnabled")},
                    &out);
        return out;
    };
    ASSERT_TRUE(desktop.run(QStringLiteral("dbus-send"),
                            {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                             QStringLiteral("--dest=org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                             QStringLiteral("org.freedesktop.DBus.Properties.Set"),
                             QStringLiteral("string:org.a11y.Status"), QStringLiteral("string:IsEnabled"),
                             QStringLiteral("variant:boolean:false")}));
    ASSERT_TRUE(busEnabled().contains("boolean false")) << busEnabled().toStdString();
    // Quillmark runs from the start of the session, before the applications the user types in.
    ChildProcess* program = startProgram();
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(waitUntil([&] { return logContains(program, "Expansion readiness: ready"); }, 60s))
        << program->output().toStdString();
    EXPECT_TRUE(logContains(program, "Accessibility bus was off: switched it on")) << program->output().toStdString();
    EXPECT_TRUE(busEnabled().contains("boolean true")) << busEnabled().toStdString();
    EXPECT_FALSE(logContains(program, "monitorUnavailable")) << "a readiness published before it was known";
    // A Qt window that follows the bus, as Qt applications do by default.
    auto target = desktop.startTargetWindow(true, {}, {QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON")});
    ASSERT_TRUE(target && target->waitForReady(20s));
    ASSERT_TRUE(waitUntil([&] { return windowNamed(QStringLiteral("^quillmark$")); }, 30s));
    const auto visibleWindows = [&] {
        QByteArray out;
        desktop.run(QStringLiteral("xdotool"),
                    {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                     QString::number(program->pid())},
                    &out);
        return out.trimmed().isEmpty() ? QList<QByteArray>() : out.trimmed().split('\n');
    };
    const QList<QByteArray> before = visibleWindows();
    // The form waits for the answer on the expansion's own thread; the main thread keeps running it. Typed
    // again (into an emptied field) should a window of ours have taken the keys.
    QByteArray form;
    const bool asked = waitUntil(
        [&] {
            // The form opens at the caret, which the accessibility layer learns from the target's focus
            // events: take the focus away and give it back, so one is sent after the program listens.
            QByteArray ours;
            desktop.run(QStringLiteral("xdotool"),
                        {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                         QStringLiteral("^quillmark$")},
                        &ours);
            if (!ours.trimmed().isEmpty())
                desktop.run(QStringLiteral("xdotool"),
                            {QStringLiteral("windowfocus"), QString::fromUtf8(ours.trimmed().split('\n').front())});
            focusTarget(*target);
            desktop.run(QStringLiteral("xdotool"),
                        {QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
            desktop.run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral(";sig")});
            return waitUntil(
                [&] {
                    for (const QByteArray& window : visibleWindows())
                        if (!before.contains(window))
                            form = window;
                    return !form.isEmpty();
                },
                5s);
        },
        60s);
    ASSERT_TRUE(asked) << program->output().toStdString();

    // At the caret: the first line of the empty text field, not the middle of the screen where a form opens
    // when no caret can be found.
    const auto frameOf = [&](const QString& window) {
        QByteArray out;
        desktop.run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), window}, &out);
        const QList<QByteArray> position = out.mid(out.indexOf("Position: ") + 10).split(' ').front().split(',');
        const QList<QByteArray> size = out.mid(out.indexOf("Geometry: ") + 10).trimmed().split('x');
        return QRect(position.value(0).toInt(), position.value(1).toInt(), size.value(0).toInt(),
                     size.value(1).toInt());
    };
    const QRect window = frameOf(QString::number(target->windowId()));
    const QRect firstLine(window.x(), window.y(), window.width(), 50);
    const QRect formFrame = frameOf(QString::fromUtf8(form));
    const int dx = std::max({0, firstLine.left() - formFrame.right(), formFrame.left() - firstLine.right()});
    const int dy = std::max({0, firstLine.top() - formFrame.bottom(), formFrame.top() - firstLine.bottom()});
    EXPECT_LE(std::hypot(dx, dy), 40.0) << "form at " << formFrame.x() << "," << formFrame.y() << ", field line at "
                                        << firstLine.x() << "," << firstLine.y();

    ASSERT_TRUE(desktop.run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("Ada")}));
    ASSERT_TRUE(desktop.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")}));
    EXPECT_TRUE(target->waitForText(QStringLiteral("Best regards,\nAda"), 20s))
        << "target shows: " << target->text().toStdString() << "\n"
        << program->output().toStdString();
}

TEST_F(ApplicationDesktopTest, ALibraryThatCannotBeOpenedIsNamedAndLeftAlone) {
    // Not a database at all: a file that no open, read-write or read-only, accepts.
    const QString folder = home.filePath(QStringLiteral("data/quillmark"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray garbage(4096, '\x5a');
    {
        QFile file(folder + QStringLiteral("/quillmark.sqlite"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    }
    ChildProcess* program = startProgram();
    ASSERT_NE(program, nullptr);
    EXPECT_TRUE(waitUntil([&] { return windowNamed(QStringLiteral("^Quillmark cannot open your library$")); }, 60s))
        << program->output().toStdString();
    EXPECT_FALSE(logContains(program, "quillmark launched"));
    QFile file(folder + QStringLiteral("/quillmark.sqlite"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), garbage);
}

TEST_F(ApplicationDesktopTest, AKilledProgramShowsTheNoticeOnItsNextStart) {
    ChildProcess* program = startProgram();
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(waitUntil([&] { return logContains(program, "quillmark launched"); }, 60s));
    ASSERT_TRUE(waitUntil([&] { return storedCleanExitFlag() == std::optional<bool>(false); }, 10s));
    ::kill(program->pid(), SIGKILL);
    ASSERT_TRUE(program->waitForExit(30s));

    ChildProcess* next = startProgram();
    ASSERT_TRUE(waitUntil([&] { return logContains(next, "quillmark launched"); }, 60s));
    EXPECT_TRUE(waitUntil([&] { return windowNamed(QStringLiteral("^quillmark quit unexpectedly$")); }, 30s));
}

TEST_F(ApplicationDesktopTest, ASecondLaunchHandsItsUrlToTheRunningProgramAndEnds) {
    ChildProcess* program = startProgram();
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(waitUntil([&] { return logContains(program, "quillmark launched"); }, 60s));

    ChildProcess* second = startProgram({QStringLiteral("quillmark://sync")});
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(second->waitForExit(30s));
    EXPECT_FALSE(logContains(second, "quillmark launched"));
    EXPECT_TRUE(waitUntil([&] { return logContains(program, "Group sync requested"); }, 20s))
        << program->output().toStdString();
    EXPECT_TRUE(program->isRunning());
}

TEST_F(ApplicationDesktopTest, TheSearchHotKeyTypedInAnotherApplicationOpensTheSearchPanel) {
    auto target = desktop.startTargetWindow();
    ASSERT_TRUE(target && target->waitForReady(20s));
    ChildProcess* program = startProgram();
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(waitUntil([&] { return logContains(program, "quillmark launched"); }, 60s));
    ASSERT_TRUE(waitUntil([&] { return windowNamed(QStringLiteral("^quillmark$")); }, 30s));
    const auto visibleWindows = [&] {
        QByteArray out;
        desktop.run(QStringLiteral("xdotool"),
                    {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                     QString::number(program->pid())},
                    &out);
        return out.trimmed().isEmpty() ? 0 : int(out.trimmed().split('\n').size());
    };
    const int before = visibleWindows();
    // The hot key is watched, not grabbed: it is pressed while the other application has the keyboard.
    const bool opened = waitUntil(
        [&] {
            focusTarget(*target);
            desktop.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+slash")});
            return waitUntil([&] { return visibleWindows() > before; }, 3s);
        },
        60s);
    EXPECT_TRUE(opened) << program->output().toStdString();
}

TEST_F(ApplicationDesktopTest, WithoutATrayTheMainWindowsMenuCarriesTheActions) {
    ChildProcess* program = startProgram();
    ASSERT_NE(program, nullptr);
    QByteArray window;
    ASSERT_TRUE(waitUntil(
        [&] {
            window.clear();
            return desktop.run(QStringLiteral("xdotool"),
                               {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^quillmark$")},
                               &window) &&
                   !window.trimmed().isEmpty();
        },
        60s));
    const QString id = QString::fromUtf8(window.trimmed().split('\n').last());
    // "Quit Quillmark" (Ctrl+Q) lives in the window's menu; with the window focused it ends the program in order.
    const bool quit = waitUntil(
        [&] {
            desktop.run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), id});
            desktop.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+q")});
            return program->waitForExit(3s);
        },
        60s);
    ASSERT_TRUE(quit) << program->output().toStdString();
    const std::optional<int> status = program->exitStatus();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_EQ(storedCleanExitFlag(), std::optional<bool>(true));
}

TEST_F(ApplicationDesktopTest, WithATrayHostTheIconAppearsInTheTray) {
    // A small system-tray program holds the desktop's tray; it must be there before the program starts.
    ChildProcess* tray = desktop.spawn(QStringLiteral("trayer"),
                                       {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                                        QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                                        QStringLiteral("--width"), QStringLiteral("100"), QStringLiteral("--height"),
                                        QStringLiteral("24")},
                                       ChildProcess::Options{true, true, {}});
    ASSERT_NE(tray, nullptr);
    ASSERT_TRUE(waitUntil(
        [&] {
            QByteArray out;
            return desktop.run(QStringLiteral("xdotool"),
                               {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                QString::number(tray->pid())},
                               &out) &&
                   !out.trimmed().isEmpty();
        },
        30s));

    ChildProcess* program = startProgram();
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(waitUntil([&] { return logContains(program, "quillmark launched"); }, 60s));
    // The icon is a small window of ours that the tray took in (mapped inside the tray's window).
    const auto iconShown = [&] {
        QByteArray out;
        desktop.run(QStringLiteral("xdotool"),
                    {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                     QString::number(program->pid())},
                    &out);
        for (const QByteArray& id : out.trimmed().split('\n')) {
            QByteArray geometry;
            if (id.isEmpty() || !desktop.run(QStringLiteral("xdotool"),
                                             {QStringLiteral("getwindowgeometry"), QString::fromUtf8(id)}, &geometry))
                continue;
            const qsizetype at = geometry.indexOf("Geometry: ");
            if (at < 0)
                continue;
            const QList<QByteArray> size = geometry.mid(at + 10).split('\n').front().split('x');
            if (size.size() == 2 && size[0].toInt() <= 48 && size[1].toInt() <= 48)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(waitUntil(iconShown, 30s)) << program->output().toStdString();
}

} // namespace
} // namespace quillmark::test

#endif
