// The library window of the whole program on a private desktop: opened from the main window's menu after
// onboarding, the seeded snippets in three columns, narrowed through the search field, a chosen snippet in the
// editor, and pictures of both.

#include "AccessibleTree.h"
#include "DesktopSession.h"
#include "ProgramHome.h"
#include "ProgramWindows.h"

#include "library/DatabaseManager.h"
#include "library/SnippetStore.h"
#include "support/Clock.h"
#include "support/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>

#if defined(QUILLMARK_APP_PROGRAM) && defined(QUILLMARK_PANEL_HOST)

namespace quillmark::test {
namespace {

class LibraryWindowDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        qunsetenv("NO_AT_BRIDGE");
        ASSERT_TRUE(desktop.start()) << desktop.errorString().toStdString();
        ASSERT_TRUE(home.prepare({QStringLiteral("config/quillmark"), QStringLiteral("data/quillmark")}))
            << "the private home cannot be made";
    }

    // The program with its accessibility bridge on, read through AT-SPI.
    ChildProcess* startProgram() {
        return home.startProgram(
            desktop, {QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1")});
    }

    // A user who finished onboarding earlier, with a small library in a group.
    void writeUser() {
        FileUserDefaults(home.filePath(QStringLiteral("config/quillmark/defaults.json")))
            .set(QStringLiteral("hasCompletedOnboarding"), true);
        auto clock = Clock::system();
        DatabaseManager::Opened opened =
            DatabaseManager::openDatabase(home.filePath(QStringLiteral("data/quillmark/quillmark.sqlite")), *clock);
        SnippetStore store(opened.queue, clock);
        SnippetGroup work;
        work.id = QUuid::createUuid();
        work.name = QStringLiteral("Work");
        store.saveGroup(work);
        const std::pair<const char*, bool> rows[] = {{"Signature", true}, {"Address", false}, {"Greeting", false}};
        for (const auto& [title, inGroup] : rows) {
            Snippet snippet;
            snippet.id = QUuid::createUuid();
            snippet.title = QString::fromLatin1(title);
            snippet.abbreviation = QStringLiteral(";") + snippet.title.toLower();
            snippet.content = QStringLiteral("Text of ") + snippet.title;
            snippet.fillInFieldsData = QByteArray("[]");
            if (inGroup)
                snippet.groupId = work.id;
            snippet.createdAt = clock->now();
            snippet.updatedAt = clock->now();
            store.createSnippet(snippet);
        }
    }

    // Opens the main window's menu with the mouse and takes its first entry, "Open Quillmark".
    bool chooseFirstMenuEntry(ChildProcess* program, const QString& window) {
        return chooseFromWindowMenu(desktop, program->pid(), window,
                                    {QStringLiteral("Down"), QStringLiteral("Return")});
    }

    // Opens the library window and the named snippet in its editor; false when the editor did not show.
    bool openInEditor(ChildProcess* program, const QString& window, const QString& title) {
        if (!chooseFirstMenuEntry(program, window))
            return false;
        std::optional<QPoint> row;
        if (!waitUntil([&] { return (row = centreOf(program->pid(), title)).has_value(); }, 60s))
            return false;
        clickInWindow(desktop, window, *row);
        return waitUntil([&] { return accessibleNames(program->pid()).contains(QStringLiteral("Case sensitive")); },
                         30s);
    }

    // Clicks into the field at `at` and types `text` there.
    void typeAt(const QString& window, QPoint at, const QString& text) {
        clickInWindow(desktop, window, at);
        desktop.run(QStringLiteral("xdotool"),
                    {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("50"), text});
    }

    // Types the abbreviation of "Address" into the emptied field of the target window; true when the field ends
    // as `expected`.
    bool typeInTarget(TargetWindow& target, const QString& expected) {
        const QString targetWindow = QString::number(target.windowId());
        waitUntil(
            [&] {
                desktop.run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), targetWindow});
                QByteArray focused;
                return desktop.run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}, &focused) &&
                       focused.trimmed() == targetWindow.toUtf8();
            },
            10s);
        desktop.run(QStringLiteral("xdotool"),
                    {QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
        desktop.run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"),
                                                QStringLiteral(";address")});
        return target.waitForText(expected, 5s);
    }

    // The blocked-apps picker of "Address", at the foot of the editor: the user opens the snippet and scrolls
    // the form down to it. False when the picker never showed.
    bool openPickerOfAddress(ChildProcess* program, const QString& window) {
        if (!openInEditor(program, window, QStringLiteral("Address")))
            return false;
        std::optional<QPoint> insert;
        if (!waitUntil([&] { return (insert = centreOf(program->pid(), QStringLiteral("Insert"))).has_value(); }, 10s))
            return false;
        desktop.run(QStringLiteral("xdotool"),
                    {QStringLiteral("mousemove"), QString::number(insert->x()), QString::number(insert->y() + 60),
                     QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("20"), QStringLiteral("5")});
        return waitUntil([&] { return centreOf(program->pid(), QStringLiteral("BLOCKED APPS")).has_value(); }, 30s);
    }

    // Finds the application's row in the picker as a user would among many installed ones: types `search` into the
    // picker's search field, then clicks the row once it shows. False when it never showed.
    bool clickPickerRow(ChildProcess* program, const QString& window, const QString& search, const QString& row) {
        std::optional<QPoint> field;
        if (!waitUntil(
                [&] { return (field = centreOf(program->pid(), QStringLiteral("Search applications"))).has_value(); },
                10s))
            return false;
        typeAt(window, *field, search);
        std::optional<QPoint> at;
        if (!waitUntil([&] { return (at = centreOf(program->pid(), row)).has_value(); }, 10s))
            return false;
        clickInWindow(desktop, window, *at);
        return true;
    }

    // With an application blocked, the abbreviation typed in the target stays as typed; after "Clear" it expands
    // again.
    void expectBlockedUntilCleared(ChildProcess* program, const QString& window, TargetWindow& target,
                                   const QString& picture) {
        std::optional<QPoint> clear;
        ASSERT_TRUE(
            waitUntil([&] { return (clear = centreOf(program->pid(), QStringLiteral("Clear"))).has_value(); }, 10s));
        screenshot(desktop, window, picture);

        EXPECT_FALSE(typeInTarget(target, expanded));
        EXPECT_EQ(target.text(), QStringLiteral(";address"));

        clickInWindow(desktop, window, *clear);
        ASSERT_TRUE(waitUntil([&] { return !centreOf(program->pid(), QStringLiteral("Clear")).has_value(); }, 10s));
        EXPECT_TRUE(waitUntil([&] { return typeInTarget(target, expanded); }, 30s)) << target.text().toStdString();
    }

    const QString expanded = QStringLiteral("Text of Address");

    ProgramHome home;
    DesktopSession desktop;
};

