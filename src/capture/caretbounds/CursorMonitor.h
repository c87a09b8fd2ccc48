#pragma once

#include "BoundsCorner.h"
#include "CursorBounds.h"
#include "CursorBoundsError.h"
#include "CursorPosition.h"
#include "ScreenCorrectionMode.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace quillmark {

// Watches the cursor position while monitoring: a thread of its own asks the CursorBounds at once and then
// every `pollingInterval` seconds, reports a position only once it has moved by `changeThreshold` points or
// more since the last report, and reports every failure. Callbacks run on the main (GUI) thread through
// queued calls; a call still queued when the monitor is gone does nothing, and each callback is looked up
// when its call runs.
//
// The accessibility and screen services behind a CursorBounds belong to the main thread, so the polling
// thread hands each lookup to the main thread and waits for its answer (or for the monitor to stop).
// refreshPosition and checkPosition look up on the calling thread, which should be the main thread. Settings,
// the last position and start/stop may be used from any thread, and the monitor may be destroyed on any
// thread, even while the main thread runs one of its lookups.
class CursorMonitor {
public:
    using PositionHandler = std::function<void(const CursorPosition&)>;
    using ErrorHandler = std::function<void(const CursorBoundsError&)>;
    using Handler = std::function<void()>;

    static constexpr double defaultPollingInterval = 0.1;
    static constexpr double defaultChangeThreshold = 2.0;

    explicit CursorMonitor(std::shared_ptr<CursorBounds> cursorBounds);
    CursorMonitor(std::shared_ptr<CursorBounds> cursorBounds, double pollingInterval, double changeThreshold);
    // Stops monitoring; callbacks still queued then call nothing. A subclass that overrides checkPosition
    // must stop monitoring in its own destructor.
    virtual ~CursorMonitor();

    CursorMonitor(const CursorMonitor&) = delete;
    CursorMonitor& operator=(const CursorMonitor&) = delete;

    // 0.05 s and 1 point.
    static std::unique_ptr<CursorMonitor> highFrequency(std::shared_ptr<CursorBounds> cursorBounds);
    // 0.1 s and 2 points.
    static std::unique_ptr<CursorMonitor> standard(std::shared_ptr<CursorBounds> cursorBounds);
    // 0.25 s and 5 points.
    static std::unique_ptr<CursorMonitor> lowFrequency(std::shared_ptr<CursorBounds> cursorBounds);

    // Seconds between lookups; read when monitoring starts.
    double pollingInterval() const;
    void setPollingInterval(double seconds);
    // Smallest movement of the point, in points, that is reported; read on every tick.
    double changeThreshold() const;
    void setChangeThreshold(double points);
    ScreenCorrectionMode correctionMode() const;
    void setCorrectionMode(ScreenCorrectionMode mode);
    BoundsCorner corner() const;
    void setCorner(BoundsCorner corner);

    PositionHandler onPositionChanged() const;
    void setOnPositionChanged(PositionHandler handler);
    ErrorHandler onError() const;
    void setOnError(ErrorHandler handler);
    Handler onMonitoringStarted() const;
    void setOnMonitoringStarted(Handler handler);
    Handler onMonitoringStopped() const;
    void setOnMonitoringStopped(Handler handler);

    bool isMonitoring() const;
    // The last position reported.
    std::optional<CursorPosition> currentPosition() const;
    const std::shared_ptr<CursorBounds>& cursorBounds() const { return cursorBounds_; }

    // Starts the polling thread; nothing while monitoring.
    virtual void startMonitoring();
    // Stops the polling thread (waiting for a lookup under way) and forgets the last position; nothing while
    // idle.
    virtual void stopMonitoring();
    // One check at once on the calling thread; then the last position reported.
    virtual std::optional<CursorPosition> refreshPosition();
    // One check on the calling thread: look the position up and report it when it changed enough, or report
    // the failure.
    virtual void checkPosition();
    // Whether `position` differs enough from the last one reported.
    virtual bool hasSignificantChange(const CursorPosition& position) const;

private:
    // What the queued main-thread calls reach through a weak reference.
    struct Callbacks;
    // One run of the polling thread, shared with it so that a later run cannot be confused with it.
    struct Run {
        std::mutex mutex;
        std::condition_variable wake;
        bool cancelled = false;
    };

    // What one lookup gave: a position, the service's error, or neither (any other failure).
    struct Lookup {
        std::optional<CursorPosition> position;
        std::optional<CursorBoundsError> error;
    };

    // Everything one lookup needs, so that it can run after the monitor is gone.
    struct LookupRequest {
        std::shared_ptr<CursorBounds> bounds;
        ScreenCorrectionMode mode;
        BoundsCorner corner;
    };

    void stop();
    void poll(std::shared_ptr<Run> run, double interval);
    LookupRequest lookupRequest() const;
    Lookup lookUp() const;
    static Lookup lookUp(const LookupRequest& request);
    // From the polling thread: the lookup runs on the main thread; none when the run was cancelled first.
    std::optional<Lookup> lookUpOnMainThread(const std::shared_ptr<Run>& run) const;
    void report(const Lookup& lookup);
    template <class Call> void postToMainThread(Call call) const;

    const std::shared_ptr<CursorBounds> cursorBounds_;
    const std::shared_ptr<Callbacks> callbacks_;

    mutable std::mutex mutex_; // the settings, the last position, the monitoring state
    double pollingInterval_ = defaultPollingInterval;
    double changeThreshold_ = defaultChangeThreshold;
    ScreenCorrectionMode correctionMode_ = ScreenCorrectionMode::adjustForYAxis;
    BoundsCorner corner_ = BoundsCorner::topLeft;
    std::optional<CursorPosition> lastPosition_;
    bool isMonitoring_ = false;

    std::mutex controlMutex_; // start and stop, one at a time; never taken by the polling thread
    std::shared_ptr<Run> run_;
    std::thread thread_;

    std::mutex checkMutex_; // one comparison and report at a time, whether from a tick or from refreshPosition
};

} // namespace quillmark
