#include "capture/KeystrokeMonitor.h"

#include "capture/TypeAheadLog.h"
#include "platform/InputSource.h"
#include "platform/KeyEventSource.h"
#include "platform/Workspace.h"
#include "support/Clock.h"
#include "support/Log.h"

#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

namespace quillmark {

namespace {
// Typed-text hand-offs waiting for the main thread (counting the new one) from which the key is delivered
// without suggestion work: the main thread is lagging behind the typist.
constexpr qint64 suggestionQueueDepthLimit = 3;
constexpr int tapHealthIntervalMs = 1000;
// The most UTF-16 units one key-down may type.
constexpr qsizetype maxKeyTextUnits = 4;
} // namespace

QString removeControlCharacters(QStringView text) {
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        char32_t scalar = text[i].unicode();
        qsizetype length = 1;
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(text[i], text[i + 1]);
            length = 2;
        }
        const QChar::Category category = QChar::category(scalar);
        if (category != QChar::Other_Control && category != QChar::Other_Format)
            result.append(text.mid(i, length));
        i += length;
    }
    return result;
}

KeystrokeMonitor::KeystrokeMonitor(std::shared_ptr<KeyEventSource> eventSource,
                                   std::shared_ptr<InputSource> inputSource, std::shared_ptr<Workspace> workspace,
                                   std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent), eventSource_(std::move(eventSource)), inputSource_(std::move(inputSource)),
      workspace_(std::move(workspace)), clock_(std::move(clock)) {}

KeystrokeMonitor::~KeystrokeMonitor() {
    // The capture callback holds a plain pointer to this monitor: the capture thread must be gone before any
    // member is.
    cancelTapHealthTimer();
    stopSession();
    removeInputSourceObserver();
    removeApplicationObserver();
}

void KeystrokeMonitor::setDelegate(std::weak_ptr<KeystrokeMonitorDelegate> delegate) {
    std::lock_guard lock(delegateLock_);
    delegate_ = std::move(delegate);
}

void KeystrokeMonitor::setTypeAheadLog(std::shared_ptr<TypeAheadLog> log) {
    std::lock_guard lock(delegateLock_);
    typeAheadLog_ = std::move(log);
}

std::shared_ptr<KeystrokeMonitorDelegate> KeystrokeMonitor::delegate() const {
    std::lock_guard lock(delegateLock_);
    return delegate_.lock();
}

// ---------------------------------------------------------------------------------------------------------------
// Start and stop

bool KeystrokeMonitor::start() {
    bool sessionHeld = false;
    {
        std::lock_guard lock(sessionLifetimeLock_);
        sessionHeld = session_ != nullptr;
        if (sessionHeld && !session_->stopped.load() && eventSource_->isEnabled())
            return true;
    }
    // Capture died under a held session: replace the whole session, timer and observers.
    if (sessionHeld)
        stop();

    qCInfo(lcKeystrokeMonitor, "KeystrokeMonitor starting");
    // The callback does not keep the monitor alive; stopping the session joins the capture thread before the
    // monitor can go away.
    const bool started = eventSource_->start([this](const InputEvent& event) { handleEvent(event); });
    if (!started) {
        qCCritical(lcKeystrokeMonitor, "Failed to start the keyboard listener");
        return false;
    }
    qCInfo(lcKeystrokeMonitor, "Keyboard listener started");

    {
        std::lock_guard lock(sessionLifetimeLock_);
        if (!session_)
            session_ = std::make_shared<EventTapSession>();
    }
    startGeneration_.fetch_add(1);

    startInputSourceObservation();

    if (!applicationObserver_) {
        applicationObserver_ = workspace_->addActivationObserver([self = QPointer(this)](const RunningApplication&) {
            if (self)
                self->handleApplicationActivation();
        });
    }

    cancelTapHealthTimer();
    tapHealthTimer_ = new QTimer(this);
    tapHealthTimer_->setTimerType(Qt::PreciseTimer);
    tapHealthTimer_->setInterval(tapHealthIntervalMs);
    connect(tapHealthTimer_, &QTimer::timeout, this, &KeystrokeMonitor::checkTapHealth);
    tapHealthTimer_->start();
    return true;
}

void KeystrokeMonitor::stop() {
    const bool onMainThread = QThread::currentThread() == thread();
    if (onMainThread) {
        cancelTapHealthTimer();
        removeInputSourceObserver();
        stopSession();
        removeApplicationObserver();
        return;
    }
    stopSession();
    // The timer and the observers belong to the main thread. A start that runs before this item replaced them
    // with its own, which must survive.
    const quint64 generation = startGeneration_.load();
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (startGeneration_.load() != generation)
                return;
            cancelTapHealthTimer();
            removeInputSourceObserver();
            removeApplicationObserver();
        },
        Qt::QueuedConnection);
}

