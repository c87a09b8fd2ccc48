// The whole program on a private desktop: its own Xvfb, D-Bus session and XDG folders.

#include "ClipboardManagerStandIn.h"
#include "DesktopSession.h"
#include "ProgramHome.h"
#include "ProgramWindows.h"
#include "X11TestClient.h"

#include "capture/CaretAnchor.h"
#include "library/DatabaseQueue.h"
#include "library/Migrations.h"
#include "platform/Accessibility.h"
#include "platform/x11/AtspiAccessibility.h"
#include "support/UserDefaults.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRect>
#include <QUuid>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <functional>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>

#ifdef QUILLMARK_APP_PROGRAM

namespace quillmark::test {
namespace {

// The caret search's measuring steps over an accessibility connection of the test's own.
class NoopCaretServices {
public:
    explicit NoopCaretServices(AtspiAccessibility& accessibility)
        : scoped_([&] {
              CaretAnchor::Services services;
              services.accessibility = &accessibility;
              services.printLine = [](const QString&) {};
              return services;
          }()) {}

private:
    ScopedCaretAnchorServices scoped_;
};

class ApplicationDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        qunsetenv("NO_AT_BRIDGE");
        ASSERT_TRUE(desktop.start()) << desktop.errorString().toStdString();
        ASSERT_TRUE(home.prepare()) << "the private home cannot be made";
    }

    // The program, with its log on its standard output.
    ChildProcess* startProgram(const QStringList& arguments = {}) {
        return home.startProgram(
            desktop,
            {QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("QT_LOGGING_RULES=app.quillmark.*.info=true")},
            arguments);
    }

    static bool logContains(ChildProcess* program, const QByteArray& line) { return program->output().contains(line); }

    QString defaultsPath() const { return home.filePath(QStringLiteral("config/quillmark/defaults.json")); }
    QString libraryPath() const { return home.filePath(QStringLiteral("data/quillmark/quillmark.sqlite")); }

    // An empty library folder (what an earlier case left there is removed).
    QString freshLibraryFolder() const {
        const QString folder = QFileInfo(libraryPath()).absolutePath();
        EXPECT_TRUE(QDir(folder).removeRecursively());
        EXPECT_TRUE(QDir().mkpath(folder));
        return folder;
    }

    // A library migrated up to `upTo` (all the way without it), then changed by `sql`; closed again.
    void makeLibrary(const std::optional<QString>& upTo, const std::string& sql = {}) const {
        DatabaseQueue queue(libraryPath(), DatabaseQueue::Mode::readWrite);
        Migrations::apply(queue, upTo);
        if (!sql.empty())
            queue.write([&](SQLite::Database& db) { db.exec(sql); });
    }

