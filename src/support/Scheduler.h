#pragma once

#include <functional>
#include <memory>

class QObject;

namespace quillmark {

// When the shell's deferred work runs: on the next turn of the main event loop, after a delay, or
// repeatedly. Everything runs on the main thread. Tests use a manual scheduler and move its time by hand.
class Scheduler {
public:
    // Cancels its work when cancelled or destroyed.
    class Handle {
    public:
        virtual ~Handle() = default;
        virtual void cancel() = 0;
    };

    virtual ~Scheduler() = default;

    virtual void nextTurn(std::function<void()> work) = 0;
    virtual void after(double seconds, std::function<void()> work) = 0;
    virtual std::unique_ptr<Handle> repeating(double seconds, std::function<void()> work) = 0;
};

// Over Qt timers on the main thread. `context` bounds the life of every piece of work scheduled.
class QtScheduler final : public Scheduler {
public:
    explicit QtScheduler(QObject* context);

    void nextTurn(std::function<void()> work) override;
    void after(double seconds, std::function<void()> work) override;
    std::unique_ptr<Handle> repeating(double seconds, std::function<void()> work) override;

private:
    QObject* context_;
};

} // namespace quillmark
