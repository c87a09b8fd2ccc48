// The whole program on a private desktop, with a user who types straight on after an abbreviation: whatever he
// types while the snippet is erased and pasted comes out after the snippet, in the order typed. One test per
// application (a Qt line edit, a GTK entry, xterm, a Chromium text area, mousepad and LibreOffice Writer; an
// application that is not installed is skipped), each over a fast typist's pace and key rollover, with a word
// after the abbreviation and with a second abbreviation right after it.
//
// QUILLMARK_TYPING_RUNS sets the runs per cell (by hand: 20; AbiWord is run only then); the suite's own run does
// a few.

#include "DesktopSession.h"
#include "ProgramHome.h"
#include "WriterProfile.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

#ifdef QUILLMARK_APP_PROGRAM

namespace quillmark::test {
namespace {

const QString snippetText = QStringLiteral("Hello! Thanks for reaching out.");

// Milliseconds between keys: a fast typist's burst, and key rollover.
constexpr int speeds[] = {41, 16};
// Runs per cell in the suite's own run.
constexpr int defaultRuns = 2;

enum class App { qt, gtk, xterm, chromium, mousepad, writer, abiword };

struct Typing {
    const char* name;
    QString typed;
    QString expected;
    int expansions;
};

class TypingThroughDesktopTest : public ::testing::Test {
protected:
    // The whole table over the field of `app`; skipped when `executable` is not installed.
    void runTable(App app, const QString& executable) {
        if (QStandardPaths::findExecutable(executable).isEmpty())
            GTEST_SKIP() << executable.toStdString() << " is not installed";
        app_ = app;
        qunsetenv("NO_AT_BRIDGE");
        ASSERT_TRUE(desktop.start()) << desktop.errorString().toStdString();
        ASSERT_TRUE(home.prepare()) << "the private home cannot be made";
        // A window manager tells the program at once which window is in front; without one it polls, and the
        // first keys typed into a window just focused could go unmatched.
        ASSERT_TRUE(desktop.startOpenbox()) << desktop.errorString().toStdString();
        program = home.startProgram(
            desktop,
            {QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("QT_LOGGING_RULES=app.quillmark.*.info=true\n"
                                                                   "app.quillmark.ExpansionCoordinator.debug=true\n"
                                                                   "app.quillmark.app.debug=true")},
            {});
        ASSERT_NE(program, nullptr);
        ASSERT_TRUE(waitUntil([&] { return program->output().contains("Expansion readiness: ready"); }, 60s))
            << program->output().toStdString();
        warmUp();
        if (HasFatalFailure())
            return;
        openField();
        if (HasFatalFailure())
            return;

        const Typing typings[] = {
            {"then a word", QStringLiteral("hello ;hello world"), QStringLiteral("hello ") + snippetText + " world", 1},
            {"then the next abbreviation", QStringLiteral(";hello ;hello"), snippetText + ' ' + snippetText, 2},
        };
        bool ok = false;
        const int runs = qEnvironmentVariableIntValue("QUILLMARK_TYPING_RUNS", &ok);
        const int runsPerCell = ok && runs > 0 ? runs : defaultRuns;
        QStringList table;
        for (const int speed : speeds) {
            for (const Typing& typing : typings) {
                SCOPED_TRACE(std::to_string(speed) + " ms " + typing.name);
                int right = 0;
                QStringList wrong;
                for (int run = 0; run < runsPerCell; ++run) {
                    emptyField();
                    if (HasFatalFailure())
                        return;
                    const int endedBefore = runsEnded();
                    const qsizetype linesBefore = program->lines().size();
                    ASSERT_TRUE(xdotool(
                        {QStringLiteral("type"), QStringLiteral("--delay"), QString::number(speed), typing.typed}));
                    const bool ended = waitUntil([&] { return runsEnded() >= endedBefore + typing.expansions; }, 20s);
                    const QString got = fieldText(typing.expected);
                    if (ended && got == typing.expected) {
                        ++right;
                        continue;
                    }
                    // What the program logged during this run.
                    QStringList runLines;
                    for (const QByteArray& line : program->lines().mid(linesBefore))
                        runLines << QString::fromUtf8(line).remove(QStringLiteral("app.quillmark."));
                    wrong << (ended ? QString() : QStringLiteral("(no run end) ")) + got + " {" +
                                 runLines.join(QStringLiteral("; ")) + "}";
                }
                table << QStringLiteral("%1 ms, %2: %3/%4")
                             .arg(speed)
                             .arg(QString::fromLatin1(typing.name))
                             .arg(right)
                             .arg(runsPerCell);
                EXPECT_EQ(right, runsPerCell) << wrong.join(QStringLiteral(" | ")).toStdString();
            }
        }
        std::fprintf(stderr, "%s:\n  %s\n", qPrintable(executable), qPrintable(table.join(QStringLiteral("\n  "))));
    }

    int runsEnded() const { return int(program->output().count("Expansion run ended: ")); }

    bool xdotool(const QStringList& arguments, QByteArray* output = nullptr) {
        return desktop.run(QStringLiteral("xdotool"), arguments, output);
    }

