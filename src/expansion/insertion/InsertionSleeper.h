#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <list>

class QTimer;

namespace quillmark {

// The pauses of an insertion, injectable so that tests move time instead of waiting.
class InsertionSleeper {
public:
    virtual ~InsertionSleeper() = default;

    // Blocks the calling thread: only for the few milliseconds between Delete presses, which must stay in one
    // stretch with the paste that follows.
    virtual void pause(std::chrono::microseconds duration) = 0;

    // The clock the pauses are measured on, so that work done between two presses can count toward the pause.
    virtual std::chrono::steady_clock::time_point now() const { return std::chrono::steady_clock::now(); }

    // Suspends the calling task without blocking the event loop (which keeps answering the clipboard requests
    // of the application we paste into). Returns false when the wait was cancelled and ended early.
    virtual QCoro::Task<bool> sleep(std::chrono::milliseconds duration) = 0;
};

// Real time: a blocking sleep for pause, a precise single-shot timer for sleep. Main thread.
class EventLoopSleeper final : public QObject, public InsertionSleeper {
public:
    explicit EventLoopSleeper(QObject* parent = nullptr);
    ~EventLoopSleeper() override;

    void pause(std::chrono::microseconds duration) override;
    QCoro::Task<bool> sleep(std::chrono::milliseconds duration) override;

    // Ends every wait in progress early (they report a cancellation); used when the program stops.
    void cancelAll();

private:
    struct Waiter {
        QTimer* timer = nullptr;
        std::coroutine_handle<> handle;
        bool cancelled = false;
    };
    struct Awaiter;
    void finish(std::list<Waiter>::iterator waiter, bool cancelled);

    std::list<Waiter> waiters_;
};

} // namespace quillmark
