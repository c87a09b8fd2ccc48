#include "expansion/scripts/AppleScriptRunner.h"

#include "expansion/scripts/ScriptError.h"

namespace quillmark {

QCoro::Task<QString> AppleScriptRunner::execute(QString) {
    throw ScriptError::executionFailed(QStringLiteral("AppleScript is not available on this system"));
    co_return QString();
}

} // namespace quillmark
