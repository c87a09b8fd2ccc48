#include "support/Scheduler.h"

#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <cmath>

namespace quillmark {

namespace {

class TimerHandle final : public Scheduler::Handle {
public:
    explicit TimerHandle(QTimer* timer) : timer_(timer) {}
    ~TimerHandle() override { cancel(); }
    void cancel() override {
        if (timer_)
            timer_->deleteLater();
        timer_.clear();
    }

private:
    QPointer<QTimer> timer_;
};

int milliseconds(double seconds) {
    return int(std::lround(seconds * 1000.0));
}

} // namespace

QtScheduler::QtScheduler(QObject* context) : context_(context) {}

void QtScheduler::nextTurn(std::function<void()> work) {
    QMetaObject::invokeMethod(context_, std::move(work), Qt::QueuedConnection);
}

void QtScheduler::after(double seconds, std::function<void()> work) {
    QTimer::singleShot(milliseconds(seconds), Qt::PreciseTimer, context_, std::move(work));
}

std::unique_ptr<Scheduler::Handle> QtScheduler::repeating(double seconds, std::function<void()> work) {
    auto* timer = new QTimer(context_);
    timer->setInterval(milliseconds(seconds));
    QObject::connect(timer, &QTimer::timeout, context_, std::move(work));
    timer->start();
    return std::make_unique<TimerHandle>(timer);
}

} // namespace quillmark