void KeystrokeMonitor::stopSession() {
    std::shared_ptr<EventTapSession> session;
    {
        std::lock_guard lock(sessionLifetimeLock_);
        session = session_;
    }
    if (!session)
        return;
    {
        // A second stop waits here until the first has joined the capture thread, so every stop() returns
        // after capture ended. The lifetime lock is not held: the capture callback may be waiting for it.
        std::lock_guard lock(session->lock);
        if (!session->stopped.load()) {
            session->stopped.store(true);
            eventSource_->stop();
        }
    }
    std::lock_guard lock(sessionLifetimeLock_);
    if (session_ == session)
        session_.reset();
}

bool KeystrokeMonitor::isTapActive() const {
    std::lock_guard lock(sessionLifetimeLock_);
    return session_ && !session_->stopped.load() && eventSource_->isEnabled();
}

void KeystrokeMonitor::cancelTapHealthTimer() {
    if (!tapHealthTimer_)
        return;
    tapHealthTimer_->stop();
    tapHealthTimer_->deleteLater();
    tapHealthTimer_ = nullptr;
}

void KeystrokeMonitor::removeApplicationObserver() {
    if (!applicationObserver_)
        return;
    workspace_->removeActivationObserver(*applicationObserver_);
    applicationObserver_.reset();
}

// ---------------------------------------------------------------------------------------------------------------
// Capture thread

void KeystrokeMonitor::handleEvent(const InputEvent& event) {
    if (event.type == InputEventType::tapDisabled) {
        {
            std::lock_guard lock(sessionLifetimeLock_);
            if (session_ && !session_->stopped.load())
                eventSource_->reenable();
        }
        setNeedsReconciliation();
        postHandOff(HandOff::reset, keycode::none);
        return;
    }

    std::shared_ptr<TypeAheadLog> log;
    {
        std::lock_guard lock(delegateLock_);
        log = typeAheadLog_;
    }
    if (event.type == InputEventType::marker) {
        if (log)
            log->appendMarker(event.markerNumber);
        return;
    }

    // Keys we posted ourselves (expansions) are neither typing nor a reason to forget typing.
    if (event.sourceUserData == syntheticEventMarker)
        return;

    // A key that only types text leaves an expansion under way going: it keeps the key after its text.
    const bool typed = event.type == InputEventType::keyDown && !(event.flags & modifier::chordMask) &&
                       event.keyCode != backspaceKeyCode &&
                       !removeControlCharacters(QStringView(event.text).left(maxKeyTextUnits)).isEmpty();
    quint64 revision = 0;
    if (const auto delegate = this->delegate())
        revision = typed ? delegate->noteTypedKey() : delegate->noteInputEvent();
    if (log)
        log->appendUserEvent(event, typed, revision);

    if (event.type != InputEventType::keyDown) {
        postHandOff(HandOff::reset, keycode::none);
        return;
    }

    const quint16 keyCode = event.keyCode;
    const bool reconciled = reconcileInputSourceIfNeeded(keyCode);

    // Flags are tested before the key code: Ctrl+Backspace deletes a word, not one character.
    if (event.flags & modifier::chordMask) {
        if (!reconciled)
            postHandOff(HandOff::reset, keyCode);
        return;
    }

    if (keyCode == backspaceKeyCode) {
        if (!reconciled)
            postHandOff(HandOff::backspace, keyCode);
        return;
    }

    const QStringView units = QStringView(event.text).left(maxKeyTextUnits);
    if (units.isEmpty()) {
        if (!reconciled)
            postHandOff(HandOff::reset, keyCode);
        return;
    }

    const QString text = removeControlCharacters(units);
    if (text.isEmpty()) {
        // Return, Tab, Escape and the like end what was being typed.
        if (!reconciled)
            postHandOff(HandOff::reset, keyCode);
        return;
    }

    postKeystroke(keyCode, text, revision);
}

void KeystrokeMonitor::postKeystroke(quint16 keyCode, const QString& text, quint64 revision) {
    const quint64 sequence = tapSequenceCounter_.fetch_add(1) + 1;
    const double timestamp = clock_->mediaTime();
    const qint64 depth = mainQueueDepth_.fetch_add(1) + 1;
    auto delegate = this->delegate();
    QMetaObject::invokeMethod(
        this,
        [this, sequence, timestamp, keyCode, delegate = std::move(delegate), text, depth, revision] {
            mainQueueDepth_.fetch_sub(1);
            recordDiagnosticEvent(sequence, keyCode, timestamp);
            if (delegate)
                delegate->handleKeystroke(text, depth < suggestionQueueDepthLimit, revision);
        },
        Qt::QueuedConnection);
}

