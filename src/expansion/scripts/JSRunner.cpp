#include "expansion/scripts/JSRunner.h"

#include "expansion/scripts/ScriptContinuationState.h"
#include "expansion/scripts/ScriptThreads.h"

#include <QJSEngine>
#include <QStringList>

#include <memory>
#include <mutex>

namespace quillmark {

namespace {

// The engine of one run while it evaluates, so the time-out can interrupt it from another thread.
struct EngineSlot {
    std::mutex lock;
    QJSEngine* engine = nullptr;
    bool interrupted = false;

    void interrupt() {
        std::lock_guard guard(lock);
        interrupted = true;
        if (engine)
            engine->setInterrupted(true);
    }
};

void evaluate(const std::shared_ptr<ScriptContinuationState>& state, const std::shared_ptr<EngineSlot>& slot,
              const QString& script) {
    QJSEngine engine;
    {
        std::lock_guard guard(slot->lock);
        if (slot->interrupted)
            return;
        slot->engine = &engine;
    }
    QStringList thrownAt;
    const QJSValue result = engine.evaluate(script, QString(), 1, &thrownAt);
    {
        std::lock_guard guard(slot->lock);
        slot->engine = nullptr;
    }
    // A thrown value leaves a stack trace; a script that does not even compile has none but yields its
    // SyntaxError object.
    const bool thrown = !thrownAt.isEmpty() || (result.isError() && result.errorType() == QJSValue::SyntaxError);
    if (thrown) {
        const QString text = result.isUndefined() ? QString() : result.toString();
        state->resume(ScriptError::executionFailed(text.isEmpty() ? QStringLiteral("Unknown JS error") : text));
        return;
    }
    const QString text = result.toString();
    state->resume(text == QLatin1String("undefined") ? QString() : text);
}

} // namespace

QCoro::Task<QString> JSRunner::execute(QString script) {
    const auto deadline =
        std::chrono::steady_clock::now() +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(timeout_));
    auto state = std::make_shared<ScriptContinuationState>();
    auto slot = std::make_shared<EngineSlot>();
    auto future = state->future();
    ScriptThreads::start([state, slot, deadline] {
        if (!state->waitUntil(deadline) && state->resume(ScriptError::timeout()))
            slot->interrupt();
    });
    ScriptThreads::start([state, slot, script] { evaluate(state, slot, script); });
    const auto outcome = awaitScriptOutcome(std::move(future));
    co_return co_await outcome;
}

} // namespace quillmark