    QByteArray libraryBytes() const {
        QFile file(libraryPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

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

    // How many windows of the program are mapped.
    int visibleWindowsOf(ChildProcess* program) {
        QByteArray out;
        desktop.run(QStringLiteral("xdotool"),
                    {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                     QString::number(program->pid())},
                    &out);
        return out.trimmed().isEmpty() ? 0 : int(out.trimmed().split('\n').size());
    }

    // Gives the keyboard to `window` and waits until the server says it has it.
    bool focusWindow(const QByteArray& window) {
        return waitUntil(
            [&] {
                desktop.run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QString::fromUtf8(window)});
                QByteArray focused;
                return desktop.run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}, &focused) &&
                       focused.trimmed() == window;
            },
            10s);
    }

    // The last mapped window of a process, once there is one.
    QByteArray windowOf(ChildProcess* process) {
        QByteArray out;
        waitUntil(
            [&] {
                out.clear();
                return desktop.run(QStringLiteral("xdotool"),
                                   {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                    QString::number(process->pid())},
                                   &out) &&
                       !out.trimmed().isEmpty();
            },
            20s);
        return out.trimmed().split('\n').last();
    }

    QByteArray clipboardText() {
        QByteArray out;
        desktop.run(QStringLiteral("xclip"),
                    {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")}, &out);
        return out;
    }

    ProgramHome home;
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
    ASSERT_TRUE(waitUntil([&] { return windowNamed(QStringLiteral("^Quillmark$")); }, 30s));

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
    ASSERT_TRUE(waitUntil([&] { return windowNamed(QStringLiteral("^Quillmark$")); }, 30s));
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
    ASSERT_TRUE(
        desktop.run(QStringLiteral("dbus-send"),
                    {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                     QStringLiteral("--dest=org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                     QStringLiteral("org.freedesktop.DBus.Properties.Set"), QStringLiteral("string:org.a11y.Status"),
                     QStringLiteral("string:IsEnabled"), QStringLiteral("variant:boolean:false")}));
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
    ASSERT_TRUE(waitUntil([&] { return windowNamed(QStringLiteral("^Quillmark$")); }, 30s));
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
                         QStringLiteral("^Quillmark$")},
                        &ours);
            if (!ours.trimmed().isEmpty())
                desktop.run(QStringLiteral("xdotool"),
                            {QStringLiteral("windowfocus"), QString::fromUtf8(ours.trimmed().split('\n').front())});
            focusTarget(*target);
            desktop.run(QStringLiteral("xdotool"),
                        {QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
            desktop.run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral(";sig")});
            // The suggestion panel is a new window too, shown while ";sig" is typed and left up should the
            // expansion not start: the form is the new window that stays and holds the keyboard focus.
            QByteArray seen;
            QElapsedTimer seenFor;
            return waitUntil(
                [&] {
                    QByteArray focused;
                    desktop.run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}, &focused);
                    QByteArray newest;
                    for (const QByteArray& window : visibleWindows())
                        if (!before.contains(window) && window == focused.trimmed())
                            newest = window;
                    if (newest != seen) {
                        seen = newest;
                        seenFor.start();
                    }
                    if (seen.isEmpty() || seenFor.elapsed() < 500)
                        return false;
                    form = seen;
                    return true;
                },
                5s);
        },
        60s);
    ASSERT_TRUE(asked) << program->output().toStdString();

    // At the caret: the first line of the empty text field, not the middle of the screen where a form opens
    // when no caret can be found.
    const QRect window = windowGeometry(desktop, QString::number(target->windowId()));
    const QRect firstLine(window.x(), window.y(), window.width(), 50);
    const QRect formFrame = windowGeometry(desktop, QString::fromUtf8(form));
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

