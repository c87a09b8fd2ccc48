#pragma once

// Fakes for the insertion's own seams (the platform fakes live in tests/support).

#include "expansion/insertion/AttemptValidator.h"
#include "expansion/insertion/InsertionSleeper.h"

#include <QStringList>

#include <chrono>
#include <coroutine>
#include <deque>
#include <functional>

namespace quillmark {

// Answers from `answer` (true when unset) and logs every check.
class ScriptedAttemptValidator final : public AttemptValidator {
public:
    bool revalidateAttempt(const ExpansionInputState::Attempt&, const Snippet&) override {
        ++calls;
        const bool ok = answer ? answer(calls) : true;
        if (log)
            log->append(ok ? QStringLiteral("attempt ok") : QStringLiteral("attempt refused"));
        return ok;
    }

    // Called with the number of the check (1 for the first).
    std::function<bool(int call)> answer;
    int calls = 0;
    QStringList* log = nullptr;
};

// Time that passes only on the log. Waits end at once, or, when `holdSleeps` is set, only when the test
// releases them (in order), so a test can see who waits behind a sleeping transaction.
class FakeInsertionSleeper final : public InsertionSleeper {
public:
    void pause(std::chrono::microseconds duration) override {
        time += duration;
        if (!log)
            return;
        // A pause taken in parts with nothing logged between them is one pause.
        static const QString pause = QStringLiteral("pause ");
        double total = double(duration.count()) / 1000.0;
        if (!log->isEmpty() && log->last().startsWith(pause) && lastPause_ == log->size())
            total += log->takeLast().mid(pause.size()).toDouble();
        log->append(pause + QString::number(total));
        lastPause_ = log->size();
    }

    std::chrono::steady_clock::time_point now() const override { return time; }

    QCoro::Task<bool> sleep(std::chrono::milliseconds duration) override {
        if (log)
            log->append(QStringLiteral("sleep %1").arg(duration.count()));
        time += duration;
        if (onSleep)
            onSleep();
        if (!holdSleeps)
            co_return true;
        co_return co_await Held{this};
    }

    std::size_t heldCount() const { return held_.size(); }

    // Ends the oldest held wait, as elapsed or as cancelled.
    void releaseNext(bool cancelled = false) {
        auto next = held_.front();
        held_.pop_front();
        *next.cancelled = cancelled;
        next.handle.resume();
    }

    bool holdSleeps = false;
    QStringList* log = nullptr;
    // Runs after each sleep has moved the time on (what other programs did meanwhile).
    std::function<void()> onSleep;
    // Moves only with the pauses, or when a test moves it (work that took time).
    std::chrono::steady_clock::time_point time;

private:
    struct Entry {
        std::coroutine_handle<> handle;
        bool* cancelled;
    };
    struct Held {
        FakeInsertionSleeper* sleeper;
        bool cancelled = false;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { sleeper->held_.push_back({h, &cancelled}); }
        bool await_resume() const noexcept { return !cancelled; }
    };

    std::deque<Entry> held_;
    qsizetype lastPause_ = -1;
};

} // namespace quillmark
