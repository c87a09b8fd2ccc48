#pragma once

#include <chrono>
#include <functional>

namespace quillmark::test {

using namespace std::chrono_literals;

// Polls `condition` until it holds or `timeout` has passed, delivering queued Qt events meanwhile (queued
// calls, timers and deferred deletions of the code under test). Returns the condition's last value. The one
// way a test waits for something another thread or the event loop does: never a fixed sleep.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 5s);

} // namespace quillmark::test