TEST_F(LibraryWindowDesktopTest, TheMenuOpensTheLibraryInThreeColumnsAndTheSearchNarrowsIt) {
    writeUser();
    ChildProcess* program = startProgram();
    ASSERT_NE(program, nullptr);
    const QString window = waitForWindow(desktop, QStringLiteral("^Quillmark$"));
    ASSERT_FALSE(window.isEmpty()) << program->output().toStdString();

    // "Open Quillmark" brings the library window forward; its columns list the groups and the snippets.
    ASSERT_TRUE(chooseFirstMenuEntry(program, window));
    const QStringList everything{"All Snippets", "Work", "Groups (Shared)", "Signature", "Address", "Greeting"};
    QStringList names;
    ASSERT_TRUE(waitUntil(
        [&] {
            names = accessibleNames(program->pid());
            return std::all_of(everything.begin(), everything.end(),
                               [&](const QString& name) { return names.contains(name); });
        },
        60s))
        << names.join(QLatin1Char('|')).toStdString();

    // The user types into the search field.
    std::optional<QPoint> search;
    ASSERT_TRUE(waitUntil(
        [&] { return (search = centreOf(program->pid(), QStringLiteral("Search snippets..."))).has_value(); }, 30s));
    typeAt(window, *search, QStringLiteral("ress"));
    const bool narrowed = waitUntil(
        [&] {
            names = accessibleNames(program->pid());
            return names.contains(QStringLiteral("Address")) && !names.contains(QStringLiteral("Signature")) &&
                   !names.contains(QStringLiteral("Greeting"));
        },
        30s);
    EXPECT_TRUE(narrowed) << names.join(QLatin1Char('|')).toStdString();

    const QString picture = screenshot(desktop, window, QStringLiteral("library"));
    ASSERT_FALSE(picture.isEmpty());
    const QImage image(picture);
    EXPECT_GE(image.width(), 800);
    EXPECT_GE(image.height(), 500);
    program->stop();
}