TEST_F(ApplicationDesktopTest, ALibraryThatIsNotOpenedIsLeftAloneWithWhatFailedNamedUntilALogoutEndsTheProgram) {
    const struct {
        const char* name;
        std::function<void(const QString& folder)> prepare;
        QString notice;
    } cases[] = {
        // Not a database at all: a file that no open, read-write or read-only, accepts.
        {"unreadable library",
         [](const QString& folder) {
             QFile file(folder + QStringLiteral("/quillmark.sqlite"));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write(QByteArray(4096, '\x5a'));
         },
         QStringLiteral("^Quillmark cannot open your library$")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = freshLibraryFolder();
        c.prepare(folder);
        const QByteArray before = libraryBytes();
        ChildProcess* program = startProgram();
        ASSERT_NE(program, nullptr);
        EXPECT_TRUE(waitUntil([&] { return windowNamed(c.notice); }, 60s)) << program->output().toStdString();
        EXPECT_FALSE(logContains(program, "quillmark launched"));
        EXPECT_EQ(libraryBytes(), before);

        // The notice runs its own event loop; a logout still ends the program, which reports the failure.
        ::kill(program->pid(), SIGTERM);
        ASSERT_TRUE(program->waitForExit(30s));
        const std::optional<int> status = program->exitStatus();
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "status " << *status;
    }
}

// The backups are there for the library: a sound library whose backup cannot be made (here a file stands where
// the backups' folder goes; a full disk does the same) opens, and the log says that no backup was made.
TEST_F(ApplicationDesktopTest, ASoundLibraryWhoseBackupCannotBeMadeOpensAndTheLogSaysSo) {
    const QString folder = freshLibraryFolder();
    makeLibrary(std::nullopt);
    QFile blocker(folder + QStringLiteral("/Backups"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ChildProcess* program = startProgram();
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(waitUntil([&] { return logContains(program, "quillmark launched"); }, 60s))
        << program->output().toStdString();
    EXPECT_TRUE(logContains(program, "No backup was made before opening the library"));
    EXPECT_FALSE(windowNamed(QStringLiteral("back up")));
    ::kill(program->pid(), SIGTERM);
    ASSERT_TRUE(program->waitForExit(30s));
}

// The library, its log, its backups and the settings say what the user wrote and does: for the user alone, also
// where an earlier version left them readable by everyone.
TEST_F(ApplicationDesktopTest, AtLaunchTheLibraryItsBackupsAndTheSettingsBecomeTheUsersAlone) {
    const QString folder = freshLibraryFolder();
    makeLibrary(std::nullopt);
    const QString oldBackup = folder + QStringLiteral("/Backups/20250101-000000-000");
    ASSERT_TRUE(QDir().mkpath(oldBackup));
    ASSERT_TRUE(QFile::copy(libraryPath(), oldBackup + QStringLiteral("/quillmark.sqlite")));
    FileUserDefaults(defaultsPath()).set(QStringLiteral("hasCompletedOnboarding"), true);
    const QString configFolder = QFileInfo(defaultsPath()).absolutePath();
    const auto setMode = [](const QString& item, int mode) { ::chmod(QFile::encodeName(item).constData(), mode); };
    for (const QString& item : {folder, folder + QStringLiteral("/Backups"), oldBackup, configFolder})
        setMode(item, 0755);
    for (const QString& item : {libraryPath(), oldBackup + QStringLiteral("/quillmark.sqlite"), defaultsPath()})
        setMode(item, 0644);

    ChildProcess* program = startProgram();
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(waitUntil([&] { return logContains(program, "quillmark launched"); }, 60s))
        << program->output().toStdString();
    const auto mode = [](const QString& item) {
        struct stat status {};
        return ::stat(QFile::encodeName(item).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
    };
    QStringList folders{folder, folder + QStringLiteral("/Backups"), configFolder};
    QStringList files{libraryPath(), libraryPath() + QStringLiteral("-wal"), libraryPath() + QStringLiteral("-shm"),
                      defaultsPath()};
    const QStringList backups =
        QDir(folder + QStringLiteral("/Backups")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    EXPECT_EQ(backups.size(), 2);
    for (const QString& backup : backups) {
        folders.append(folder + QStringLiteral("/Backups/") + backup);
        files.append(folder + QStringLiteral("/Backups/") + backup + QStringLiteral("/quillmark.sqlite"));
    }
    for (const QString& item : folders)
        EXPECT_EQ(mode(item), 0700) << item.toStdString();
    for (const QString& item : files)
        EXPECT_EQ(mode(item), 0600) << item.toStdString();
    ::kill(program->pid(), SIGTERM);
    ASSERT_TRUE(program->waitForExit(30s));
}

// A logout may come at any moment of the launch, also while the library is still being read: the program ends,
// every time. QUILLMARK_QUIT_ROUNDS repeats the whole sweep (for runs by hand).
TEST_F(ApplicationDesktopTest, AQuitAtAnyMomentOfTheLaunchEndsTheProgram) {
    freshLibraryFolder();
    {
        DatabaseQueue queue(libraryPath(), DatabaseQueue::Mode::readWrite);
        Migrations::apply(queue);
        queue.write([](SQLite::Database& db) {
            SQLite::Statement insert(db, "INSERT INTO snippets (id, title, abbreviation, content, contentType, "
                                         "isEnabled, createdAt, updatedAt) VALUES (?, ?, ?, ?, 'plainText', 1, "
                                         "'2026-01-01 00:00:00.000', '2026-01-01 00:00:00.000')");
            for (int i = 0; i < 28000; ++i) {
                insert.reset();
                insert.bind(1, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString());
                insert.bind(2, "Snippet " + std::to_string(i));
                insert.bind(3, ";q" + std::to_string(i));
                insert.bind(4, "Thanks for reaching out, please find the report attached. " + std::to_string(i));
                insert.exec();
            }
        });
    }
    // No onboarding: this launch is the one of a user who has been here before.
    FileUserDefaults(defaultsPath()).set(QStringLiteral("hasCompletedOnboarding"), true);
    const int rounds = std::max(1, qEnvironmentVariableIntValue("QUILLMARK_QUIT_ROUNDS"));
    int quits = 0;
    QStringList hangs;
    for (int round = 0; round < rounds; ++round) {
        for (int delayMs = 0; delayMs <= 1500; delayMs += 50) {
            const auto launched = std::chrono::steady_clock::now();
            ChildProcess* program = startProgram();
            ASSERT_NE(program, nullptr);
            // The moment of the quit is what this test varies, not a wait for something.
            std::this_thread::sleep_until(launched + std::chrono::milliseconds(delayMs));
            ::kill(program->pid(), SIGTERM);
            ++quits;
            if (!program->waitForExit(5s)) {
                hangs.append(QStringLiteral("%1 ms").arg(delayMs));
                program->stop(0s);
            }
        }
    }
    EXPECT_TRUE(hangs.isEmpty()) << quits << " quits, " << hangs.size() << " did not end within 5 s, quit at: "
                                 << hangs.join(QStringLiteral(", ")).toStdString();
}

TEST_F(ApplicationDesktopTest, ALogoutWhileALaunchNoticeIsOpenEndsTheProgramCleanly) {
    const struct {
        const char* name;
        std::function<void()> prepare;
        QString notice;
    } cases[] = {
        {"unexpected quit",
         [this] { FileUserDefaults(defaultsPath()).set(QStringLiteral("lastRunExitedCleanly"), false); },
         QStringLiteral("^Quillmark quit unexpectedly$")},
        // The next migration fails: the column it adds is there already.
        {"read-only library",
         [this] { makeLibrary(QStringLiteral("v1"), "ALTER TABLE snippets ADD COLUMN caseSensitive BOOLEAN"); },
         QStringLiteral("^Your library opened in read-only recovery mode$")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshLibraryFolder();
        ASSERT_TRUE(QDir(home.filePath(QStringLiteral("config/quillmark"))).removeRecursively());
        c.prepare();
        ChildProcess* program = startProgram();
        ASSERT_NE(program, nullptr);
        // The main window, which hides rather than closes, is up beside the notice.
        ASSERT_TRUE(waitUntil([&] { return windowNamed(QStringLiteral("^Quillmark$")) && windowNamed(c.notice); }, 60s))
            << program->output().toStdString();

        ::kill(program->pid(), SIGTERM);
        ASSERT_TRUE(program->waitForExit(30s)) << program->output().toStdString();
        const std::optional<int> status = program->exitStatus();
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
        EXPECT_EQ(storedCleanExitFlag(), std::optional<bool>(true));
    }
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
    EXPECT_TRUE(waitUntil([&] { return windowNamed(QStringLiteral("^Quillmark quit unexpectedly$")); }, 30s));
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
    ASSERT_TRUE(waitUntil([&] { return windowNamed(QStringLiteral("^Quillmark$")); }, 30s));
    const auto visibleWindows = [&] {
        QByteArray out;
        desktop.run(QStringLiteral("xdotool"),
                    {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                     QString::number(program->pid())},
                    &out);
        return out.trimmed().isEmpty() ? 0 : int(out.trimmed().split('\n').size());
    };
    const int before = visibleWindows();
    // Pressed while the other application has the keyboard.
    const bool opened = waitUntil(
        [&] {
            focusTarget(*target);
            desktop.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+slash")});
            return waitUntil([&] { return visibleWindows() > before; }, 3s);
        },
        60s);
    EXPECT_TRUE(opened) << program->output().toStdString();
}

// The form of a snippet chosen in the search opens at the caret as it is then, not where the last expansion
// happened: in mousepad, ";hello" is expanded on the first line, the caret is taken fifteen lines down, and the
// signature is chosen from the search there.
TEST_F(ApplicationDesktopTest, TheSearchFormOpensAtTheCaretOfNowNotAtTheLastExpansion) {
    ChildProcess* program = startProgram();
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(waitUntil([&] { return logContains(program, "Expansion readiness: ready"); }, 60s))
        << program->output().toStdString();
    AtspiAccessibility accessibility;
    ASSERT_TRUE(accessibility.start());
    NoopCaretServices caretServices(accessibility);

    ChildProcess* editor = desktop.spawn(
        QStringLiteral("mousepad"), {QStringLiteral("--disable-server"), home.filePath(QStringLiteral("notes.txt"))},
        ChildProcess::Options{
            true, true, {QStringLiteral("XDG_CONFIG_HOME=") + home.filePath(QStringLiteral("config"))}});
    ASSERT_NE(editor, nullptr);
    const QByteArray window = windowOf(editor);
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return windowNamed(QStringLiteral("^quillmark$")); }, 30s));
    const auto focusedText = [&]() -> std::optional<AccessibilityElement> {
        const auto element =
            accessibility.copyAttributeValue(accessibility.systemWideElement(), ax::focusedUIElement).toElement();
        if (!element || accessibility.processIdentifier(*element) != editor->pid())
            return std::nullopt;
        return element;
    };
    const auto textOf = [&](const AccessibilityElement& element) {
        return accessibility.copyAttributeValue(element, ax::value).toString().value_or(QString());
    };
    const auto key = [&](const QStringList& keys) {
        QStringList arguments{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("30")};
        desktop.run(QStringLiteral("xdotool"), arguments + keys);
    };

    // "top line ;hello", expanded on the first line.
    const bool expanded = waitUntil(
        [&] {
            focusWindow(window);
            key({QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
            desktop.run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"),
                                                    QStringLiteral("40"), QStringLiteral("top line ;hello")});
            return waitUntil(
                [&] {
                    const auto view = focusedText();
                    return view && textOf(*view).startsWith(QStringLiteral("top line Hello!"));
                },
                5s);
        },
        60s);
    ASSERT_TRUE(expanded) << program->output().toStdString();

    // Fourteen lines down, "XX YY", the caret three characters back.
    QStringList returns;
    for (int i = 0; i < 14; ++i)
        returns << QStringLiteral("Return");
    key(returns);
    desktop.run(QStringLiteral("xdotool"),
                {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("XX YY")});
    key({QStringLiteral("Left"), QStringLiteral("Left"), QStringLiteral("Left")});
    std::optional<QRectF> caret;
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto view = focusedText();
            if (!view || !textOf(*view).endsWith(QStringLiteral("\nXX YY")))
                return false;
            caret = CaretAnchor::exactCaretRect(*view);
            return caret && caret->y() > 300;
        },
        10s))
        << "caret " << (caret ? caret->y() : -1);

    const QList<QByteArray> before = [&] {
        QByteArray out;
        desktop.run(QStringLiteral("xdotool"),
                    {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                     QString::number(program->pid())},
                    &out);
        return out.trimmed().isEmpty() ? QList<QByteArray>() : out.trimmed().split('\n');
    }();
    key({QStringLiteral("ctrl+slash")});
    ASSERT_TRUE(waitUntil([&] { return visibleWindowsOf(program) > before.size(); }, 10s))
        << program->output().toStdString();
    desktop.run(QStringLiteral("xdotool"),
                {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("sig")});
    key({QStringLiteral("Return")});

    // The form: the window of ours that holds the keyboard once the search has gone.
    QByteArray form;
    ASSERT_TRUE(waitUntil(
        [&] {
            QByteArray focused;
            desktop.run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}, &focused);
            QByteArray ours;
            desktop.run(QStringLiteral("xdotool"),
                        {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                         QString::number(program->pid())},
                        &ours);
            const QByteArray candidate = focused.trimmed();
            if (candidate.isEmpty() || before.contains(candidate) || !ours.split('\n').contains(candidate))
                return false;
            const QRect frame = windowGeometry(desktop, QString::fromUtf8(candidate));
            // The search panel is larger than the form; the form is the small one.
            if (frame.height() > 120)
                return false;
            form = candidate;
            return true;
        },
        20s))
        << program->output().toStdString();
    const QRect formFrame = windowGeometry(desktop, QString::fromUtf8(form));
    const QRectF at = *caret;
    const double dx = std::max({0.0, at.left() - formFrame.right(), formFrame.left() - at.right()});
    const double dy = std::max({0.0, at.top() - formFrame.bottom(), formFrame.top() - at.bottom()});
    EXPECT_LE(std::hypot(dx, dy), 40.0) << "form at " << formFrame.x() << "," << formFrame.y() << ", caret at "
                                        << at.x() << "," << at.y();

    desktop.run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("Ada")});
    key({QStringLiteral("Return")});
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto view = focusedText();
            return view && textOf(*view).contains(QStringLiteral("XXBest regards,\nAda YY"));
        },
        20s))
        << program->output().toStdString();
}

