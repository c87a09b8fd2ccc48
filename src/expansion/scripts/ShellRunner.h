#pragma once

#include "expansion/scripts/ScriptRunnable.h"

#include <functional>

namespace quillmark {

// Runs a shell snippet with "/bin/sh -c" in a process group of its own, standard input from /dev/null, and
// output read while it runs (a script printing more than a pipe holds still ends on its own). At the time-out,
// or once shouldContinue answers false, the whole group gets SIGTERM and, after a short grace, SIGKILL: no
// child of the script outlives the run.
class ShellRunner final : public ScriptRunnable {
public:
    explicit ShellRunner(double timeout) : timeout_(timeout) {}

    double timeout() const { return timeout_; }

    // Standard output trimmed on exit status 0; executionFailed with trimmed standard error otherwise; timeout
    // when a signal ended the script. shouldContinue is asked before the start and every 0.05 s from a
    // background thread; false ends the run with authorizationRevoked.
    QCoro::Task<QString> execute(QString script, std::function<bool()> shouldContinue);
    QCoro::Task<QString> execute(QString script) override;

    // How long the group has after SIGTERM before SIGKILL.
    static constexpr int terminationGraceMs = 300;

private:
    double timeout_;
};

} // namespace quillmark
