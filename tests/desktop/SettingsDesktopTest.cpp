// The settings and statistics windows of the whole program on a private desktop, opened from the menu of its
// main window (there is no tray), with a picture of each.

#include "AccessibleTree.h"
#include "DesktopSession.h"
#include "ProgramHome.h"
#include "ProgramWindows.h"

#include "library/DatabaseManager.h"
#include "library/SnippetStore.h"
#include "support/Clock.h"
#include "support/UserDefaults.h"

#include <gtest/gtest.h>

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

    // Opens the main window's menu with the mouse and walks up from its end to the chosen row: the menu ends
    // with "Statistics", "Settings…" and "Quit Quillmark".
    bool chooseFromMenu(const QString& mainWindow, int stepsUp) {
        QStringList keys;
        for (int i = 0; i < stepsUp; ++i)
            keys.append(QStringLiteral("Up"));
        keys.append(QStringLiteral("Return"));
        return chooseFromWindowMenu(desktop, program->pid(), mainWindow, keys);
    }

    // Chooses the menu's row `stepsUp` from its end until the window named by `pattern` shows; its id, empty when
    // it never did. A busy program may take its time to map the window, so each try waits a while before the next.
    QString openFromMenu(const QString& mainWindow, int stepsUp, const QString& pattern) {
        QString window;
        waitUntil(
            [&] {
                if (!chooseFromMenu(mainWindow, stepsUp))
                    return false;
                window = waitForWindow(desktop, pattern, 20s);
                return !window.isEmpty();
            },
            90s);
        return window;
    }

    QString storedTab() const {
        FileUserDefaults defaults(home.filePath(QStringLiteral("config/quillmark/defaults.json")));
        return defaults.string(QStringLiteral("settings.selectedTab")).value_or(QStringLiteral("general"));
    }

    // Opens the settings window from the main window's menu; its id, empty when it never showed.
    QString openSettings(const QString& mainWindow) {
        return openFromMenu(mainWindow, 2, QStringLiteral("^Quillmark Settings$"));
    }

    // Moves through the tabs of the settings window with Ctrl+Tab until the one with that tag shows.
    bool showTab(const QString& settings, const QString& tag) {
        return waitUntil(
            [&] {
                if (storedTab() == tag)
                    return true;
                desktop.run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), settings});
                desktop.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+Tab")});
                return waitUntil([&] { return storedTab() == tag; }, 2s);
            },
            30s);
    }

    // Starts the program and opens its settings window from the main window's menu.
    void startWithSettingsOpen() {
        program = startProgram();
        ASSERT_NE(program, nullptr);
        mainWindow = waitForWindow(desktop, QStringLiteral("^Quillmark$"));
        ASSERT_FALSE(mainWindow.isEmpty()) << program->output().toStdString();
        settings = openSettings(mainWindow);
        ASSERT_FALSE(settings.isEmpty()) << program->output().toStdString();
    }

    ProgramHome home;
    DesktopSession desktop;
    ChildProcess* program = nullptr;
    QString mainWindow;
    QString settings;
};

// The Data page after importing a property-list library through the desktop's file dialog: its report shows
// every line (scripts saved off, plain-text fallbacks, other inactive items).
TEST_F(SettingsDesktopTest, TheDataPageShowsTheReportOfAnImportChosenInTheFileDialog) {
    ASSERT_NO_FATAL_FAILURE(startWithSettingsOpen());
    ASSERT_TRUE(showTab(settings, QStringLiteral("data")));

    ASSERT_TRUE(
        waitUntil([&] { return pressAccessibleButton(program->pid(), QStringLiteral("Import Library…")); }, 30s));
    const QString dialog = waitForWindow(desktop, QStringLiteral("^Import Snippet Library$"));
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
    EXPECT_FALSE(screenshot(desktop, settings, QStringLiteral("settings-data-import-report")).isEmpty());
    program->stop();
}

TEST_F(SettingsDesktopTest, SettingsAndStatisticsOpenFromTheMenuOfTheMainWindow) {
    writeLibrary();
    ASSERT_NO_FATAL_FAILURE(startWithSettingsOpen());

    const QStringList tags{"general", "updates", "data", "account", "scripting"};
    for (const QString& tag : tags) {
        ASSERT_TRUE(showTab(settings, tag)) << tag.toStdString();
        EXPECT_FALSE(screenshot(desktop, settings, QStringLiteral("settings-") + tag).isEmpty()) << tag.toStdString();
        if (tag != QStringLiteral("updates"))
            continue;
        // A copy without a service says that it checks for no updates, and reports no failure.
        QStringList shown;
        EXPECT_TRUE(waitUntil(
            [&] {
                shown = shownNames(program->pid());
                return shown.contains(QStringLiteral(
                    "This copy of Quillmark checks for no updates: it is not connected to a Quillmark service."));
            },
            30s))
            << shown.join(QLatin1Char('|')).toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("The updater couldn't start. Restart Quillmark and try again.")));
        EXPECT_FALSE(shown.contains(QStringLiteral("Required-update check unavailable")));
    }

    const QString statistics = openFromMenu(mainWindow, 3, QStringLiteral("^Statistics$"));
    ASSERT_FALSE(statistics.isEmpty()) << program->output().toStdString();
    QStringList names;
    const bool figures = waitUntil(
        [&] {
            names = accessibleNames(program->pid());
            return names.contains(QStringLiteral("720")) && names.contains(QStringLiteral("1h 0m"));
        },
        30s);
    EXPECT_TRUE(figures) << names.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("Signature")));
    EXPECT_FALSE(screenshot(desktop, statistics, QStringLiteral("statistics")).isEmpty());
    program->stop();
}

} // namespace
} // namespace quillmark::test

#endif
