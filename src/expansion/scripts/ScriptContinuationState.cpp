#include "expansion/scripts/ScriptContinuationState.h"

#include <QCoroFuture>

namespace quillmark {

ScriptContinuationState::ScriptContinuationState() {
    continuation_.start();
}

ScriptContinuationState::~ScriptContinuationState() {
    // A run always ends with an outcome; should its last holder vanish without one, the caller still wakes.
    std::lock_guard guard(lock_);
    if (!didResume_) {
        continuation_.addResult(Outcome{ScriptError::executionFailed(QStringLiteral("The script run was abandoned"))});
        continuation_.finish();
    }
}

QFuture<ScriptContinuationState::Outcome> ScriptContinuationState::future() {
    return continuation_.future();
}

bool ScriptContinuationState::resume(Outcome outcome) {
    {
        std::lock_guard guard(lock_);
        if (didResume_)
            return false;
        didResume_ = true;
        continuation_.addResult(std::move(outcome));
        continuation_.finish();
    }
    ended_.notify_all();
    return true;
}

bool ScriptContinuationState::didResume() const {
    std::lock_guard guard(lock_);
    return didResume_;
}

bool ScriptContinuationState::waitUntil(std::chrono::steady_clock::time_point deadline) const {
    std::unique_lock guard(lock_);
    return ended_.wait_until(guard, deadline, [this] { return didResume_; });
}

QCoro::Task<QString> awaitScriptOutcome(QFuture<ScriptContinuationState::Outcome> future) {
    const auto outcome = co_await future;
    if (const auto* error = std::get_if<ScriptError>(&outcome))
        throw *error;
    co_return std::get<QString>(outcome);
}

} // namespace quillmark
