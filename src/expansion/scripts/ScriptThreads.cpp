#include "expansion/scripts/ScriptThreads.h"

#include <atomic>
#include <thread>

namespace quillmark::ScriptThreads {

namespace {
std::atomic<int> live{0};
}

void start(std::function<void()> work) {
    live.fetch_add(1);
    std::thread([work = std::move(work)] {
        work();
        live.fetch_sub(1);
    }).detach();
}

int running() {
    return live.load();
}

} // namespace quillmark::ScriptThreads