TEST_F(ApplicationDesktopTest, WithoutATrayTheMainWindowsMenuCarriesTheActions) {
    ChildProcess* program = startProgram();
    ASSERT_NE(program, nullptr);
    // Only the mapped main window: Qt also keeps an unmapped helper window of the same name, which cannot take
    // the focus.
    const QString id = waitForWindow(desktop, QStringLiteral("^Quillmark$"));
    ASSERT_FALSE(id.isEmpty());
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

TEST_F(ApplicationDesktopTest, TheHotKeysNeverReachTheApplicationInFront) {
    ChildProcess* program = startProgram();
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(waitUntil([&] { return logContains(program, "quillmark launched"); }, 60s))
        << program->output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return windowNamed(QStringLiteral("^Quillmark$")); }, 30s));
    // xev prints every key event its window receives.
    ChildProcess* xev = desktop.spawn(QStringLiteral("xev"), {QStringLiteral("-event"), QStringLiteral("keyboard"),
                                                              QStringLiteral("-name"), QStringLiteral("keys")});
    ASSERT_NE(xev, nullptr);
    const QByteArray window = waitForWindow(desktop, QStringLiteral("^keys$"), 20s).toUtf8();
    ASSERT_FALSE(window.isEmpty());
    const int before = visibleWindowsOf(program);

    // The clipboard is empty and nothing was expanded yet, so these two do nothing at all in Quillmark; a
    // plain key after them shows when the window has had its chance to see them.
    const bool seen = waitUntil(
        [&] {
            focusWindow(window);
            desktop.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+shift+n"),
                                                    QStringLiteral("ctrl+shift+e"), QStringLiteral("x")});
            return waitUntil([&] { return xev->output().contains("keysym 0x78, x"); }, 3s);
        },
        30s);
    ASSERT_TRUE(seen) << xev->output().toStdString();
    // The search opens its panel, which takes the keyboard.
    ASSERT_TRUE(focusWindow(window));
    ASSERT_TRUE(desktop.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+slash")}));
    EXPECT_TRUE(waitUntil([&] { return visibleWindowsOf(program) > before; }, 10s)) << program->output().toStdString();

    const QByteArray events = xev->output();
    for (const char* keysym :
         {"keysym 0x4e, N", "keysym 0x6e, n", "keysym 0x45, E", "keysym 0x65, e", "keysym 0x2f, slash"})
        EXPECT_FALSE(events.contains(keysym)) << keysym << "\n" << events.toStdString();
    EXPECT_TRUE(events.contains("keysym 0xffe3, Control_L")) << "the window saw the rest of the keyboard";
}

