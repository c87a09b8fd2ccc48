#include "expansion/AppleScriptRunner.h"

#include "expansion/ScriptError.h"

namespace quillmark {

QCoro::Task<QString> AppleScriptRunner::execute(QString) {
    throw ScriptError::executionFailed(QStringLiteral("AppleScript is not available on this system"));
    co_return QString();
}

} // namespace quillmark