TEST_F(LibraryWindowDesktopTest, AChosenSnippetOpensInTheEditableEditor) {
    writeUser();
    ChildProcess* program = startProgram();
    ASSERT_NE(program, nullptr);
    const QString window = waitForWindow(desktop, QStringLiteral("^Quillmark$"));
    ASSERT_FALSE(window.isEmpty()) << program->output().toStdString();
    ASSERT_TRUE(openInEditor(program, window, QStringLiteral("Address")))
        << accessibleNames(program->pid()).join(QLatin1Char('|')).toStdString();

    // The editor of a local snippet offers what only an editable one has: the type picker, the insert menu,
    // the case switch and the blocked-apps picker with its search.
    const QStringList editable{"Plain Text", "Script", "Insert", "Enabled", "Case sensitive"};
    QStringList names;
    ASSERT_TRUE(waitUntil(
        [&] {
            names = accessibleNames(program->pid());
            return std::all_of(editable.begin(), editable.end(),
                               [&](const QString& name) { return names.contains(name); });
        },
        30s))
        << names.join(QLatin1Char('|')).toStdString();

    const QString picture = screenshot(desktop, window, QStringLiteral("library-editor"));
    ASSERT_FALSE(picture.isEmpty());
    EXPECT_GE(QImage(picture).width(), 800);
    program->stop();
}

TEST_F(LibraryWindowDesktopTest, AnApplicationBlockedInThePickerKeepsTheAbbreviationUntilCleared) {
    writeUser();
    auto target = desktop.startTargetWindow();
    ASSERT_TRUE(target && target->waitForReady(20s));
    ChildProcess* program = startProgram();
    ASSERT_NE(program, nullptr);
    const QString window = waitForWindow(desktop, QStringLiteral("^Quillmark$"));
    ASSERT_FALSE(window.isEmpty()) << program->output().toStdString();
    // The listener may still be starting: type again until it answers.
    ASSERT_TRUE(waitUntil([&] { return typeInTarget(*target, expanded); }, 90s)) << program->output().toStdString();

    ASSERT_TRUE(openPickerOfAddress(program, window))
        << accessibleNames(program->pid()).join(QLatin1Char('|')).toStdString();
    // The picker lists the target's application among the running ones.
    QString targetName;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const QString& name : accessibleNames(program->pid()))
                if (name.contains(QStringLiteral("target_window"), Qt::CaseInsensitive))
                    targetName = name;
            return !targetName.isEmpty();
        },
        30s))
        << accessibleNames(program->pid()).join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(clickPickerRow(program, window, QStringLiteral("target_window"), targetName))
        << accessibleNames(program->pid()).join(QLatin1Char('|')).toStdString();
    expectBlockedUntilCleared(program, window, *target, QStringLiteral("library-editor-blocked"));
    program->stop();
}