TEST_F(ApplicationDesktopTest, TheSearchHotKeyInAGtkTextViewInsertsTheChoiceAtTheCaretAndKeepsTheRest) {
    ChildProcess* program = startProgram();
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(waitUntil([&] { return logContains(program, "Expansion readiness: ready"); }, 60s))
        << program->output().toStdString();
    // The accessibility library keeps the first bus it met for the life of the process, so this test reads
    // the text view only in a process of its own (as ctest runs every test), not in a --gtest_repeat loop.
    AtspiAccessibility accessibility;
    ASSERT_TRUE(accessibility.start());

    const QString document = home.filePath(QStringLiteral("document.txt"));
    {
        QFile file(document);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("alpha\nomega");
    }
    ChildProcess* editor = desktop.spawn(QStringLiteral("zenity"),
                                         {QStringLiteral("--text-info"), QStringLiteral("--editable"),
                                          QStringLiteral("--title=Document"), QStringLiteral("--filename=") + document,
                                          QStringLiteral("--width=500"), QStringLiteral("--height=300")},
                                         ChildProcess::Options{true, true, {}});
    ASSERT_NE(editor, nullptr);
    const QByteArray window = windowOf(editor);
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return windowNamed(QStringLiteral("^Quillmark$")); }, 30s));

    const auto focused = [&] {
        return accessibility.copyAttributeValue(accessibility.systemWideElement(), ax::focusedUIElement)
            .toElement()
            .value_or(AccessibilityElement());
    };
    const auto textOf = [&](const AccessibilityElement& element) {
        return accessibility.copyAttributeValue(element, ax::value).toString().value_or(QString());
    };
    // The caret after "alpha": the choice goes between the two words. A click puts the keyboard into the
    // text view (the dialog may open with a button focused).
    AccessibilityElement view;
    const bool placed = waitUntil(
        [&] {
            focusWindow(window);
            desktop.run(QStringLiteral("xdotool"),
                        {QStringLiteral("mousemove"), QStringLiteral("--window"), QString::fromUtf8(window),
                         QStringLiteral("100"), QStringLiteral("60"), QStringLiteral("click"), QStringLiteral("1")});
            desktop.run(QStringLiteral("xdotool"),
                        {QStringLiteral("key"), QStringLiteral("ctrl+Home"), QStringLiteral("End")});
            return waitUntil(
                [&] {
                    view = focused();
                    return textOf(view) == QStringLiteral("alpha\nomega") &&
                           accessibility.copyAttributeValue(view, ax::selectedTextRange).toRange() ==
                               AccessibilityTextRange{5, 0};
                },
                3s);
        },
        30s);
    ASSERT_TRUE(placed) << "focused text: " << textOf(focused()).toStdString();

    const int before = visibleWindowsOf(program);
    ASSERT_TRUE(desktop.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+slash")}));
    ASSERT_TRUE(waitUntil([&] { return visibleWindowsOf(program) > before; }, 10s)) << program->output().toStdString();
    // GTK selects everything on Ctrl+/; the key never reached it.
    EXPECT_EQ(accessibility.copyAttributeValue(view, ax::selectedTextRange).toRange(), (AccessibilityTextRange{5, 0}));

    ASSERT_TRUE(desktop.run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"),
                                                        QStringLiteral("20"), QStringLiteral("Thanks for")}));
    ASSERT_TRUE(desktop.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")}));
    EXPECT_TRUE(
        waitUntil([&] { return textOf(view) == QStringLiteral("alphaHello! Thanks for reaching out.\nomega"); }, 20s))
        << "the text view holds: " << textOf(view).toStdString() << "\n"
        << program->output().toStdString();
}

