#pragma once

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace quillmark {

// One thread for the shared cache's blocking operations, so that a long commit never freezes the windows.
// Work runs in the order it was handed over; the caller awaits it on the main thread and gets its value or its
// exception there. Destroying the worker waits for the work in progress.
class CacheWorker {
public:
    CacheWorker() {
        pool_.setMaxThreadCount(1);
        pool_.setExpiryTimeout(-1);
    }
    ~CacheWorker() { pool_.waitForDone(); }

    CacheWorker(const CacheWorker&) = delete;
    CacheWorker& operator=(const CacheWorker&) = delete;

    template <class F> auto run(F work) -> QCoro::Task<std::invoke_result_t<F>> {
        using R = std::invoke_result_t<F>;
        if constexpr (std::is_void_v<R>) {
            auto future = QtConcurrent::run(&pool_, [work = std::move(work)]() -> std::exception_ptr {
                try {
                    work();
                    return nullptr;
                } catch (...) {
                    return std::current_exception();
                }
            });
            const std::exception_ptr error = co_await future;
            if (error)
                std::rethrow_exception(error);
        } else {
            auto future = QtConcurrent::run(&pool_, [work = std::move(work)]() -> Outcome<R> {
                try {
                    return Outcome<R>{work(), nullptr};
                } catch (...) {
                    return Outcome<R>{std::nullopt, std::current_exception()};
                }
            });
            Outcome<R> outcome = co_await future;
            if (outcome.error)
                std::rethrow_exception(outcome.error);
            co_return std::move(*outcome.value);
        }
    }

private:
    template <class R> struct Outcome {
        std::optional<R> value;
        std::exception_ptr error;
    };

    QThreadPool pool_;
};

} // namespace quillmark