// An application started from a shell names no desktop entry; its installed row blocks it all the same, because
// the entry claims the class of its window.
TEST_F(LibraryWindowDesktopTest, AnInstalledRowBlocksItsApplicationStartedFromAShell) {
    writeUser();
    const QString entryName = QStringLiteral("Quillmark Test Target");
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("data/applications"))));
    QFile entry(home.filePath(QStringLiteral("data/applications/quillmark-test-target.desktop")));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    // The target window's class is its application name.
    entry.write("[Desktop Entry]\nType=Application\nName=Quillmark Test Target\nExec=qm_target_window\n"
                "StartupWMClass=qm_target_window\n");
    entry.close();

    // A shell with nothing of a launcher in its environment starts the window.
    ChildProcess::Options options;
    options.extraEnvironment = {QStringLiteral("QT_QPA_PLATFORM=xcb"),
                                QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"),
                                QStringLiteral("QT_ACCESSIBILITY=1"),
                                QStringLiteral("GIO_LAUNCHED_DESKTOP_FILE"),
                                QStringLiteral("GIO_LAUNCHED_DESKTOP_FILE_PID"),
                                QStringLiteral("BAMF_DESKTOP_FILE_HINT")};
    auto shell = std::make_unique<ChildProcess>();
    ASSERT_TRUE(shell->start(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("exec \"$0\""), DesktopSession::targetWindowProgram()}, options));
    TargetWindow target(std::move(shell));
    ASSERT_TRUE(target.waitForReady(20s));

    ChildProcess* program = startProgram();
    ASSERT_NE(program, nullptr);
    const QString window = waitForWindow(desktop, QStringLiteral("^Quillmark$"));
    ASSERT_FALSE(window.isEmpty()) << program->output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return typeInTarget(target, expanded); }, 90s)) << program->output().toStdString();

    ASSERT_TRUE(openPickerOfAddress(program, window))
        << accessibleNames(program->pid()).join(QLatin1Char('|')).toStdString();
    // One row stands for the entry and the running window alike, under the entry's name: the window's own class
    // is no row of its own.
    QStringList names;
    ASSERT_TRUE(waitUntil(
        [&] {
            names = accessibleNames(program->pid());
            return names.contains(entryName);
        },
        30s))
        << names.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(names.count(entryName), 1) << names.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(std::none_of(names.begin(), names.end(), [](const QString& name) {
        return name.contains(QStringLiteral("target_window"));
    })) << names.join(QLatin1Char('|')).toStdString();

    ASSERT_TRUE(clickPickerRow(program, window, QStringLiteral("Test Target"), entryName))
        << accessibleNames(program->pid()).join(QLatin1Char('|')).toStdString();
    expectBlockedUntilCleared(program, window, target, QStringLiteral("library-editor-blocked-installed"));
    program->stop();
}

