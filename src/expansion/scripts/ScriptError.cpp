#include "expansion/scripts/ScriptError.h"

namespace quillmark {

namespace {

QString describe(ScriptError::Kind kind, const QString& message) {
    switch (kind) {
    case ScriptError::Kind::executionFailed:
        return QStringLiteral("Script error: ") + message;
    case ScriptError::Kind::timeout:
        return QStringLiteral("Script timed out");
    case ScriptError::Kind::authorizationRevoked:
        return QStringLiteral("Script authorization changed");
    }
    return {};
}

} // namespace

ScriptError::ScriptError(Kind kind, QString message)
    : std::runtime_error(describe(kind, message).toStdString()), kind_(kind), message_(std::move(message)) {}

ScriptError ScriptError::executionFailed(const QString& message) {
    return ScriptError(Kind::executionFailed, message);
}
ScriptError ScriptError::timeout() {
    return ScriptError(Kind::timeout, {});
}
ScriptError ScriptError::authorizationRevoked() {
    return ScriptError(Kind::authorizationRevoked, {});
}

QString ScriptError::localizedDescription() const {
    return describe(kind_, message_);
}

} // namespace quillmark
