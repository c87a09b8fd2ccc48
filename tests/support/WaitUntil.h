#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace quillmark::test {

using namespace std::chrono_literals;

// Polls `condition` until it holds or `timeout` has passed, delivering queued Qt events meanwhile (queued
// calls, timers and deferred deletions of the code under test). Returns the condition's last value. The one
// way a test waits for something another thread or the event loop does: never a fixed sleep.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 5s);

// Lets queued calls run (a few turns of the loop, without waiting for anything else).
void drainEvents();

// Counts the emissions of a signal from now on.
template <typename Sender, typename Signal> std::shared_ptr<int> countEmissions(Sender* sender, Signal signal) {
    auto count = std::make_shared<int>(0);
    QObject::connect(sender, signal, sender, [count] { ++*count; });
    return count;
}

} // namespace quillmark::test
