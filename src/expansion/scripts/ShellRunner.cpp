#include "expansion/scripts/ShellRunner.h"

#include "expansion/scripts/ScriptContinuationState.h"
#include "expansion/scripts/ScriptThreads.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <memory>
#include <thread>
#include <unistd.h>

namespace quillmark {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int pollIntervalMs = 50;

// Bytes as UTF-8 text trimmed of white space at both ends; none when they are not valid UTF-8.
std::optional<QString> trimmedUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text.trimmed();
}

// Whether any process of the group is still alive. Zombies do not count: an orphaned child is reaped by
// whoever adopted it, whenever that happens.
bool groupAlive(pid_t group) {
    if (::kill(-group, 0) != 0 && errno == ESRCH)
        return false;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        entry.toInt(&isPid);
        if (!isPid)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid pgrp ...": the command may hold spaces and parentheses, so parse after the last ')'.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields[0] != "Z" && fields[2].toLongLong() == group)
            return true;
    }
    return false;
}

// SIGTERM to the whole group; SIGKILL to whatever of it is left after the grace. The shell is reaped by
// QProcess first so that its zombie does not count as a survivor.
void endGroup(QProcess& process, pid_t group) {
    ::kill(-group, SIGTERM);
    QElapsedTimer grace;
    grace.start();
    process.waitForFinished(ShellRunner::terminationGraceMs);
    while (groupAlive(group) && grace.elapsed() < ShellRunner::terminationGraceMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (groupAlive(group))
        ::kill(-group, SIGKILL);
    if (process.state() != QProcess::NotRunning)
        process.waitForFinished(-1);
}

void run(const std::shared_ptr<ScriptContinuationState>& state, const QString& script, SteadyClock::time_point deadline,
         const std::function<bool()>& shouldContinue) {
    if (!shouldContinue()) {
        state->resume(ScriptError::authorizationRevoked());
        return;
    }
    QProcess process;
    process.setProgram(QStringLiteral("/bin/sh"));
    process.setArguments({QStringLiteral("-c"), script});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start();
    if (!process.waitForStarted(-1)) {
        state->resume(ScriptError::executionFailed(process.errorString()));
        return;
    }
    const auto group = static_cast<pid_t>(process.processId());

    // waitForFinished reads both pipes while it waits, so the script never blocks on a full pipe.
    while (process.state() != QProcess::NotRunning) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
        if (process.waitForFinished(static_cast<int>(std::clamp<qint64>(left.count(), 0, pollIntervalMs))))
            break;
        if (process.state() == QProcess::NotRunning)
            break;
        if (state->didResume()) {
            endGroup(process, group);
            return;
        }
        if (SteadyClock::now() >= deadline) {
            state->resume(ScriptError::timeout());
            endGroup(process, group);
            return;
        }
        if (!shouldContinue()) {
            state->resume(ScriptError::authorizationRevoked());
            endGroup(process, group);
            return;
        }
    }

    if (process.exitStatus() == QProcess::CrashExit) {
        state->resume(ScriptError::timeout());
        return;
    }
    if (process.exitCode() == 0) {
        state->resume(trimmedUtf8(process.readAllStandardOutput()).value_or(QString()));
        return;
    }
    const auto error = trimmedUtf8(process.readAllStandardError());
    state->resume(ScriptError::executionFailed(error.value_or(QStringLiteral("Unknown shell error"))));
}

} // namespace

QCoro::Task<QString> ShellRunner::execute(QString script, std::function<bool()> shouldContinue) {
    const auto deadline =
        SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(timeout_));
    auto state = std::make_shared<ScriptContinuationState>();
    auto future = state->future();
    ScriptThreads::start([state, script, deadline, shouldContinue = std::move(shouldContinue)] {
        run(state, script, deadline, shouldContinue);
    });
    const auto outcome = awaitScriptOutcome(std::move(future));
    co_return co_await outcome;
}

QCoro::Task<QString> ShellRunner::execute(QString script) {
    const auto running = execute(std::move(script), [] { return true; });
    co_return co_await running;
}

} // namespace quillmark
