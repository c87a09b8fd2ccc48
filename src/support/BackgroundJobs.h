#pragma once

#include <QFuture>
#include <QPromise>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>

namespace quillmark {

// Every piece of work that leaves the main thread goes through here: each job gets a thread of its own (a slow
// script or an open fill-in form never holds a pool thread that the rest of the program waits for), and each
// is counted until it has returned and released what it captured, so that quit can wait for them before the
// library and the objects they call into go away.
namespace BackgroundJobs {

// Starts the job on a new thread; it is counted from now until it has returned.
void start(std::function<void()> job);

// As start, with the job's result (or the exception it threw) in the future.
template <typename Job> auto run(Job job) -> QFuture<std::invoke_result_t<Job&>> {
    using Result = std::invoke_result_t<Job&>;
    auto promise = std::make_shared<QPromise<Result>>();
    promise->start();
    QFuture<Result> future = promise->future();
    start([promise, job = std::move(job)]() mutable {
        try {
            if constexpr (std::is_void_v<Result>)
                job();
            else
                promise->addResult(job());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

// Jobs started here that have not finished yet.
int running();

// Waits until no job is running, at most `bound`; true when none is. Jobs started meanwhile are waited for too.
bool waitForAll(std::chrono::milliseconds bound);

} // namespace BackgroundJobs

} // namespace quillmark