TEST_F(ApplicationDesktopTest, AHotKeyAnotherProgramHoldsIsLoggedOnceAndTheRestWork) {
    // Another program took Ctrl+Shift+N before Quillmark starts.
    XDisplay other(desktop.displayNameUtf8());
    ASSERT_TRUE(other.grabKey(0x6e /* n */, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT));
    ChildProcess* program = startProgram();
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(waitUntil([&] { return logContains(program, "quillmark launched"); }, 60s))
        << program->output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return windowNamed(QStringLiteral("^Quillmark$")); }, 30s));
    const QByteArray line = "Hot key Ctrl+Shift+N is held by another program; it stays off";
    EXPECT_EQ(program->output().count(line), 1) << program->output().toStdString();

    // The other two hot keys are Quillmark's: the search opens.
    auto target = desktop.startTargetWindow();
    ASSERT_TRUE(target && target->waitForReady(20s));
    const int before = visibleWindowsOf(program);
    const bool opened = waitUntil(
        [&] {
            focusTarget(*target);
            desktop.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+slash")});
            return waitUntil([&] { return visibleWindowsOf(program) > before; }, 3s);
        },
        60s);
    EXPECT_TRUE(opened) << program->output().toStdString();
    EXPECT_TRUE(program->isRunning());
    EXPECT_EQ(program->output().count(line), 1);
}

