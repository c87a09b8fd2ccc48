#pragma once

// The harness for tests that need a real X server.
//
// A DesktopSession starts a private Xvfb on a free display (Xvfb picks it itself through -displayfd) and a
// private D-Bus session bus, and points DISPLAY and DBUS_SESSION_BUS_ADDRESS of this process (and so of every
// child started afterwards) at them. Everything it starts is stopped by pid when the session ends; nothing
// is ever killed by name.
//
// Typical use in a test:
//
//     DesktopSession desktop;
//     ASSERT_TRUE(desktop.start()) << desktop.errorString();
//     auto target = desktop.startTargetWindow();          // the qm_target_window program
//     ASSERT_TRUE(target && target->waitForReady());
//     ASSERT_TRUE(desktop.run("xdotool", {"type", "hello"}));
//     EXPECT_TRUE(waitUntil([&] { return target->text() == "hello"; }, 5s));
//
// The test executable's QApplication is offscreen and knows nothing of this display: X11 code under test
// must be given `displayName()` and open its own connections.
//
// Never sleep for a fixed time in a desktop test: wait for the condition with waitUntil and a deadline.

#include "support/WaitUntil.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>

namespace quillmark::test {

using namespace std::chrono_literals;

// One child process, stopped by its pid (and killed by the kernel if the test process dies first, so a
// crashed test leaves no X server behind). Its standard output is captured
// (read it with output() / lines()); its standard error goes to the test's own, or nowhere when quiet.
class ChildProcess {
public:
    struct Options {
        bool captureStdout = true;
        bool quietStderr = false;
        // "NAME=value" entries added to (or replacing in) this process's; a bare "NAME" leaves NAME out.
        QStringList extraEnvironment;
    };

    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `program` (looked up in PATH) with `arguments`. False when it could not be spawned.
    bool start(const QString& program, const QStringList& arguments, const Options& options);
    bool start(const QString& program, const QStringList& arguments) { return start(program, arguments, Options{}); }

    pid_t pid() const { return pid_; }
    QString program() const { return program_; }

    // True while the process has not exited (reaps it when it has).
    bool isRunning();
    // The exit status once the process ended (the raw waitpid status), none while it runs.
    std::optional<int> exitStatus();
    // Waits up to `timeout` for the process to end by itself; true when it did.
    bool waitForExit(std::chrono::milliseconds timeout);

    // Everything the process has written to its standard output so far.
    QByteArray output();
    // The complete lines of output() (without their newline).
    QList<QByteArray> lines();

    // SIGTERM, then SIGKILL after `grace`; reaps the process. Idempotent.
    void stop(std::chrono::milliseconds grace = 2s);

private:
    void drain();

    pid_t pid_ = 0;
    int stdoutFd_ = -1;
    QString program_;
    QByteArray output_;
    std::optional<int> status_;
};

// The target window program (tests/desktop/TargetWindow.cpp): one text field that has the keyboard focus and
// reports its text on standard output after every change, so end-to-end checks compare exact text.
class TargetWindow {
public:
    explicit TargetWindow(std::unique_ptr<ChildProcess> process) : process_(std::move(process)) {}

    ChildProcess& process() { return *process_; }
    pid_t pid() const { return process_->pid(); }

    // Waits until the window is mapped and its text field has the keyboard focus.
    bool waitForReady(std::chrono::milliseconds timeout = 10s);
    // The X window id the program reported (0 before it is ready).
    quint32 windowId();
    // The field's text as last reported.
    QString text();
    // Waits until the field holds exactly `expected`.
    bool waitForText(const QString& expected, std::chrono::milliseconds timeout = 5s);

private:
    std::unique_ptr<ChildProcess> process_;
};

class DesktopSession {
public:
    struct Options {
        int width = 1280;
        int height = 1024;
        bool startDBus = true;
        // False: the session bus starts no service on demand, so the accessibility bus cannot be reached (its
        // launcher is one such service), as on a desktop that has none.
        bool accessibilityBus = true;
    };

    DesktopSession() = default;
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // Starts Xvfb (and the bus) and sets DISPLAY / DBUS_SESSION_BUS_ADDRESS. False on failure, with
    // errorString() telling why. Nothing is left running after a failed start.
    bool start(const Options& options);
    bool start() { return start(Options{}); }
    // More arguments for Xvfb, given before start(): {"-extension", "RECORD"} runs a server without RECORD.
    void setServerArguments(const QStringList& arguments) { serverArguments_ = arguments; }
    // Stops every child started through this session, the bus and Xvfb; restores the environment.
    void stop();

    QString errorString() const { return error_; }
    // ":N" for the private display.
    QString displayName() const { return display_; }
    QByteArray displayNameUtf8() const { return display_.toUtf8(); }
    // The private session bus address ("unix:path=...,guid=..."), empty when no bus was started.
    QString dbusAddress() const { return dbusAddress_; }
    // Process ids of the private X server and bus (0 when not running).
    pid_t serverPid() const { return xvfb_ ? xvfb_->pid() : 0; }
    pid_t busPid() const { return dbus_ ? dbus_->pid() : 0; }

    // Starts a child inside this desktop; the session stops it (by pid) when it ends. Null on failure.
    ChildProcess* spawn(const QString& program, const QStringList& arguments,
                        const ChildProcess::Options& options = {});
    // Runs a short command to completion (xdotool, setxkbmap...). True when it exited with status 0 within
    // `timeout`; its output goes to *output when given.
    bool run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr,
             std::chrono::milliseconds timeout = 10s);

    // Starts openbox in this desktop and waits until it has claimed the screen (up to 20 s). False, with
    // errorString() telling why, when it is missing or never comes up.
    bool startOpenbox();

    // Starts qm_target_window (a QLineEdit, or a QTextEdit when `multiline`), accessibility switched on.
    // `extraEnvironment` holds "NAME=value" entries for the program's environment.
    std::unique_ptr<TargetWindow> startTargetWindow(bool multiline = false, const QStringList& extraArguments = {},
                                                    const QStringList& extraEnvironment = {});

    // Absolute path of the qm_target_window executable.
    static QString targetWindowProgram();

private:
    Options options_;
    QStringList serverArguments_;
    QString error_;
    QString display_;
    QString dbusAddress_;
    std::unique_ptr<ChildProcess> xvfb_;
    std::unique_ptr<ChildProcess> dbus_;
    // The bus configuration of a session without services, while its bus runs.
    std::unique_ptr<QTemporaryFile> busConfig_;
    // The settings folder of the services the bus starts (the accessibility bus keeps its on/off switch there).
    std::unique_ptr<QTemporaryDir> busSettings_;
    std::vector<std::unique_ptr<ChildProcess>> children_;
    std::optional<QByteArray> savedDisplay_;
    std::optional<QByteArray> savedBus_;
    bool environmentSet_ = false;
};

} // namespace quillmark::test
