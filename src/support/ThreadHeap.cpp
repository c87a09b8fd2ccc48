#include "support/ThreadHeap.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>

namespace quillmark {

namespace {
// About as many as the threads of a first reload.
constexpr int firstThreads = 16;
} // namespace

void makeRoomInThreadHeap(std::size_t bytes) {
#if defined(__GLIBC__)
    // A thread started later takes over the heap of one that has ended, room and all: only the first ones need it,
    // and growing a heap that has its room already gives back pages it holds, which then fault in again.
    static std::atomic<int> calls{0};
    if (calls.fetch_add(1, std::memory_order_relaxed) >= firstThreads)
        return;
    // Below glibc's own threshold for serving a request from a mapping of its own, so the blocks come from the heap.
    constexpr std::size_t block = 120 * 1024;
    std::array<void*, 64> blocks{};
    const std::size_t count = std::min(blocks.size(), bytes / block);
    for (std::size_t i = 0; i < count; ++i)
        blocks[i] = std::malloc(block);
    // In the order taken, so that they join one free block that reaches the top only with the last: the heap then
    // gives back their pages once, not block by block.
    for (std::size_t i = 0; i < count; ++i)
        std::free(blocks[i]);
#else
    (void)bytes;
#endif
}

} // namespace quillmark
