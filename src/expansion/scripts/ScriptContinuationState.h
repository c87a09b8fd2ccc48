#pragma once

#include "expansion/scripts/ScriptError.h"

#include <QFuture>
#include <QPromise>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <variant>

namespace quillmark {

// One script run's single outcome. The work, the time-out and a revocation race to end the run; the first
// to call resume wins and every later outcome is dropped. Safe to use from any thread.
class ScriptContinuationState {
public:
    using Outcome = std::variant<QString, ScriptError>;

    ScriptContinuationState();
    ~ScriptContinuationState();
    ScriptContinuationState(const ScriptContinuationState&) = delete;
    ScriptContinuationState& operator=(const ScriptContinuationState&) = delete;

    // Finishes once, with the first outcome.
    QFuture<Outcome> future();

    // True when this call ended the run.
    bool resume(Outcome outcome);
    bool didResume() const;

    // Waits until the run has ended or the deadline passed; true when it has ended.
    bool waitUntil(std::chrono::steady_clock::time_point deadline) const;

private:
    mutable std::mutex lock_;
    mutable std::condition_variable ended_;
    bool didResume_ = false;
    QPromise<Outcome> continuation_;
};

// Awaits the run's outcome: its text, or its error thrown.
QCoro::Task<QString> awaitScriptOutcome(QFuture<ScriptContinuationState::Outcome> future);

} // namespace quillmark
