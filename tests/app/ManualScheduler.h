#pragma once

#include "support/Scheduler.h"

#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace quillmark {

// Deferred work that runs only when a test says so: runTurns() runs what was queued for the next turn
// (and what that queues in turn), advance() moves time and runs what falls due, in time order.
class ManualScheduler final : public Scheduler {
public:
    void nextTurn(std::function<void()> work) override {
        if (log)
            log->append(QStringLiteral("scheduler.nextTurn"));
        queue_.push_back(std::move(work));
    }

    void after(double seconds, std::function<void()> work) override {
        if (log)
            log->append(QStringLiteral("scheduler.after(%1)").arg(seconds));
        timed_.emplace(std::make_pair(now_ + seconds, sequence_++), Timed{std::move(work), 0, nullptr});
        delays.push_back(seconds);
    }

    std::unique_ptr<Handle> repeating(double seconds, std::function<void()> work) override {
        if (log)
            log->append(QStringLiteral("scheduler.repeating(%1)").arg(seconds));
        auto alive = std::make_shared<bool>(true);
        timed_.emplace(std::make_pair(now_ + seconds, sequence_++), Timed{std::move(work), seconds, alive});
        intervals.push_back(seconds);
        return std::make_unique<RepeatHandle>(alive);
    }

    // Runs queued turns until none is left.
    void runTurns() {
        while (!queue_.empty()) {
            auto work = std::move(queue_.front());
            queue_.erase(queue_.begin());
            work();
        }
    }

    void advance(double seconds) {
        const double end = now_ + seconds;
        runTurns();
        while (!timed_.empty() && timed_.begin()->first.first <= end + 1e-9) {
            auto node = timed_.extract(timed_.begin());
            now_ = node.key().first;
            Timed timed = std::move(node.mapped());
            if (timed.alive && !*timed.alive)
                continue;
            timed.work();
            if (timed.alive && *timed.alive && timed.interval > 0)
                timed_.emplace(std::make_pair(now_ + timed.interval, sequence_++), std::move(timed));
            runTurns();
        }
        now_ = end;
    }

    double now() const { return now_; }
    std::size_t queuedTurns() const { return queue_.size(); }

    // When set, every scheduling is appended here.
    QStringList* log = nullptr;
    std::vector<double> delays;
    std::vector<double> intervals;

private:
    struct Timed {
        std::function<void()> work;
        double interval;
        std::shared_ptr<bool> alive;
    };
    class RepeatHandle final : public Handle {
    public:
        explicit RepeatHandle(std::shared_ptr<bool> alive) : alive_(std::move(alive)) {}
        ~RepeatHandle() override { cancel(); }
        void cancel() override { *alive_ = false; }

    private:
        std::shared_ptr<bool> alive_;
    };

    std::vector<std::function<void()>> queue_;
    std::map<std::pair<double, long>, Timed> timed_;
    double now_ = 0;
    long sequence_ = 0;
};

} // namespace quillmark
