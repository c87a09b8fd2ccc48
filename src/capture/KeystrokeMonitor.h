#pragma once

#include "capture/DiagnosticKeyEvent.h"
#include "capture/KeystrokeMonitorDelegate.h"
#include "capture/RingBuffer.h"
#include "platform/InputEvent.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class QTimer;

namespace quillmark {

class Clock;
class InputSource;
class TypeAheadLog;
class KeyEventSource;
class Workspace;

// Removes every Unicode scalar of general category Cc or Cf (Return, Tab, Escape, zero-width format marks).
QString removeControlCharacters(QStringView text);

// Observes the session's key and mouse presses through a listen-only source on a capture thread of its own,
// works out the text each key press types, and passes typed text, Delete presses and resets to the delegate
// on the main thread. Events reach applications untouched: the monitor only listens.
//
// Lives on the main thread. The capture thread only classifies the event and queues a hand-off; the delegate's
// noteInputEvent is the one call it makes into other code, and no lock of the monitor is held meanwhile.
// Do not call stop() (or destroy the monitor) while holding a lock that noteInputEvent takes: stop() waits for
// the capture thread, which may be waiting for that lock.
class KeystrokeMonitor : public QObject {
    Q_OBJECT

public:
    static constexpr quint16 backspaceKeyCode = keycode::deleteKey;
    static constexpr qsizetype diagnosticRingCapacity = 256;

    KeystrokeMonitor(std::shared_ptr<KeyEventSource> eventSource, std::shared_ptr<InputSource> inputSource,
                     std::shared_ptr<Workspace> workspace, std::shared_ptr<Clock> clock, QObject* parent = nullptr);
    // Stops capture and joins the capture thread, so that thread never calls into a destroyed monitor.
    ~KeystrokeMonitor() override;

    KeystrokeMonitor(const KeystrokeMonitor&) = delete;
    KeystrokeMonitor& operator=(const KeystrokeMonitor&) = delete;

    // Held weakly; read from any thread.
    void setDelegate(std::weak_ptr<KeystrokeMonitorDelegate> delegate);

    // Where the user's input and the program's marks are written in the display's order; none by default.
    void setTypeAheadLog(std::shared_ptr<TypeAheadLog> log);
    std::shared_ptr<KeystrokeMonitorDelegate> delegate() const;

    // Main thread. True when capture runs (it already did, or it started now); false when the event source
    // could not start. A running monitor is left alone; one whose capture died is torn down and started anew.
    [[nodiscard]] bool start();

    // Any thread but the capture thread. Stops capture and waits for the capture thread to end. Harmless when
    // nothing runs; a session is stopped at most once.
    void stop();

    // A session is held and its event source is capturing.
    bool isTapActive() const;

    // Main thread: notes numbers skipped since the last delivered event (they were lost on the way) and keeps
    // the event in the ring. Every hand-off calls it before its delegate call.
    void recordDiagnosticEvent(quint64 sequence, qint64 keyCode, double timestamp);

    // Main thread; for inspection only.
    quint64 lastProcessedSequence() const { return lastProcessedSequence_; }
    const RingBuffer<DiagnosticKeyEvent>& eventRingBuffer() const { return eventRingBuffer_; }

private:
    // One successful start of the event source. `lock` orders stops against each other so that the source is
    // stopped once, whoever stops it; `stopped` is also read by the capture thread and the watchdog.
    struct EventTapSession {
        std::mutex lock;
        std::atomic<bool> stopped{false};
    };

    struct InputSourceState {
        std::optional<QString> selectedSourceID;
        // The next key-down first reports a reset: the source may have changed without a notification.
        bool needsReconciliation = true;
        double lastRefreshTime = 0;
    };

    enum class HandOff { reset, backspace };

    // Capture thread.
    void handleEvent(const InputEvent& event);
    bool reconcileInputSourceIfNeeded(quint16 keyCode);

    // Any thread: queue one work item on the main thread.
    void postKeystroke(quint16 keyCode, const QString& text, quint64 revision);
    void postHandOff(HandOff kind, quint16 keyCode);
    void setNeedsReconciliation();

    // Main thread.
    void checkTapHealth();
    std::optional<QString> currentKeyboardInputSourceID() const;
    void refreshInputSource(double time);
    void startInputSourceObservation();
    void handleInputSourceChange();
    void removeInputSourceObserver();
    void removeApplicationObserver();
    void cancelTapHealthTimer();
    void handleApplicationActivation();

    // Under the lifetime lock, takes the held session out; then stops it under its own lock. The capture thread
    // is joined outside the lifetime lock because its callback may be waiting for that lock.
    void stopSession();

    const std::shared_ptr<KeyEventSource> eventSource_;
    const std::shared_ptr<InputSource> inputSource_;
    const std::shared_ptr<Workspace> workspace_;
    const std::shared_ptr<Clock> clock_;

    mutable std::mutex delegateLock_;
    std::weak_ptr<KeystrokeMonitorDelegate> delegate_;
    std::shared_ptr<TypeAheadLog> typeAheadLog_; // delegateLock_

    mutable std::mutex sessionLifetimeLock_;
    std::shared_ptr<EventTapSession> session_;

    // Main thread only.
    std::optional<int> inputSourceObserver_;
    std::optional<int> applicationObserver_;
    QTimer* tapHealthTimer_ = nullptr;
    quint64 lastProcessedSequence_ = 0;
    RingBuffer<DiagnosticKeyEvent> eventRingBuffer_{diagnosticRingCapacity};

    std::atomic<quint64> tapSequenceCounter_{0};
    std::atomic<qint64> mainQueueDepth_{0};
    // Raised by every start; lets a stop() called off the main thread skip main-thread teardown that a later
    // start has already replaced.
    std::atomic<quint64> startGeneration_{0};

    mutable std::mutex inputSourceStateLock_;
    InputSourceState inputSourceState_;
};

} // namespace quillmark
