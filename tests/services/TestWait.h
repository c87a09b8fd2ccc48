#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>

#include <functional>
#include <memory>

namespace quillmark::test {

// Runs the event loop until `done` holds or the deadline passes; answers whether it held.
inline bool waitUntil(const std::function<bool()>& done, int deadlineMs = 10000) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() > deadlineMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Lets queued calls run (a few turns of the loop, without waiting for anything else).
inline void drainEvents() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Counts the emissions of a signal from now on.
template <typename Sender, typename Signal> std::shared_ptr<int> countEmissions(Sender* sender, Signal signal) {
    auto count = std::make_shared<int>(0);
    QObject::connect(sender, signal, sender, [count] { ++*count; });
    return count;
}

} // namespace quillmark::test
