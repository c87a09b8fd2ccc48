// The library window of the whole program on a private desktop: opened from the main window's menu after
// onboarding, the seeded snippets in three columns, narrowed through the search field, a chosen snippet in the
// editor, and pictures of both.

#include "AccessibleTree.h"
#include "DesktopSession.h"
#include "ProgramHome.h"

#include "library/DatabaseManager.h"
#include "library/SnippetStore.h"
#include "support/Clock.h"
#include "support/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <sys/wait.h>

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

    // Opens the window's menu with the mouse and takes its first entry.
    void chooseFirstMenuEntry(const QString& window) {
        QByteArray geometry;
        desktop.run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window},
                    &geometry);
        int x = 0;
        int y = 0;
        for (const QByteArray& line : geometry.split('\n')) {
            if (line.startsWith("X="))
                x = line.mid(2).toInt();
            if (line.startsWith("Y="))
                y = line.mid(2).toInt();
        }
        desktop.run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), window});
        desktop.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(x + 30),
                                                QString::number(y + 10), QStringLiteral("click"), QStringLiteral("1")});
        desktop.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100"),
                                                QStringLiteral("Down"), QStringLiteral("Return")});
    }

    QString screenshot(const QString& window, const QString& name) {
        const QString folder = QStringLiteral(QUILLMARK_BINARY_DIR "/screenshots");
        QDir().mkpath(folder);
        const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
        QFile::remove(path);
        ChildProcess::Options options;
        options.extraEnvironment = {QStringLiteral("QT_QPA_PLATFORM=xcb")};
        ChildProcess* host =
            desktop.spawn(QStringLiteral(QUILLMARK_PANEL_HOST), {QStringLiteral("screenshot"), path, window}, options);
        if (!host || !host->waitForExit(20s))
            return {};
        const std::optional<int> status = host->exitStatus();
        return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0 ? path : QString();
    }

    void click(const QString& window, QPoint at) {
        desktop.run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), window});
        desktop.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()),
                                                QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
    }

    // Opens the library window and the named snippet in its editor; false when the editor did not show.
    bool openInEditor(ChildProcess* program, const QString& window, const QString& title) {
        chooseFirstMenuEntry(window);
        std::optional<QPoint> row;
        if (!waitUntil([&] { return (row = centreOf(program->pid(), title)).has_value(); }, 60s))
            return false;
        click(window, *row);
        return waitUntil([&] { return accessibleNames(program->pid()).contains(QStringLiteral("Case sensitive")); },
                         30s);
    }

    ProgramHome home;
    DesktopSession desktop;
};

TEST_F(LibraryWindowDesktopTest, TheMenuOpensTheLibraryInThreeColumnsAndTheSearchNarrowsIt) {
    writeUser();
    ChildProcess* program = startProgram();
    ASSERT_NE(program, nullptr);
    const QString window = waitForWindow(QStringLiteral("^quillmark$"));
    ASSERT_FALSE(window.isEmpty()) << program->output().toStdString();

    // "Open quillmark" brings the library window forward; its columns list the groups and the snippets.
    chooseFirstMenuEntry(window);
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
    desktop.run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), window});
    desktop.run(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QString::number(search->x()), QString::number(search->y()),
                 QStringLiteral("click"), QStringLiteral("1")});
    desktop.run(QStringLiteral("xdotool"),
                {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("50"), QStringLiteral("ress")});
    const bool narrowed = waitUntil(
        [&] {
            names = accessibleNames(program->pid());
            return names.contains(QStringLiteral("Address")) && !names.contains(QStringLiteral("Signature")) &&
                   !names.contains(QStringLiteral("Greeting"));
        },
        30s);
    EXPECT_TRUE(narrowed) << names.join(QLatin1Char('|')).toStdString();

    const QString picture = screenshot(window, QStringLiteral("library"));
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
    const QString window = waitForWindow(QStringLiteral("^quillmark$"));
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

    const QString picture = screenshot(window, QStringLiteral("library-editor"));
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
    const QString window = waitForWindow(QStringLiteral("^quillmark$"));
    ASSERT_FALSE(window.isEmpty()) << program->output().toStdString();

    // Types the abbreviation into an emptied target field; true when the field ends as `expected`.
    const auto typeInTarget = [&](const QString& expected) {
        const QString targetWindow = QString::number(target->windowId());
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
        return target->waitForText(expected, 5s);
    };
    const QString expanded = QStringLiteral("Text of Address");
    // The listener may still be starting: type again until it answers.
    ASSERT_TRUE(waitUntil([&] { return typeInTarget(expanded); }, 90s)) << program->output().toStdString();

    ASSERT_TRUE(openInEditor(program, window, QStringLiteral("Address")));
    // The picker is at the foot of the form: the user scrolls the editor down to it.
    std::optional<QPoint> insert;
    ASSERT_TRUE(
        waitUntil([&] { return (insert = centreOf(program->pid(), QStringLiteral("Insert"))).has_value(); }, 10s));
    desktop.run(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QString::number(insert->x()), QString::number(insert->y() + 60),
                 QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("20"), QStringLiteral("5")});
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
    std::optional<QPoint> row;
    ASSERT_TRUE(waitUntil([&] { return (row = centreOf(program->pid(), targetName)).has_value(); }, 10s));
    click(window, *row);
    // Blocked: "Clear" is offered.
    std::optional<QPoint> clear;
    ASSERT_TRUE(
        waitUntil([&] { return (clear = centreOf(program->pid(), QStringLiteral("Clear"))).has_value(); }, 10s));
    screenshot(window, QStringLiteral("library-editor-blocked"));

    EXPECT_FALSE(typeInTarget(expanded));
    EXPECT_EQ(target->text(), QStringLiteral(";address"));

    click(window, *clear);
    ASSERT_TRUE(waitUntil([&] { return !centreOf(program->pid(), QStringLiteral("Clear")).has_value(); }, 10s));
    EXPECT_TRUE(waitUntil([&] { return typeInTarget(expanded); }, 30s)) << target->text().toStdString();
    program->stop();
}

} // namespace
} // namespace quillmark::test

#endif
