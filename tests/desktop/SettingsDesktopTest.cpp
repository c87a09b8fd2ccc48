// The settings and statistics windows of the whole program on a private desktop, opened from the menu of its
// main window (there is no tray), with a picture of each.

#include "AccessibleTree.h"
#include "DesktopSession.h"
#include "ProgramHome.h"

#include "library/DatabaseManager.h"
#include "library/SnippetStore.h"
#include "support/Clock.h"
#include "support/UserDefaults.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>

#if defined(QUILLMARK_APP_PROGRAM) && defined(QUILLMARK_PANEL_HOST)

namespace quillmark::test {
namespace {

class SettingsDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        qunsetenv("NO_AT_BRIDGE");
        ASSERT_TRUE(desktop.start()) << desktop.errorString().toStdString();
        ASSERT_TRUE(home.prepare({QStringLiteral("data/quillmark")})) << "the private home cannot be made";
    }

    // The program with its accessibility bridge on, read through AT-SPI.
    ChildProcess* startProgram() {
        return home.startProgram(
            desktop, {QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1")});
    }

    // A library written before the launch: three snippets used 700, 20 and 0 times.
    void writeLibrary() {
        auto clock = Clock::system();
        DatabaseManager::Opened opened =
            DatabaseManager::openDatabase(home.filePath(QStringLiteral("data/quillmark/quillmark.sqlite")), *clock);
        SnippetStore store(opened.queue, clock);
        const std::pair<const char*, qint64> rows[] = {{"Signature", 700}, {"Address", 20}, {"Unused", 0}};
        for (const auto& [title, count] : rows) {
            Snippet snippet;
            snippet.id = QUuid::createUuid();
            snippet.title = QString::fromLatin1(title);
            snippet.abbreviation = QStringLiteral(";") + snippet.title.toLower();
            snippet.content = QStringLiteral("Text of ") + snippet.title;
            snippet.usageCount = count;
            snippet.createdAt = clock->now();
            store.createSnippet(snippet);
        }
    }

    // The id of the one visible window whose name matches, once it is mapped.
    QString waitForWindow(const QString& name) {
        QByteArray out;
        const bool found = waitUntil(
            [&] {
                out.clear();
                return desktop.run(
                           QStringLiteral("xdotool"),
                           {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), name},
                           &out) &&
                       !out.trimmed().isEmpty();
            },
            60s);
        return found ? QString::fromUtf8(out.trimmed().split('\n').last()) : QString();
    }

    // Opens the main window's menu with the mouse and walks up from its end to the chosen row: the menu ends
    // with "Statistics", "Settings…" and "Quit Quillmark".
    void chooseFromMenu(const QString& mainWindow, int stepsUp) {
        QByteArray geometry;
        desktop.run(QStringLiteral("xdotool"),
                    {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), mainWindow}, &geometry);
        int x = 0;
        int y = 0;
        for (const QByteArray& line : geometry.split('\n')) {
            if (line.startsWith("X="))
                x = line.mid(2).toInt();
            if (line.startsWith("Y="))
                y = line.mid(2).toInt();
        }
        desktop.run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), mainWindow});
        desktop.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(x + 30),
                                                QString::number(y + 10), QStringLiteral("click"), QStringLiteral("1")});
        QStringList keys{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100")};
        for (int i = 0; i < stepsUp; ++i)
            keys.append(QStringLiteral("Up"));
        keys.append(QStringLiteral("Return"));
        desktop.run(QStringLiteral("xdotool"), keys);
    }

    QString storedTab() const {
        FileUserDefaults defaults(home.filePath(QStringLiteral("config/quillmark/defaults.json")));
        return defaults.string(QStringLiteral("settings.selectedTab")).value_or(QStringLiteral("general"));
    }

    bool screenshot(const QString& window, const QString& name) {
        const QString folder = QStringLiteral(QUILLMARK_BINARY_DIR "/screenshots");
        QDir().mkpath(folder);
        const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
        QFile::remove(path);
        // The picture is taken by a program on the test display (this process's Qt is offscreen).
        ChildProcess::Options options;
        options.extraEnvironment = {QStringLiteral("QT_QPA_PLATFORM=xcb")};
        ChildProcess* host =
            desktop.spawn(QStringLiteral(QUILLMARK_PANEL_HOST), {QStringLiteral("screenshot"), path, window}, options);
        if (!host || !host->waitForExit(20s))
            return false;
        const std::optional<int> status = host->exitStatus();
        return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0 && QFile::exists(path);
    }

    // Opens the settings window from the main window's menu and shows the tab with that tag.
    QString openSettingsAt(const QString& mainWindow, const QString& tag) {
        QString settings;
        const bool opened = waitUntil(
            [&] {
                chooseFromMenu(mainWindow, 2);
                settings = waitForWindow(QStringLiteral("^Quillmark Settings$"));
                return !settings.isEmpty();
            },
            60s);
        if (!opened)
            return {};
        const bool shown = waitUntil(
            [&] {
                if (storedTab() == tag)
                    return true;
                desktop.run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), settings});
                desktop.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+Tab")});
                return waitUntil([&] { return storedTab() == tag; }, 2s);
            },
            30s);
        return shown ? settings : QString();
    }

    ProgramHome home;
    DesktopSession desktop;
};

