#include "support/BackgroundJobs.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace quillmark::BackgroundJobs {

namespace {

struct Count {
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
};

// Never destroyed: a job that outlives the bound at quit still counts itself out after main has returned.
Count& count() {
    static Count* instance = new Count;
    return *instance;
}

} // namespace

void start(std::function<void()> job) {
    Count& c = count();
    {
        std::lock_guard lock(c.mutex);
        ++c.running;
    }
    std::thread([job = std::move(job)]() mutable {
        job();
        // What the job captured (the road, the store) is released before it counts as finished.
        job = nullptr;
        Count& c = count();
        std::lock_guard lock(c.mutex);
        --c.running;
        c.idle.notify_all();
    }).detach();
}

int running() {
    Count& c = count();
    std::lock_guard lock(c.mutex);
    return c.running;
}

bool waitForAll(std::chrono::milliseconds bound) {
    Count& c = count();
    std::unique_lock lock(c.mutex);
    return c.idle.wait_for(lock, bound, [&] { return c.running == 0; });
}

} // namespace quillmark::BackgroundJobs
