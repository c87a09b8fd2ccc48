#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>

namespace quillmark::test {

// The longest time the calling thread's event loop went without serving a 5 ms timer while it ran, not counting
// the time the thread was ready to run but waited for a processor (on a loaded machine that alone is tens of
// milliseconds): what is left is time the thread spent working or blocked. The time waited for a processor comes
// from the kernel's scheduler statistics of the thread.
class EventLoopGapMeter {
public:
    EventLoopGapMeter() {
        ticker_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker_, &QTimer::timeout, [this] { tick(); });
    }
    void start() {
        since_.start();
        queuedAt_ = runQueueWaitNs();
        ticker_.start(5);
    }
    void stop() {
        tick();
        ticker_.stop();
    }
    qint64 longestMs() const { return longest_; }

private:
    void tick() {
        const qint64 queued = runQueueWaitNs();
        const qint64 gap = since_.restart() - (queued - queuedAt_) / 1000000;
        queuedAt_ = queued;
        longest_ = std::max(longest_, gap);
    }
    // Nanoseconds this thread has spent on a run queue, waiting for a processor.
    static qint64 runQueueWaitNs() {
        QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        return stat.readAll().split(' ').value(1).toLongLong();
    }

    QTimer ticker_;
    QElapsedTimer since_;
    qint64 queuedAt_ = 0;
    qint64 longest_ = 0;
};

} // namespace quillmark::test
