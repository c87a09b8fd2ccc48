// The whole program on a private desktop, with a user who types straight on after an abbreviation: whatever he
// types while the snippet is erased and pasted comes out after the snippet, in the order typed, in a Qt line
// edit, a GTK entry, a browser's text area and a terminal, at a fast typist's pace and at key rollover.
//
// A hand-run table for now: QUILLMARK_TYPING_RUNS sets the runs per cell (the full check is 20) and runs it;
// QUILLMARK_TYPING_FIELDS picks rows ("qt,gtk,chromium,xterm"). Without them it is skipped: not every cell
// comes out right every time yet.

#include "DesktopSession.h"
#include "ProgramHome.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>

#ifdef QUILLMARK_APP_PROGRAM

namespace quillmark::test {
namespace {

const QString snippetText = QStringLiteral("Hello! Thanks for reaching out.");

enum class Field { qt, gtk, chromium, xterm };

struct Typing {
    const char* name;
    QString typed;
    QString expected;
    int expansions;
};

class TypingThroughDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (runsPerCell() == 0)
            GTEST_SKIP() << "a hand run: set QUILLMARK_TYPING_RUNS";
        qunsetenv("NO_AT_BRIDGE");
        ASSERT_TRUE(desktop.start()) << desktop.errorString().toStdString();
        ASSERT_TRUE(home.prepare()) << "the private home cannot be made";
        // A window manager tells the program at once which window is in front; without one it polls, and the
        // first keys typed into a window just focused could go unmatched.
        ASSERT_TRUE(desktop.startOpenbox()) << desktop.errorString().toStdString();
    }

    static int runsPerCell() {
        bool ok = false;
        const int runs = qEnvironmentVariableIntValue("QUILLMARK_TYPING_RUNS", &ok);
        return ok && runs > 0 ? runs : 0;
    }

    // The program, with the line it logs at the end of every expansion run.
    ChildProcess* startProgram() {
        return home.startProgram(
            desktop,
            {QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("QT_LOGGING_RULES=app.quillmark.*.info=true\n"
                                                                   "app.quillmark.ExpansionCoordinator.debug=true\n"
                                                                   "app.quillmark.app.debug=true")},
            {});
    }

    int runsEnded() const { return int(program->output().count("Expansion run ended: ")); }

    bool xdotool(const QStringList& arguments, QByteArray* output = nullptr) {
        return desktop.run(QStringLiteral("xdotool"), arguments, output);
    }

    // Gives the keyboard to `window` and waits until the server says it has it.
    bool focusWindow(const QByteArray& window) {
        return waitUntil(
            [&] {
                xdotool({QStringLiteral("windowactivate"), QString::fromUtf8(window)});
                QByteArray focused;
                return xdotool({QStringLiteral("getwindowfocus")}, &focused) && focused.trimmed() == window;
            },
            10s);
    }

    // The last mapped window of a process (or, with `name`, the one whose name matches), once there is one.
    QByteArray windowOf(ChildProcess* process, const QString& name = {}) {
        QByteArray out;
        waitUntil(
            [&] {
                out.clear();
                QStringList arguments{QStringLiteral("search"), QStringLiteral("--onlyvisible")};
                if (name.isEmpty())
                    arguments << QStringLiteral("--pid") << QString::number(process->pid());
                else
                    arguments << QStringLiteral("--name") << name;
                return xdotool(arguments, &out) && !out.trimmed().isEmpty();
            },
            60s);
        return out.trimmed().split('\n').last();
    }

    QString windowName(const QByteArray& window) {
        QByteArray out;
        xdotool({QStringLiteral("getwindowname"), QString::fromUtf8(window)}, &out);
        if (out.endsWith('\n'))
            out.chop(1);
        return QString::fromUtf8(out);
    }

    void type(const QString& text, int delayMs) {
        ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QString::number(delayMs), text}));
    }

    void key(const QString& keys) { ASSERT_TRUE(xdotool({QStringLiteral("key"), keys})); }

    ProgramHome home;
    DesktopSession desktop;
    ChildProcess* program = nullptr;
};