    void key(const QString& keys) { ASSERT_TRUE(xdotool({QStringLiteral("key"), keys})); }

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

    QString clipboardText() {
        QByteArray out;
        if (!desktop.run(QStringLiteral("xclip"),
                         {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")}, &out, 5s))
            return {};
        out.removeIf([](char c) { return c == '\0'; }); // AbiWord ends its text with one
        return QString::fromUtf8(out);
    }

    // The first expansion of a fresh program may meet a listener still starting: a Qt field of its own is typed
    // into until it expands, before anything is counted.
    void warmUp() {
        std::unique_ptr<TargetWindow> window = desktop.startTargetWindow();
        ASSERT_TRUE(window && window->waitForReady(20s));
        const QByteArray id = QByteArray::number(window->windowId());
        const bool expanded = waitUntil(
            [&] {
                if (!focusWindow(id))
                    return false;
                key(QStringLiteral("ctrl+a"));
                key(QStringLiteral("BackSpace"));
                xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"),
                         QStringLiteral(";hello")});
                return window->waitForText(snippetText, 5s);
            },
            60s);
        ASSERT_TRUE(expanded) << program->output().toStdString();
        window->process().stop();
    }

    // Starts the application (the GTK entry starts anew for every run, in emptyField).
    void openField() {
        switch (app_) {
        case App::qt:
            qtWindow_ = desktop.startTargetWindow();
            ASSERT_TRUE(qtWindow_ && qtWindow_->waitForReady(20s));
            window_ = QByteArray::number(qtWindow_->windowId());
            break;
        case App::gtk:
            break;
        case App::xterm:
            // The shell writes each line it reads to a file: the erasing and the paste end up there.
            terminalOutput_ = scratch_.filePath(QStringLiteral("lines.txt"));
            process_ =
                desktop.spawn(QStringLiteral("xterm"),
                              {QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
                               QStringLiteral("while IFS= read -r line; do printf '%s\\n' \"$line\" >> \"$0\"; done"),
                               terminalOutput_},
                              ChildProcess::Options{true, true, {}});
            ASSERT_TRUE(process_);
            window_ = windowOf(process_);
            break;
        case App::chromium: {
            // The page shows the text area's text in its title; the text area fills the page.
            const QString page = scratch_.filePath(QStringLiteral("page.html"));
            QFile file(page);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("<!DOCTYPE html><title>T:</title><body style='margin:0'><textarea autofocus "
                       "style='width:96vw;height:90vh' oninput=\"document.title='T:'+this.value\"></textarea>");
            file.close();
            // What a sandbox-less run as root needs, a profile of its own and passwords kept in it (else a
            // keyring prompt grabs the keyboard); nothing about accessibility.
            process_ = desktop.spawn(QStringLiteral("chromium"),
                                     {QStringLiteral("--no-sandbox"), QStringLiteral("--no-first-run"),
                                      QStringLiteral("--disable-background-networking"),
                                      QStringLiteral("--password-store=basic"),
                                      QStringLiteral("--user-data-dir=") + scratch_.filePath("profile"),
                                      QStringLiteral("--window-position=100,100"),
                                      QStringLiteral("--window-size=900,600"), QUrl::fromLocalFile(page).toString()},
                                     ChildProcess::Options{true, true, {}});
            ASSERT_TRUE(process_);
            window_ = windowOf(process_, QStringLiteral("^T:"));
            ASSERT_TRUE(focusWindow(window_));
            // Into the text area, wherever the browser's own bars end.
            ASSERT_TRUE(
                xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::fromUtf8(window_),
                         QStringLiteral("450"), QStringLiteral("400"), QStringLiteral("click"), QStringLiteral("1")}));
            break;
        }
        case App::mousepad:
            process_ = desktop.spawn(
                QStringLiteral("mousepad"),
                {QStringLiteral("--disable-server"), scratch_.filePath(QStringLiteral("notes.txt"))},
                ChildProcess::Options{
                    true, true, {QStringLiteral("XDG_CONFIG_HOME=") + scratch_.filePath(QStringLiteral("config"))}});
            ASSERT_TRUE(process_);
            window_ = windowOf(process_);
            break;
        case App::writer: {
            const QStringList arguments = writerArguments(scratch_.filePath(QStringLiteral("office")));
            ASSERT_FALSE(arguments.isEmpty());
            process_ = desktop.spawn(QStringLiteral("soffice"), arguments, ChildProcess::Options{true, true, {}});
            ASSERT_TRUE(process_);
            window_ = windowOf(process_, QStringLiteral("LibreOffice Writer$"));
            break;
        }
        case App::abiword:
            process_ = desktop.spawn(QStringLiteral("abiword"), {}, ChildProcess::Options{true, true, {}});
            ASSERT_TRUE(process_);
            window_ = windowOf(process_);
            break;
        }
        ASSERT_TRUE(app_ == App::gtk || !window_.isEmpty());
    }