// The Data page after importing a property-list library through the desktop's file dialog: its report shows
// every line (scripts saved off, plain-text fallbacks, other inactive items).
TEST_F(SettingsDesktopTest, TheDataPageShowsTheReportOfAnImportChosenInTheFileDialog) {
    ChildProcess* program = startProgram();
    ASSERT_NE(program, nullptr);
    const QString mainWindow = waitForWindow(QStringLiteral("^quillmark$"));
    ASSERT_FALSE(mainWindow.isEmpty()) << program->output().toStdString();
    const QString settings = openSettingsAt(mainWindow, QStringLiteral("data"));
    ASSERT_FALSE(settings.isEmpty()) << program->output().toStdString();

    ASSERT_TRUE(
        waitUntil([&] { return pressAccessibleButton(program->pid(), QStringLiteral("Import Library…")); }, 30s));
    const QString dialog = waitForWindow(QStringLiteral("^Import Snippet Library$"));
    ASSERT_FALSE(dialog.isEmpty()) << program->output().toStdString();
    desktop.run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), dialog});
    desktop.run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                                            QStringLiteral(QUILLMARK_TEST_DATA "/formats/library-export.xml.plist")});
    desktop.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});

    const QStringList lines{
        QStringLiteral("Saved 11 snippets and 4 groups."),
        QStringLiteral("Active 8"),
        QStringLiteral("Other inactive 3"),
        QStringLiteral("Preserved without detected content loss: 7"),
        QStringLiteral("Saved as plain text because formatting or execution metadata could not be preserved: 4"),
    };
    QStringList names;
    const bool reported = waitUntil(
        [&] {
            names = accessibleNames(program->pid());
            return std::all_of(lines.begin(), lines.end(), [&](const QString& line) { return names.contains(line); });
        },
        60s);
    EXPECT_TRUE(reported) << names.join(QLatin1Char('|')).toStdString() << program->output().toStdString();
    EXPECT_TRUE(screenshot(settings, QStringLiteral("settings-data-import-report")));
    program->stop();
}

TEST_F(SettingsDesktopTest, SettingsAndStatisticsOpenFromTheMenuOfTheMainWindow) {
    writeLibrary();
    ChildProcess* program = startProgram();
    ASSERT_NE(program, nullptr);
    const QString mainWindow = waitForWindow(QStringLiteral("^quillmark$"));
    ASSERT_FALSE(mainWindow.isEmpty()) << program->output().toStdString();

    QString settings;
    ASSERT_TRUE(waitUntil(
        [&] {
            chooseFromMenu(mainWindow, 2);
            settings = waitForWindow(QStringLiteral("^Quillmark Settings$"));
            return !settings.isEmpty();
        },
        60s))
        << program->output().toStdString();

    const QStringList tags{"general", "updates", "data", "account", "scripting"};
    for (const QString& tag : tags) {
        ASSERT_TRUE(waitUntil(
            [&] {
                if (storedTab() == tag)
                    return true;
                desktop.run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), settings});
                desktop.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+Tab")});
                return waitUntil([&] { return storedTab() == tag; }, 2s);
            },
            30s))
            << tag.toStdString();
        EXPECT_TRUE(screenshot(settings, QStringLiteral("settings-") + tag)) << tag.toStdString();
    }

    QString statistics;
    ASSERT_TRUE(waitUntil(
        [&] {
            chooseFromMenu(mainWindow, 3);
            statistics = waitForWindow(QStringLiteral("^Statistics$"));
            return !statistics.isEmpty();
        },
        60s));
    QStringList names;
    const bool figures = waitUntil(
        [&] {
            names = accessibleNames(program->pid());
            return names.contains(QStringLiteral("720")) && names.contains(QStringLiteral("1h 0m"));
        },
        30s);
    EXPECT_TRUE(figures) << names.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("Signature")));
    EXPECT_TRUE(screenshot(statistics, QStringLiteral("statistics")));
    program->stop();
}

} // namespace
} // namespace quillmark::test

#endif
