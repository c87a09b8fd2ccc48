#pragma once

#include "expansion/scripts/ScriptRunnable.h"

namespace quillmark {

// Runs a JavaScript snippet in a fresh engine of its own, on a thread of its own; nothing is exposed to the
// script and nothing survives the run. At the time-out the caller gets ScriptError::timeout and the evaluation
// is interrupted, so an endless loop does not keep a core busy; the engine is deleted on its own thread.
class JSRunner final : public ScriptRunnable {
public:
    explicit JSRunner(double timeout) : timeout_(timeout) {}

    double timeout() const { return timeout_; }

    // The last expression's text ("" for undefined), or executionFailed with the thrown value's text.
    QCoro::Task<QString> execute(QString script) override;

private:
    double timeout_;
};

} // namespace quillmark