TEST_F(ApplicationDesktopTest, AfterExpandingAndQuittingTheUsersTextStaysOnTheClipboardThroughTheManager) {
    ClipboardManagerStandIn manager(desktop.displayNameUtf8());
    ASSERT_TRUE(manager.start());
    const QByteArray users = "The user's own words";
    const QString file = home.filePath(QStringLiteral("clipboard.txt"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(users);
    }
    // xclip in the foreground owns the clipboard until Quillmark's paste takes it.
    ChildProcess* xclip = desktop.spawn(QStringLiteral("xclip"),
                                        {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                                         QStringLiteral("clipboard"), QStringLiteral("-i"), file},
                                        ChildProcess::Options{true, true, {}});
    ASSERT_NE(xclip, nullptr);
    ASSERT_TRUE(waitUntil([&] { return clipboardText() == users; }, 10s));

    ChildProcess* program = startProgram();
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(waitUntil([&] { return logContains(program, "Expansion readiness: ready"); }, 60s))
        << program->output().toStdString();
    auto target = desktop.startTargetWindow();
    ASSERT_TRUE(target && target->waitForReady(20s));
    const QString expected = QStringLiteral("Hello! Thanks for reaching out.");
    const bool expanded = waitUntil(
        [&] {
            focusTarget(*target);
            desktop.run(QStringLiteral("xdotool"),
                        {QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
            desktop.run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral(";hello")});
            return target->waitForText(expected, 5s);
        },
        90s);
    ASSERT_TRUE(expanded) << "target shows: " << target->text().toStdString() << "\n"
                          << program->output().toStdString();
    // Quillmark put the user's text back and holds it now.
    ASSERT_TRUE(waitUntil([&] { return !xclip->isRunning() && clipboardText() == users; }, 10s));

    ::kill(program->pid(), SIGTERM);
    ASSERT_TRUE(program->waitForExit(30s));
    const std::optional<int> status = program->exitStatus();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
    EXPECT_EQ(manager.savesDone(), 1);
    EXPECT_EQ(clipboardText(), users);
}

} // namespace
} // namespace quillmark::test

#endif
