#include "CursorMonitor.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <chrono>
#include <cmath>

namespace quillmark {

struct CursorMonitor::Callbacks {
    std::mutex mutex;
    PositionHandler onPositionChanged;
    ErrorHandler onError;
    Handler onMonitoringStarted;
    Handler onMonitoringStopped;

    template <class Member> auto read(Member member) {
        std::lock_guard lock(mutex);
        return this->*member;
    }
    template <class Member, class Value> void write(Member member, Value value) {
        std::lock_guard lock(mutex);
        this->*member = std::move(value);
    }
};

CursorMonitor::CursorMonitor(std::shared_ptr<CursorBounds> cursorBounds)
    : cursorBounds_(std::move(cursorBounds)), callbacks_(std::make_shared<Callbacks>()) {}

CursorMonitor::CursorMonitor(std::shared_ptr<CursorBounds> cursorBounds, double pollingInterval, double changeThreshold)
    : CursorMonitor(std::move(cursorBounds)) {
    pollingInterval_ = pollingInterval;
    changeThreshold_ = changeThreshold;
}

CursorMonitor::~CursorMonitor() {
    stop();
}

std::unique_ptr<CursorMonitor> CursorMonitor::highFrequency(std::shared_ptr<CursorBounds> cursorBounds) {
    return std::make_unique<CursorMonitor>(std::move(cursorBounds), 0.05, 1.0);
}

std::unique_ptr<CursorMonitor> CursorMonitor::standard(std::shared_ptr<CursorBounds> cursorBounds) {
    return std::make_unique<CursorMonitor>(std::move(cursorBounds), 0.1, 2.0);
}

std::unique_ptr<CursorMonitor> CursorMonitor::lowFrequency(std::shared_ptr<CursorBounds> cursorBounds) {
    return std::make_unique<CursorMonitor>(std::move(cursorBounds), 0.25, 5.0);
}

double CursorMonitor::pollingInterval() const {
    std::lock_guard lock(mutex_);
    return pollingInterval_;
}
void CursorMonitor::setPollingInterval(double seconds) {
    std::lock_guard lock(mutex_);
    pollingInterval_ = seconds;
}
double CursorMonitor::changeThreshold() const {
    std::lock_guard lock(mutex_);
    return changeThreshold_;
}
void CursorMonitor::setChangeThreshold(double points) {
    std::lock_guard lock(mutex_);
    changeThreshold_ = points;
}
ScreenCorrectionMode CursorMonitor::correctionMode() const {
    std::lock_guard lock(mutex_);
    return correctionMode_;
}
void CursorMonitor::setCorrectionMode(ScreenCorrectionMode mode) {
    std::lock_guard lock(mutex_);
    correctionMode_ = mode;
}
BoundsCorner CursorMonitor::corner() const {
    std::lock_guard lock(mutex_);
    return corner_;
}
void CursorMonitor::setCorner(BoundsCorner corner) {
    std::lock_guard lock(mutex_);
    corner_ = corner;
}

CursorMonitor::PositionHandler CursorMonitor::onPositionChanged() const {
    return callbacks_->read(&Callbacks::onPositionChanged);
}
void CursorMonitor::setOnPositionChanged(PositionHandler handler) {
    callbacks_->write(&Callbacks::onPositionChanged, std::move(handler));
}
CursorMonitor::ErrorHandler CursorMonitor::onError() const {
    return callbacks_->read(&Callbacks::onError);
}
void CursorMonitor::setOnError(ErrorHandler handler) {
    callbacks_->write(&Callbacks::onError, std::move(handler));
}
CursorMonitor::Handler CursorMonitor::onMonitoringStarted() const {
    return callbacks_->read(&Callbacks::onMonitoringStarted);
}
void CursorMonitor::setOnMonitoringStarted(Handler handler) {
    callbacks_->write(&Callbacks::onMonitoringStarted, std::move(handler));
}
CursorMonitor::Handler CursorMonitor::onMonitoringStopped() const {
    return callbacks_->read(&Callbacks::onMonitoringStopped);
}
void CursorMonitor::setOnMonitoringStopped(Handler handler) {
    callbacks_->write(&Callbacks::onMonitoringStopped, std::move(handler));
}

bool CursorMonitor::isMonitoring() const {
    std::lock_guard lock(mutex_);
    return isMonitoring_;
}

std::optional<CursorPosition> CursorMonitor::currentPosition() const {
    std::lock_guard lock(mutex_);
    return lastPosition_;
}

template <class Call> void CursorMonitor::postToMainThread(Call call) const {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return;
    // The queued call holds the callbacks weakly: once the monitor is gone it finds nothing and does nothing.
    // The callback itself is read when the call runs, so a change made meanwhile already counts.
    QMetaObject::invokeMethod(
        application,
        [weak = std::weak_ptr<Callbacks>(callbacks_), call = std::move(call)] {
            if (const auto callbacks = weak.lock())
                call(*callbacks);
        },
        Qt::QueuedConnection);
}

void CursorMonitor::startMonitoring() {
    std::lock_guard control(controlMutex_);
    double interval = 0;
    {
        std::lock_guard lock(mutex_);
        if (isMonitoring_)
            return;
        isMonitoring_ = true;
        interval = pollingInterval_;
    }
    run_ = std::make_shared<Run>();
    thread_ = std::thread(&CursorMonitor::poll, this, run_, interval);
    postToMainThread([](Callbacks& callbacks) {
        if (const auto handler = callbacks.read(&Callbacks::onMonitoringStarted))
            handler();
    });
}

void CursorMonitor::stopMonitoring() {
    stop();
}

void CursorMonitor::stop() {
    std::lock_guard control(controlMutex_);
    {
        std::lock_guard lock(mutex_);
        if (!isMonitoring_)
            return;
        isMonitoring_ = false;
    }
    if (run_) {
        {
            std::lock_guard lock(run_->mutex);
            run_->cancelled = true;
        }
        run_->wake.notify_all();
        run_.reset();
    }
    // A tick under way finishes first, so nothing it reports can outlive the forgetting below.
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach(); // stopped from inside a lookup; the loop ends on its own
        else
            thread_.join();
    }
    {
        std::lock_guard lock(mutex_);
        lastPosition_.reset();
    }
    postToMainThread([](Callbacks& callbacks) {
        if (const auto handler = callbacks.read(&Callbacks::onMonitoringStopped))
            handler();
    });
}

