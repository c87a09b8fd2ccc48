#include "expansion/insertion/InsertionSleeper.h"

#include <QTimer>

#include <thread>
#include <vector>

namespace quillmark {

struct EventLoopSleeper::Awaiter {
    EventLoopSleeper* sleeper;
    std::chrono::milliseconds duration;
    std::list<Waiter>::iterator waiter;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        waiter = sleeper->waiters_.insert(sleeper->waiters_.end(), Waiter{new QTimer(sleeper), handle, false});
        waiter->timer->setSingleShot(true);
        waiter->timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(waiter->timer, &QTimer::timeout, sleeper,
                         [s = sleeper, it = waiter] { s->finish(it, false); });
        waiter->timer->start(duration);
    }
    bool await_resume() {
        const bool completed = !waiter->cancelled;
        sleeper->waiters_.erase(waiter);
        return completed;
    }
};

EventLoopSleeper::EventLoopSleeper(QObject* parent) : QObject(parent) {}

EventLoopSleeper::~EventLoopSleeper() {
    cancelAll();
}

void EventLoopSleeper::pause(std::chrono::microseconds duration) {
    // The kernel wakes a sleeper late by tens of microseconds, more on a busy machine: sleep short of the end
    // and wait out the rest awake, so a run of pauses lasts what it says.
    constexpr std::chrono::microseconds awake{200};
    const auto end = std::chrono::steady_clock::now() + duration;
    if (duration > awake)
        std::this_thread::sleep_for(duration - awake);
    while (std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
}

QCoro::Task<bool> EventLoopSleeper::sleep(std::chrono::milliseconds duration) {
    co_return co_await Awaiter{this, duration, {}};
}

void EventLoopSleeper::finish(std::list<Waiter>::iterator waiter, bool cancelled) {
    waiter->cancelled = cancelled;
    waiter->timer->stop();
    waiter->timer->deleteLater();
    // Resuming may erase the waiter: nothing touches it afterwards.
    waiter->handle.resume();
}

void EventLoopSleeper::cancelAll() {
    // Only the waits in progress now: a resumed task may start another, which this call leaves alone. Each
    // resumed task erases its own entry, which leaves the other iterators valid.
    std::vector<std::list<Waiter>::iterator> current;
    for (auto it = waiters_.begin(); it != waiters_.end(); ++it)
        current.push_back(it);
    for (auto it : current)
        finish(it, true);
}

} // namespace quillmark
