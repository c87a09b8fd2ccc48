#include "DesktopSession.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quillmark::test {

namespace {

using Clock = std::chrono::steady_clock;

// The environment of this process with `extra` entries ("NAME=value") added or replacing.
std::vector<QByteArray> buildEnvironment(const QStringList& extra) {
    // "NAME=value" sets NAME (the last entry for a name wins); a bare "NAME" removes it.
    const auto nameOf = [](const QByteArray& entry) {
        const qsizetype at = entry.indexOf('=');
        return at < 0 ? entry : entry.left(at);
    };
    std::vector<QByteArray> env;
    for (char** entry = environ; entry && *entry; ++entry) {
        const QByteArray item(*entry);
        const QByteArray name = nameOf(item);
        if (std::none_of(extra.begin(), extra.end(), [&](const QString& e) { return nameOf(e.toUtf8()) == name; }))
            env.push_back(item);
    }
    for (qsizetype i = 0; i < extra.size(); ++i) {
        const QByteArray item = extra[i].toUtf8();
        const QByteArray name = nameOf(item);
        const bool laterOne = std::any_of(extra.begin() + i + 1, extra.end(),
                                          [&](const QString& e) { return nameOf(e.toUtf8()) == name; });
        if (!laterOne && item.contains('='))
            env.push_back(item);
    }
    return env;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// ChildProcess

ChildProcess::~ChildProcess() {
    stop();
}

bool ChildProcess::start(const QString& program, const QStringList& arguments, const Options& options) {
    if (pid_ > 0)
        return false;
    program_ = program;
    int pipeFds[2] = {-1, -1};
    if (options.captureStdout && ::pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;

    const QByteArray programBytes = program.toUtf8();
    std::vector<QByteArray> argStore{programBytes};
    for (const QString& a : arguments)
        argStore.push_back(a.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> envStore = buildEnvironment(options.extraEnvironment);
    std::vector<char*> envp;
    for (QByteArray& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // Resolve the program before forking: the child may only make async-signal-safe calls.
    QByteArray path = programBytes;
    if (!programBytes.contains('/')) {
        path.clear();
        for (const QByteArray& dir : qgetenv("PATH").split(':')) {
            const QByteArray candidate = (dir.isEmpty() ? QByteArray(".") : dir) + '/' + programBytes;
            if (::access(candidate.constData(), X_OK) == 0) {
                path = candidate;
                break;
            }
        }
    }
    const pid_t parent = ::getpid();
    const pid_t pid = path.isEmpty() ? -1 : ::fork();
    if (pid == 0) {
        // The child dies with the test process, even when that one crashes: no Xvfb outlives its test.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        ::setpgid(0, 0); // a terminal's Ctrl+C reaches the test, which then stops its children itself
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig : {SIGTERM, SIGINT, SIGPIPE, SIGUSR1, SIGCHLD})
            ::signal(sig, SIG_DFL);
        const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(options.captureStdout ? pipeFds[1] : devNull, STDOUT_FILENO);
        if (options.quietStderr)
            ::dup2(devNull, STDERR_FILENO);
        ::execve(path.constData(), argv.data(), envp.data());
        ::_exit(127);
    }
    if (options.captureStdout)
        ::close(pipeFds[1]);
    if (pid < 0) {
        if (options.captureStdout)
            ::close(pipeFds[0]);
        return false;
    }
    pid_ = pid;
    status_.reset();
    output_.clear();
    if (options.captureStdout) {
        stdoutFd_ = pipeFds[0];
        ::fcntl(stdoutFd_, F_SETFL, ::fcntl(stdoutFd_, F_GETFL) | O_NONBLOCK);
    }
    return true;
}

bool ChildProcess::isRunning() {
    if (pid_ <= 0 || status_)
        return false;
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        status_ = status;
        return false;
    }
    return r == 0;
}

std::optional<int> ChildProcess::exitStatus() {
    isRunning();
    return status_;
}

bool ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
    return waitUntil([this] { return !isRunning(); }, timeout);
}

void ChildProcess::drain() {
    if (stdoutFd_ < 0)
        return;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(stdoutFd_, buffer, sizeof buffer);
        if (n > 0) {
            output_.append(buffer, n);
            continue;
        }
        if (n == 0) { // end of file: the child closed its output
            ::close(stdoutFd_);
            stdoutFd_ = -1;
        }
        return;
    }
}

QByteArray ChildProcess::output() {
    drain();
    return output_;
}

QList<QByteArray> ChildProcess::lines() {
    const QByteArray all = output();
    QList<QByteArray> result = all.split('\n');
    result.removeLast(); // the part after the last newline is not a complete line yet
    return result;
}

void ChildProcess::stop(std::chrono::milliseconds grace) {
    if (pid_ > 0 && !status_) {
        if (isRunning()) {
            ::kill(pid_, SIGTERM);
            const auto deadline = Clock::now() + grace;
            while (isRunning() && Clock::now() < deadline)
                QThread::usleep(2000);
            if (isRunning()) {
                ::kill(pid_, SIGKILL);
                int status = 0;
                if (::waitpid(pid_, &status, 0) == pid_)
                    status_ = status;
            }
        }
    }
    drain();
    if (stdoutFd_ >= 0) {
        ::close(stdoutFd_);
        stdoutFd_ = -1;
    }
}

// ---------------------------------------------------------------------------------------------------------
// TargetWindow

bool TargetWindow::waitForReady(std::chrono::milliseconds timeout) {
    return waitUntil([this] { return windowId() != 0 || !process_->isRunning(); }, timeout) && windowId() != 0;
}

quint32 TargetWindow::windowId() {
    for (const QByteArray& line : process_->lines())
        if (line.startsWith("READY "))
            return line.mid(6).trimmed().toUInt(nullptr, 0);
    return 0;
}

QString TargetWindow::text() {
    const QList<QByteArray> all = process_->lines();
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        if (it->startsWith("TEXT ")) {
            // The program writes the text as a JSON string so that newlines and any character survive.
            const QJsonDocument doc = QJsonDocument::fromJson("[" + it->mid(5) + "]");
            return doc.isArray() ? doc.array().at(0).toString() : QString();
        }
    }
    return {};
}

