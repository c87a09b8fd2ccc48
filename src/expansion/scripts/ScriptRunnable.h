#pragma once

#include <QString>

#include <QCoroTask>

namespace quillmark {

// A way of running a script snippet's source: its output text, or a thrown ScriptError. The work runs on a
// thread of its own; the awaiting coroutine must live on a thread with an event loop (the main thread).
class ScriptRunnable {
public:
    virtual ~ScriptRunnable() = default;
    virtual QCoro::Task<QString> execute(QString script) = 0;
};

} // namespace quillmark