void CursorMonitor::poll(std::shared_ptr<Run> run, double interval) {
    using Clock = std::chrono::steady_clock;
    // A period that is not a positive number would spin; a millisecond is the shortest we poll at.
    if (!(interval >= 0.001))
        interval = 0.001;
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(interval));
    auto next = Clock::now();
    for (;;) {
        {
            std::lock_guard lock(run->mutex);
            if (run->cancelled)
                return;
        }
        if (const auto lookup = lookUpOnMainThread(run))
            report(*lookup);
        next += period;
        std::unique_lock lock(run->mutex);
        if (run->wake.wait_until(lock, next, [&] { return run->cancelled; }))
            return;
        // Ticks missed while a slow lookup ran are not made up for: one tick, then the rhythm starts anew.
        if (const auto now = Clock::now(); now - next > period)
            next = now;
    }
}

std::optional<CursorPosition> CursorMonitor::refreshPosition() {
    checkPosition();
    return currentPosition();
}

void CursorMonitor::checkPosition() {
    report(lookUp());
}

CursorMonitor::LookupRequest CursorMonitor::lookupRequest() const {
    std::lock_guard lock(mutex_);
    return {cursorBounds_, correctionMode_, corner_};
}

CursorMonitor::Lookup CursorMonitor::lookUp() const {
    return lookUp(lookupRequest());
}

CursorMonitor::Lookup CursorMonitor::lookUp(const LookupRequest& request) {
    try {
        return {request.bounds->getCursorPosition(request.mode, request.corner, std::nullopt), std::nullopt};
    } catch (const CursorBoundsError& error) {
        return {std::nullopt, error};
    } catch (...) {
        // Only the service's own errors are reported; anything else is dropped and the next tick tries again.
        return {};
    }
}

std::optional<CursorMonitor::Lookup> CursorMonitor::lookUpOnMainThread(const std::shared_ptr<Run>& run) const {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || QThread::currentThread() == application->thread())
        return lookUp();
    auto result = std::make_shared<std::optional<Lookup>>();
    // The queued call runs the lookup unless the run was cancelled before the main thread got to it; stop()
    // wakes this thread through the same condition, so a main thread that is itself stopping the monitor
    // never waits for a lookup it cannot run. The call holds no pointer to the monitor: another thread may
    // stop and destroy it while the lookup runs, so it carries everything the lookup needs.
    QMetaObject::invokeMethod(
        application,
        [request = lookupRequest(), run, result] {
            {
                std::lock_guard lock(run->mutex);
                if (run->cancelled)
                    return;
            }
            Lookup lookup = lookUp(request);
            {
                std::lock_guard lock(run->mutex);
                *result = std::move(lookup);
            }
            run->wake.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(run->mutex);
    run->wake.wait(lock, [&] { return run->cancelled || result->has_value(); });
    if (run->cancelled)
        return std::nullopt;
    return *result;
}

void CursorMonitor::report(const Lookup& lookup) {
    std::lock_guard check(checkMutex_);
    if (lookup.position) {
        if (!hasSignificantChange(*lookup.position))
            return;
        {
            std::lock_guard lock(mutex_);
            lastPosition_ = *lookup.position;
        }
        postToMainThread([position = *lookup.position](Callbacks& callbacks) {
            if (const auto handler = callbacks.read(&Callbacks::onPositionChanged))
                handler(position);
        });
    } else if (lookup.error) {
        postToMainThread([error = *lookup.error](Callbacks& callbacks) {
            if (const auto handler = callbacks.read(&Callbacks::onError))
                handler(error);
        });
    }
}

bool CursorMonitor::hasSignificantChange(const CursorPosition& position) const {
    std::lock_guard lock(mutex_);
    if (!lastPosition_)
        return true;
    if (position.type != lastPosition_->type)
        return true;
    const double dx = position.point.x() - lastPosition_->point.x();
    const double dy = position.point.y() - lastPosition_->point.y();
    return std::sqrt(dx * dx + dy * dy) >= changeThreshold_;
}

} // namespace quillmark
