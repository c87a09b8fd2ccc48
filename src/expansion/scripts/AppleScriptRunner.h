#pragma once

#include "expansion/scripts/ScriptRunnable.h"

namespace quillmark {

// AppleScript does not exist on this system. Failing loudly keeps the typed abbreviation and logs why,
// rather than erasing it for an empty result.
class AppleScriptRunner final : public ScriptRunnable {
public:
    explicit AppleScriptRunner(double timeout) : timeout_(timeout) {}

    double timeout() const { return timeout_; }

    // Always throws ScriptError::executionFailed("AppleScript is not available on this system").
    QCoro::Task<QString> execute(QString script) override;

private:
    double timeout_;
};

} // namespace quillmark