// The library window worked from the keyboard once a snippet is open: Tab walks the editor's form in reading order
// (the content keeps no Tab), the Insert menu leaves the caret where it was in the content, Ctrl+, opens the
// settings and Esc closes them, and Esc closes the statistics.
TEST_F(LibraryWindowDesktopTest, TheKeyboardWalksTheEditorInsertsAtTheCaretAndEscClosesSettingsAndStatistics) {
    writeUser();
    ChildProcess* program = startProgram();
    ASSERT_NE(program, nullptr);
    const QString window = waitForWindow(desktop, QStringLiteral("^Quillmark$"));
    ASSERT_FALSE(window.isEmpty()) << program->output().toStdString();
    ASSERT_TRUE(openInEditor(program, window, QStringLiteral("Address")))
        << accessibleNames(program->pid()).join(QLatin1Char('|')).toStdString();
    const pid_t pid = program->pid();
    const auto press = [&](const QString& keys) {
        desktop.run(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
    };
    // Presses `keys` and waits for the focus to land on the object named `name`.
    const auto moveTo = [&](const QString& keys, const QString& name) {
        const std::optional<QString> before = focusedName(pid);
        press(keys);
        std::optional<QString> now;
        waitUntil(
            [&] {
                now = focusedName(pid);
                return now == name || (now && now != before);
            },
            5s);
        return now.value_or(QStringLiteral("(nothing)"));
    };

    // From the snippet list the keyboard reaches the title.
    desktop.run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), window});
    ASSERT_TRUE(waitUntil(
        [&] {
            if (focusedName(pid) == QStringLiteral("Title"))
                return true;
            moveTo(QStringLiteral("Tab"), QStringLiteral("Title"));
            return focusedName(pid) == QStringLiteral("Title");
        },
        30s))
        << "focus on " << focusedName(pid).value_or(QStringLiteral("(nothing)")).toStdString();
    const QStringList order{"Plain Text",   "Script",  "Insert",         "Content",
                            "Abbreviation", "Enabled", "Case sensitive", "Search applications"};
    QStringList reached;
    for (const QString& name : order)
        reached << moveTo(QStringLiteral("Tab"), name);
    EXPECT_EQ(reached, order);
    EXPECT_EQ(textOf(pid, QStringLiteral("Content")), QStringLiteral("Text of Address")) << "Tab typed nothing";

    // Back to the content; the caret goes to its start; the first date format is chosen from the Insert menu.
    for (const char* name : {"Case sensitive", "Enabled", "Abbreviation", "Content"})
        moveTo(QStringLiteral("shift+Tab"), QString::fromLatin1(name));
    ASSERT_EQ(focusedName(pid), QStringLiteral("Content"));
    press(QStringLiteral("ctrl+Home"));
    ASSERT_EQ(moveTo(QStringLiteral("shift+Tab"), QStringLiteral("Insert")), QStringLiteral("Insert"));
    // The menu is a window of its own (its many rows lie beyond what the accessibility walk reads).
    const auto visibleWindows = [&] {
        QByteArray out;
        desktop.run(
            QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid)},
            &out);
        return out.trimmed().isEmpty() ? 0 : int(out.trimmed().split('\n').size());
    };
    const int windowsBefore = visibleWindows();
    press(QStringLiteral("space"));
    ASSERT_TRUE(waitUntil([&] { return visibleWindows() > windowsBefore; }, 10s)) << "the Insert menu did not open";
    press(QStringLiteral("Down"));
    press(QStringLiteral("Return"));
    EXPECT_TRUE(waitUntil([&] { return visibleWindows() == windowsBefore; }, 10s)) << "the menu stays open";
    EXPECT_TRUE(waitUntil([&] { return focusedName(pid) == QStringLiteral("Content"); }, 10s))
        << "focus on " << focusedName(pid).value_or(QStringLiteral("(nothing)")).toStdString();
    press(QStringLiteral("X"));
    EXPECT_TRUE(waitUntil(
        [&] { return textOf(pid, QStringLiteral("Content")) == QStringLiteral("XText of Address%Y-%m-%d"); }, 10s))
        << textOf(pid, QStringLiteral("Content")).value_or(QStringLiteral("(none)")).toStdString();

    // Ctrl+, opens the settings; Esc closes them.
    press(QStringLiteral("ctrl+comma"));
    const QString settings = waitForWindow(desktop, QStringLiteral("^Quillmark Settings$"), 30s);
    ASSERT_FALSE(settings.isEmpty()) << program->output().toStdString();
    desktop.run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), settings});
    press(QStringLiteral("Escape"));
    EXPECT_TRUE(
        waitUntil([&] { return waitForWindow(desktop, QStringLiteral("^Quillmark Settings$"), 1s).isEmpty(); }, 10s));

    // The statistics from the window's menu; Esc closes them.
    ASSERT_TRUE(chooseFromWindowMenu(
        desktop, pid, window,
        {QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Return")}));
    const QString statistics = waitForWindow(desktop, QStringLiteral("^Statistics$"), 30s);
    ASSERT_FALSE(statistics.isEmpty()) << program->output().toStdString();
    desktop.run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), statistics});
    press(QStringLiteral("Escape"));
    EXPECT_TRUE(waitUntil([&] { return waitForWindow(desktop, QStringLiteral("^Statistics$"), 1s).isEmpty(); }, 10s));
    program->stop();
}

} // namespace
} // namespace quillmark::test

#endif