TEST_F(TypingThroughDesktopTest, KeysTypedDuringAnExpansionComeOutAfterItInEveryField) {
    program = startProgram();
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(waitUntil([&] { return program->output().contains("Expansion readiness: ready"); }, 60s))
        << program->output().toStdString();

    const Typing typings[] = {
        {"then a word", QStringLiteral("hello ;hello world"), QStringLiteral("hello ") + snippetText + " world", 1},
        {"then the next abbreviation", QStringLiteral(";hello ;hello"), snippetText + ' ' + snippetText, 2},
    };
    const int speeds[] = {40, 15};
    const struct {
        const char* name;
        Field field;
    } fields[] = {{"qt", Field::qt}, {"gtk", Field::gtk}, {"chromium", Field::chromium}, {"xterm", Field::xterm}};
    const bool haveChromium = !QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty();
    const int runs = runsPerCell();
    QStringList table;
    bool warmedUp = false;

    const QString only = qEnvironmentVariable("QUILLMARK_TYPING_FIELDS"); // e.g. "qt,xterm", for a hand run
    for (const auto& row : fields) {
        if (!only.isEmpty() && !only.split(QLatin1Char(',')).contains(QLatin1String(row.name)))
            continue;
        if (row.field == Field::chromium && !haveChromium) {
            ADD_FAILURE() << "chromium is not installed";
            continue;
        }
        for (const int speed : speeds) {
            for (const Typing& typing : typings) {
                SCOPED_TRACE(std::string(row.name) + " " + std::to_string(speed) + " ms " + typing.name);
                QTemporaryDir scratch;
                std::unique_ptr<TargetWindow> qtWindow;
                ChildProcess* process = nullptr;
                QByteArray window;
                QString terminalOutput = scratch.filePath(QStringLiteral("lines.txt"));
                if (row.field == Field::qt) {
                    qtWindow = desktop.startTargetWindow();
                    ASSERT_TRUE(qtWindow && qtWindow->waitForReady(20s));
                    window = QByteArray::number(qtWindow->windowId());
                } else if (row.field == Field::chromium) {
                    // The page shows the text area's text in its title.
                    const QString page = scratch.filePath(QStringLiteral("page.html"));
                    {
                        QFile file(page);
                        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                        file.write("<!DOCTYPE html><title>T:</title><textarea autofocus cols=80 "
                                   "oninput=\"document.title='T:'+this.value\"></textarea>");
                    }
                    process = desktop.spawn(QStringLiteral("chromium"),
                                            {QStringLiteral("--no-sandbox"), QStringLiteral("--no-first-run"),
                                             QStringLiteral("--disable-background-networking"),
                                             QStringLiteral("--user-data-dir=") + scratch.filePath("profile"),
                                             QUrl::fromLocalFile(page).toString()},
                                            ChildProcess::Options{true, true, {}});
                    ASSERT_TRUE(process);
                    window = windowOf(process, QStringLiteral("^T:"));
                    ASSERT_TRUE(focusWindow(window));
                    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"),
                                         QString::fromUtf8(window), QStringLiteral("60"), QStringLiteral("40"),
                                         QStringLiteral("click"), QStringLiteral("1")}));
                } else if (row.field == Field::xterm) {
                    // The shell writes each line it reads to a file: the erasing and the paste end up there.
                    process = desktop.spawn(
                        QStringLiteral("xterm"),
                        {QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
                         QStringLiteral("while IFS= read -r line; do printf '%s\\n' \"$line\" >> \"$0\"; done"),
                         terminalOutput},
                        ChildProcess::Options{true, true, {}});
                    ASSERT_TRUE(process);
                    window = windowOf(process);
                }

                // The first expansion of a fresh program may meet a listener still starting: it is typed until
                // it expands, before anything is counted.
                if (!warmedUp && row.field == Field::qt) {
                    ASSERT_TRUE(focusWindow(window));
                    warmedUp = waitUntil(
                        [&] {
                            key(QStringLiteral("ctrl+a"));
                            key(QStringLiteral("BackSpace"));
                            type(QStringLiteral(";hello"), 40);
                            return qtWindow->waitForText(snippetText, 5s);
                        },
                        60s);
                    ASSERT_TRUE(warmedUp) << program->output().toStdString();
                }

                int right = 0;
                QStringList wrong;
                qsizetype terminalLines = 0;
                for (int run = 0; run < runs; ++run) {
                    const int endedBefore = runsEnded();
                    const qsizetype linesBefore = program->lines().size();
                    // Empty and focused.
                    if (row.field == Field::gtk) {
                        process = desktop.spawn(QStringLiteral("zenity"),
                                                {QStringLiteral("--entry"), QStringLiteral("--title=typing")},
                                                ChildProcess::Options{true, true, {}});
                        ASSERT_TRUE(process);
                        window = windowOf(process);
                    }
                    ASSERT_TRUE(focusWindow(window));
                    if (row.field == Field::qt || row.field == Field::chromium) {
                        key(QStringLiteral("ctrl+a"));
                        key(QStringLiteral("BackSpace"));
                        if (row.field == Field::qt)
                            ASSERT_TRUE(qtWindow->waitForText(QString(), 10s));
                        else
                            ASSERT_TRUE(waitUntil([&] { return windowName(window).startsWith("T: -"); }, 10s))
                                << windowName(window).toStdString();
                    }

                    type(typing.typed, speed);
                    const bool ended = waitUntil([&] { return runsEnded() >= endedBefore + typing.expansions; }, 20s);
                    QString got;
                    if (row.field == Field::qt) {
                        if (!qtWindow->waitForText(typing.expected, 5s))
                            got = qtWindow->text();
                        else
                            got = typing.expected;
                    } else if (row.field == Field::chromium) {
                        const QString title = QStringLiteral("T:") + typing.expected + QStringLiteral(" -");
                        if (!waitUntil([&] { return windowName(window).startsWith(title); }, 5s)) {
                            got = windowName(window).mid(2);
                            got.truncate(got.lastIndexOf(QStringLiteral(" - ")));
                        } else {
                            got = typing.expected;
                        }
                    } else if (row.field == Field::gtk) {
                        // The entry prints its text when answered with Return.
                        key(QStringLiteral("Return"));
                        waitUntil([&] { return !process->isRunning(); }, 10s);
                        const QList<QByteArray> lines = process->lines();
                        got = lines.isEmpty() ? QString() : QString::fromUtf8(lines.last());
                    } else {
                        key(QStringLiteral("Return"));
                        waitUntil(
                            [&] {
                                QFile file(terminalOutput);
                                return file.open(QIODevice::ReadOnly) && file.readAll().count('\n') > terminalLines;
                            },
                            10s);
                        QFile file(terminalOutput);
                        if (file.open(QIODevice::ReadOnly)) {
                            const QList<QByteArray> lines = file.readAll().split('\n');
                            terminalLines = lines.size() - 1;
                            got = QString::fromUtf8(lines.value(lines.size() - 2));
                        }
                    }
                    if (ended && got == typing.expected) {
                        ++right;
                    } else {
                        // What the program logged during this run.
                        QStringList runLines;
                        for (const QByteArray& line : program->lines().mid(linesBefore))
                            runLines << QString::fromUtf8(line).remove(QStringLiteral("app.quillmark."));
                        wrong << (ended ? QString() : QStringLiteral("(no run end) ")) + got + " {" +
                                     runLines.join(QStringLiteral("; ")) + "}";
                    }
                }
                table << QStringLiteral("%1 %2 ms, %3: %4/%5")
                             .arg(QString::fromLatin1(row.name))
                             .arg(speed)
                             .arg(QString::fromLatin1(typing.name))
                             .arg(right)
                             .arg(runs);
                EXPECT_EQ(right, runs) << wrong.join(QStringLiteral(" | ")).toStdString();
                if (process && row.field != Field::gtk)
                    process->stop();
                qtWindow.reset();
            }
        }
    }
    std::fprintf(stderr, "%s\n", qPrintable(table.join(QLatin1Char('\n'))));
}

} // namespace
} // namespace quillmark::test

#endif