    // The field empty and focused.
    void emptyField() {
        if (app_ == App::gtk) {
            process_ =
                desktop.spawn(QStringLiteral("zenity"), {QStringLiteral("--entry"), QStringLiteral("--title=typing")},
                              ChildProcess::Options{true, true, {}});
            ASSERT_TRUE(process_);
            window_ = windowOf(process_);
        }
        ASSERT_TRUE(focusWindow(window_));
        switch (app_) {
        case App::qt:
            key(QStringLiteral("ctrl+a"));
            key(QStringLiteral("BackSpace"));
            ASSERT_TRUE(qtWindow_->waitForText(QString(), 10s));
            break;
        case App::chromium:
            key(QStringLiteral("ctrl+a"));
            key(QStringLiteral("BackSpace"));
            ASSERT_TRUE(waitUntil([&] { return windowName(window_).startsWith("T: -"); }, 10s))
                << windowName(window_).toStdString();
            break;
        case App::mousepad:
        case App::writer:
        case App::abiword:
            // Their text is read through the clipboard: it holds a mark of ours until the field is copied.
            key(QStringLiteral("ctrl+a"));
            key(QStringLiteral("BackSpace"));
            ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("#")}));
            key(QStringLiteral("ctrl+a"));
            key(QStringLiteral("ctrl+c"));
            ASSERT_TRUE(waitUntil([&] { return clipboardText() == QStringLiteral("#"); }, 10s))
                << clipboardText().toStdString();
            key(QStringLiteral("BackSpace"));
            break;
        case App::gtk:
        case App::xterm:
            break; // a new entry, a new line
        }
    }

    // The field's text once it shows `expected`, or as it stands after a while.
    QString fieldText(const QString& expected) {
        switch (app_) {
        case App::qt:
            return qtWindow_->waitForText(expected, 5s) ? expected : qtWindow_->text();
        case App::chromium: {
            const QString title = QStringLiteral("T:") + expected + QStringLiteral(" -");
            if (waitUntil([&] { return windowName(window_).startsWith(title); }, 5s))
                return expected;
            QString got = windowName(window_).mid(2);
            got.truncate(got.lastIndexOf(QStringLiteral(" - ")));
            return got;
        }
        case App::gtk: {
            // The entry prints its text when answered with Return.
            key(QStringLiteral("Return"));
            waitUntil([&] { return !process_->isRunning(); }, 10s);
            const QList<QByteArray> lines = process_->lines();
            return lines.isEmpty() ? QString() : QString::fromUtf8(lines.last());
        }
        case App::xterm: {
            key(QStringLiteral("Return"));
            const auto lines = [&] {
                QFile file(terminalOutput_);
                return file.open(QIODevice::ReadOnly) ? file.readAll().split('\n') : QList<QByteArray>();
            };
            waitUntil([&] { return lines().size() - 1 > terminalLines_; }, 10s);
            const QList<QByteArray> all = lines();
            terminalLines_ = all.size() - 1;
            return QString::fromUtf8(all.value(all.size() - 2));
        }
        case App::mousepad:
        case App::writer:
        case App::abiword: {
            QString text;
            waitUntil(
                [&] {
                    key(QStringLiteral("ctrl+a"));
                    key(QStringLiteral("ctrl+c"));
                    text = clipboardText();
                    if (text.endsWith(QLatin1Char('\n')))
                        text.chop(1);
                    return text == expected;
                },
                5s);
            return text;
        }
        }
        return {};
    }

    ProgramHome home;
    DesktopSession desktop;
    ChildProcess* program = nullptr;

private:
    App app_ = App::qt;
    QTemporaryDir scratch_;
    std::unique_ptr<TargetWindow> qtWindow_;
    ChildProcess* process_ = nullptr;
    QByteArray window_;
    QString terminalOutput_;
    qsizetype terminalLines_ = 0;
};

TEST_F(TypingThroughDesktopTest, QtLineEdit) {
    runTable(App::qt, QStringLiteral("xdotool"));
}

TEST_F(TypingThroughDesktopTest, GtkEntry) {
    runTable(App::gtk, QStringLiteral("zenity"));
}

TEST_F(TypingThroughDesktopTest, Xterm) {
    runTable(App::xterm, QStringLiteral("xterm"));
}

TEST_F(TypingThroughDesktopTest, ChromiumTextArea) {
    runTable(App::chromium, QStringLiteral("chromium"));
}

TEST_F(TypingThroughDesktopTest, Mousepad) {
    runTable(App::mousepad, QStringLiteral("mousepad"));
}

TEST_F(TypingThroughDesktopTest, LibreOfficeWriter) {
    runTable(App::writer, QStringLiteral("soffice"));
}

// By hand only (QUILLMARK_TYPING_RUNS): AbiWord is no application of the suite's own run.
TEST_F(TypingThroughDesktopTest, AbiWord) {
    if (qEnvironmentVariableIntValue("QUILLMARK_TYPING_RUNS") <= 0)
        GTEST_SKIP() << "a hand run: set QUILLMARK_TYPING_RUNS";
    runTable(App::abiword, QStringLiteral("abiword"));
}

} // namespace
} // namespace quillmark::test

#endif
