#pragma once

#include <QString>

#include <stdexcept>

namespace quillmark {

// Why a script snippet produced no text. The description is what the failure log shows.
class ScriptError : public std::runtime_error {
public:
    enum class Kind { executionFailed, timeout, authorizationRevoked };

    static ScriptError executionFailed(const QString& message);
    static ScriptError timeout();
    static ScriptError authorizationRevoked();

    Kind kind() const { return kind_; }
    // The runner's message; empty for the cases that carry none.
    const QString& message() const { return message_; }
    // "Script error: <message>", "Script timed out" or "Script authorization changed".
    QString localizedDescription() const;

    friend bool operator==(const ScriptError& a, const ScriptError& b) {
        return a.kind_ == b.kind_ && a.message_ == b.message_;
    }

private:
    ScriptError(Kind kind, QString message);

    Kind kind_;
    QString message_;
};

} // namespace quillmark