bool TargetWindow::waitForText(const QString& expected, std::chrono::milliseconds timeout) {
    return waitUntil([&] { return text() == expected; }, timeout);
}

// ---------------------------------------------------------------------------------------------------------
// DesktopSession

DesktopSession::~DesktopSession() {
    stop();
}

QString DesktopSession::targetWindowProgram() {
    return QStringLiteral(QUILLMARK_TARGET_WINDOW);
}

bool DesktopSession::start(const Options& options) {
    if (xvfb_)
        return true;
    options_ = options;
    error_.clear();

    // Xvfb writes the display number it chose to the -displayfd descriptor once it accepts connections.
    xvfb_ = std::make_unique<ChildProcess>();
    ChildProcess::Options xo;
    xo.quietStderr = true;
    const QString screen = QStringLiteral("%1x%2x24").arg(options.width).arg(options.height);
    if (!xvfb_->start(QStringLiteral("Xvfb"),
                      QStringList{QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                  QStringLiteral("0"), screen, QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                  QStringLiteral("-noreset")} +
                          serverArguments_,
                      xo)) {
        error_ = QStringLiteral("cannot start Xvfb");
        xvfb_.reset();
        return false;
    }
    if (!waitUntil([this] { return !xvfb_->lines().isEmpty() || !xvfb_->isRunning(); }, 20s) ||
        xvfb_->lines().isEmpty()) {
        error_ = QStringLiteral("Xvfb did not report a display");
        stop();
        return false;
    }
    display_ = QStringLiteral(":") + QString::fromUtf8(xvfb_->lines().constFirst().trimmed());

    savedDisplay_ = qEnvironmentVariableIsSet("DISPLAY") ? std::optional(qgetenv("DISPLAY")) : std::nullopt;
    savedBus_ = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")
                    ? std::optional(qgetenv("DBUS_SESSION_BUS_ADDRESS"))
                    : std::nullopt;
    environmentSet_ = true;
    qputenv("DISPLAY", display_.toUtf8());
    // Children never reach for the user's own session bus.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");

    if (options.startDBus) {
        dbus_ = std::make_unique<ChildProcess>();
        ChildProcess::Options dopt;
        dopt.quietStderr = true;
        // The services the bus starts write their settings to a folder of this session's: the accessibility bus
        // stores its on/off switch, which would otherwise reach the user's own settings and the next session.
        busSettings_ = std::make_unique<QTemporaryDir>();
        if (!busSettings_->isValid()) {
            error_ = QStringLiteral("cannot make the bus's settings folder");
            stop();
            return false;
        }
        dopt.extraEnvironment = {QStringLiteral("XDG_CONFIG_HOME=") + busSettings_->path()};
        QStringList busArguments = {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                    QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")};
        if (!options.accessibilityBus) {
            // The session configuration without its service directories: nothing is started on demand.
            busConfig_ = std::make_unique<QTemporaryFile>();
            if (!busConfig_->open() ||
                busConfig_->write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                  " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                  "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                                  "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                  "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n") < 0 ||
                !busConfig_->flush()) {
                error_ = QStringLiteral("cannot write the bus configuration");
                stop();
                return false;
            }
            busArguments[0] = QStringLiteral("--config-file=") + busConfig_->fileName();
        }
        if (!dbus_->start(QStringLiteral("dbus-daemon"), busArguments, dopt)) {
            error_ = QStringLiteral("cannot start dbus-daemon");
            stop();
            return false;
        }
        if (!waitUntil([this] { return !dbus_->lines().isEmpty() || !dbus_->isRunning(); }, 10s) ||
            dbus_->lines().isEmpty()) {
            error_ = QStringLiteral("dbus-daemon did not report its address");
            stop();
            return false;
        }
        dbusAddress_ = QString::fromUtf8(dbus_->lines().constFirst().trimmed());
        qputenv("DBUS_SESSION_BUS_ADDRESS", dbusAddress_.toUtf8());
    }
    return true;
}

void DesktopSession::stop() {
    // Children first (they talk to the bus and the display), then the bus, then the server.
    for (auto it = children_.rbegin(); it != children_.rend(); ++it)
        (*it)->stop();
    children_.clear();
    if (dbus_) {
        dbus_->stop();
        dbus_.reset();
    }
    busConfig_.reset();
    busSettings_.reset();
    if (xvfb_) {
        xvfb_->stop();
        xvfb_.reset();
    }
    if (environmentSet_) {
        if (savedDisplay_)
            qputenv("DISPLAY", *savedDisplay_);
        else
            qunsetenv("DISPLAY");
        if (savedBus_)
            qputenv("DBUS_SESSION_BUS_ADDRESS", *savedBus_);
        else
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        environmentSet_ = false;
    }
    display_.clear();
    dbusAddress_.clear();
}

ChildProcess* DesktopSession::spawn(const QString& program, const QStringList& arguments,
                                    const ChildProcess::Options& options) {
    auto child = std::make_unique<ChildProcess>();
    if (!child->start(program, arguments, options))
        return nullptr;
    children_.push_back(std::move(child));
    return children_.back().get();
}

bool DesktopSession::run(const QString& program, const QStringList& arguments, QByteArray* output,
                         std::chrono::milliseconds timeout) {
    ChildProcess child;
    if (!child.start(program, arguments))
        return false;
    const bool ended = waitUntil(
        [&] {
            child.output(); // keep the pipe drained so a chatty command never blocks on a full pipe
            return !child.isRunning();
        },
        timeout);
    if (!ended)
        child.stop();
    if (output)
        *output = child.output();
    const std::optional<int> status = child.exitStatus();
    return ended && status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

std::unique_ptr<TargetWindow> DesktopSession::startTargetWindow(bool multiline, const QStringList& extraArguments,
                                                                const QStringList& extraEnvironment) {
    auto process = std::make_unique<ChildProcess>();
    ChildProcess::Options options;
    options.extraEnvironment = {QStringLiteral("QT_QPA_PLATFORM=xcb"),
                                QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"),
                                QStringLiteral("QT_ACCESSIBILITY=1")};
    options.extraEnvironment += extraEnvironment;
    QStringList arguments = extraArguments;
    if (multiline)
        arguments.prepend(QStringLiteral("--multiline"));
    if (!process->start(targetWindowProgram(), arguments, options))
        return nullptr;
    return std::make_unique<TargetWindow>(std::move(process));
}

bool DesktopSession::startOpenbox() {
    ChildProcess::Options quiet;
    quiet.quietStderr = true;
    if (!spawn(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")}, quiet)) {
        error_ = QStringLiteral("openbox is needed (scripts/packages.txt)");
        return false;
    }
    const bool up = waitUntil(
        [&] {
            QByteArray out;
            return run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")},
                       &out) &&
                   out.contains("window id");
        },
        20s);
    if (!up)
        error_ = QStringLiteral("the window manager did not start");
    return up;
}

} // namespace quillmark::test