void KeystrokeMonitor::postHandOff(HandOff kind, quint16 keyCode) {
    const quint64 sequence = tapSequenceCounter_.fetch_add(1) + 1;
    const double timestamp = clock_->mediaTime();
    auto delegate = this->delegate();
    QMetaObject::invokeMethod(
        this,
        [this, kind, sequence, timestamp, keyCode, delegate = std::move(delegate)] {
            recordDiagnosticEvent(sequence, keyCode, timestamp);
            if (!delegate)
                return;
            if (kind == HandOff::reset)
                delegate->handleReset();
            else
                delegate->handleBackspace();
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------------------------
// Watchdog

void KeystrokeMonitor::checkTapHealth() {
    bool reenabled = false;
    {
        std::lock_guard lock(sessionLifetimeLock_);
        if (session_ && !session_->stopped.load() && !eventSource_->isEnabled()) {
            qCCritical(lcKeystrokeMonitor, "Event tap unexpectedly disabled; re-enabling from watchdog");
            eventSource_->reenable();
            reenabled = true;
        }
    }
    if (reenabled) {
        setNeedsReconciliation();
        postHandOff(HandOff::reset, keycode::none);
    }
    refreshInputSource(clock_->mediaTime());
}

// ---------------------------------------------------------------------------------------------------------------
// Input source

void KeystrokeMonitor::setNeedsReconciliation() {
    std::lock_guard lock(inputSourceStateLock_);
    inputSourceState_.needsReconciliation = true;
}

std::optional<QString> KeystrokeMonitor::currentKeyboardInputSourceID() const {
    return inputSource_->currentInputSourceID();
}

void KeystrokeMonitor::refreshInputSource(double time) {
    const std::optional<QString> current = currentKeyboardInputSourceID();
    std::lock_guard lock(inputSourceStateLock_);
    inputSourceState_.needsReconciliation = false;
    inputSourceState_.lastRefreshTime = time;
    if (current != inputSourceState_.selectedSourceID)
        inputSourceState_.selectedSourceID = current;
}

void KeystrokeMonitor::startInputSourceObservation() {
    setNeedsReconciliation();
    refreshInputSource(clock_->mediaTime());
    if (inputSourceObserver_)
        return;
    inputSourceObserver_ = inputSource_->addChangeObserver([self = QPointer(this)] {
        if (self)
            self->handleInputSourceChange();
    });
}

void KeystrokeMonitor::handleInputSourceChange() {
    // A key arriving while the source is read reconciles by itself.
    setNeedsReconciliation();
    const std::optional<QString> current = currentKeyboardInputSourceID();
    {
        std::lock_guard lock(inputSourceStateLock_);
        inputSourceState_.needsReconciliation = false;
        inputSourceState_.lastRefreshTime = clock_->mediaTime();
        if (current == inputSourceState_.selectedSourceID)
            return;
        inputSourceState_.selectedSourceID = current;
    }
    postHandOff(HandOff::reset, keycode::none);
}

bool KeystrokeMonitor::reconcileInputSourceIfNeeded(quint16 keyCode) {
    {
        std::lock_guard lock(inputSourceStateLock_);
        if (!inputSourceState_.needsReconciliation)
            return false;
        inputSourceState_.needsReconciliation = false;
    }
    postHandOff(HandOff::reset, keyCode);
    QMetaObject::invokeMethod(
        this, [this] { refreshInputSource(clock_->mediaTime()); }, Qt::QueuedConnection);
    return true;
}

void KeystrokeMonitor::removeInputSourceObserver() {
    if (!inputSourceObserver_)
        return;
    inputSource_->removeChangeObserver(*inputSourceObserver_);
    inputSourceObserver_.reset();
}

// ---------------------------------------------------------------------------------------------------------------
// Application activation

void KeystrokeMonitor::handleApplicationActivation() {
    const auto delegate = this->delegate();
    if (!delegate)
        return;
    delegate->noteInputEvent();
    delegate->handleReset();
}

// ---------------------------------------------------------------------------------------------------------------
// Diagnostics

void KeystrokeMonitor::recordDiagnosticEvent(quint64 sequence, qint64 keyCode, double timestamp) {
    const quint64 last = lastProcessedSequence_;
    if (last != 0 && sequence > last && sequence - last > 1) {
        const double delayMs = (clock_->mediaTime() - timestamp) * 1000;
        qCCritical(lcKeystrokeMonitor, "Event dropped: %llu events (seq %llu→%llu, delay %.*fms)",
                   static_cast<unsigned long long>(sequence - last - 1), static_cast<unsigned long long>(last),
                   static_cast<unsigned long long>(sequence), 1, delayMs);
    }
    // Resets numbered on the main thread can overtake capture-thread events; a lower number simply follows.
    lastProcessedSequence_ = sequence;
    eventRingBuffer_.append(DiagnosticKeyEvent{sequence, timestamp, keyCode});
}

} // namespace quillmark
