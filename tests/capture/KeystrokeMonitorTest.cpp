#include "capture/KeystrokeMonitor.h"
#include "support/Clock.h"

#include "support/FakeInputSource.h"
#include "support/FakeKeyEventSource.h"
#include "support/FakeWorkspace.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <thread>
#include <vector>

namespace quillmark {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// What the delegate was told, in order.
struct Call {
    enum class Kind { note, keystroke, backspace, reset };
    Kind kind = Kind::note;
    QString text;
    bool allowSuggestions = false;
    quint64 revision = 0;

    static Call note(quint64 revision) { return {Kind::note, {}, false, revision}; }
    static Call keystroke(const QString& text, quint64 revision, bool allowSuggestions = true) {
        return {Kind::keystroke, text, allowSuggestions, revision};
    }
    static Call backspace() { return {Kind::backspace, {}, false, 0}; }
    static Call reset() { return {Kind::reset, {}, false, 0}; }

    bool operator==(const Call&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Call& call) {
    switch (call.kind) {
    case Call::Kind::note:
        return out << "note(" << call.revision << ")";
    case Call::Kind::keystroke:
        return out << "keystroke(\"" << call.text.toStdString() << "\", revision " << call.revision
                   << (call.allowSuggestions ? ", suggestions)" : ", no suggestions)");
    case Call::Kind::backspace:
        return out << "backspace";
    case Call::Kind::reset:
        return out << "reset";
    }
    return out;
}

// Records every call; noteInputEvent raises a revision as the coordinator does (not while a fill-in form shows).
class RecordingDelegate final : public KeystrokeMonitorDelegate {
public:
    quint64 noteInputEvent() override {
        std::lock_guard lock(mutex_);
        if (!presentingFillIn_)
            ++revision_;
        calls_.push_back(Call::note(revision_));
        return revision_;
    }
    void handleKeystroke(const QString& text, bool allowSuggestions, quint64 revision) override {
        record(Call::keystroke(text, revision, allowSuggestions));
    }
    void handleBackspace() override { record(Call::backspace()); }
    void handleReset() override { record(Call::reset()); }

    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }
    void setPresentingFillIn(bool presenting) {
        std::lock_guard lock(mutex_);
        presentingFillIn_ = presenting;
    }

private:
    void record(const Call& call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
    }

    mutable std::mutex mutex_;
    quint64 revision_ = 0;
    bool presentingFillIn_ = false;
    std::vector<Call> calls_;
};

// The monitor's log lines while it lives.
struct LogCapture : test::LogCapture {
    LogCapture() : test::LogCapture("app.quillmark.KeystrokeMonitor") {}
};

InputEvent key(quint16 keyCode, const QString& text, quint64 flags = 0) {
    InputEvent event;
    event.type = InputEventType::keyDown;
    event.keyCode = keyCode;
    event.flags = flags;
    event.text = text;
    return event;
}

InputEvent mouseDown() {
    InputEvent event;
    event.type = InputEventType::mouseDown;
    return event;
}

InputEvent tapDisabled() {
    InputEvent event;
    event.type = InputEventType::tapDisabled;
    return event;
}

InputEvent ours(InputEvent event) {
    event.sourceUserData = syntheticEventMarker;
    return event;
}

using test::waitUntil;

class MonitorFixture {
protected:
    MonitorFixture() { monitor->setDelegate(delegate); }

    // Delivers the events on the capture thread, then runs every hand-off they queued for the main thread.
    // Nothing can arrive later: the capture thread has handled them all before the main thread looks.
    void deliver(std::initializer_list<InputEvent> events) {
        for (const InputEvent& event : events)
            source->inject(event);
        ASSERT_TRUE(source->waitUntilIdle());
        QCoreApplication::sendPostedEvents();
    }

    // The key codes in the diagnostics ring, oldest first.
    std::vector<qint64> recordedKeyCodes() const {
        std::vector<qint64> codes;
        for (const DiagnosticKeyEvent& event : monitor->eventRingBuffer().oldestFirst())
            codes.push_back(event.keyCode);
        return codes;
    }

    std::shared_ptr<FakeKeyEventSource> source = std::make_shared<FakeKeyEventSource>();
    std::shared_ptr<FakeInputSource> inputSource = std::make_shared<FakeInputSource>();
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::unique_ptr<KeystrokeMonitor> monitor =
        std::make_unique<KeystrokeMonitor>(source, inputSource, workspace, clock);
};

class KeystrokeMonitorTest : public MonitorFixture, public ::testing::Test {};

// Classifying one event.

struct ClassificationCase {
    const char* name;
    InputEvent event;
    Call expected; // what follows the event's note(1)
    qint64 recordedKeyCode;
};

void PrintTo(const ClassificationCase& c, std::ostream* out) {
    *out << c.name;
}

class KeystrokeClassificationTest : public MonitorFixture, public ::testing::TestWithParam<ClassificationCase> {};

TEST_P(KeystrokeClassificationTest, HandsOffOneResultAfterRaisingTheRevision) {
    const ClassificationCase& c = GetParam();
    ASSERT_TRUE(monitor->start());

    deliver({c.event});

    EXPECT_THAT(delegate->calls(), ElementsAre(Call::note(1), c.expected));
    EXPECT_THAT(recordedKeyCodes(), ElementsAre(c.recordedKeyCode));
    EXPECT_EQ(monitor->eventRingBuffer().storage()[0]->sequence, 1u);
}

const QString grinningFace = QString::fromUtf8("\xF0\x9F\x98\x80"); // two UTF-16 units

INSTANTIATE_TEST_SUITE_P(
    Events, KeystrokeClassificationTest,
    ::testing::Values(
        ClassificationCase{"CommandC", key(keycode::c, "c", modifier::command), Call::reset(), keycode::c},
        ClassificationCase{"ControlC", key(keycode::c, "\x03", modifier::control), Call::reset(), keycode::c},
        ClassificationCase{"OptionE", key(14, QStringLiteral("\u00B4"), modifier::option), Call::reset(), 14},
        ClassificationCase{"ShiftA", key(keycode::a, "A", modifier::shift), Call::keystroke("A", 1), keycode::a},
        ClassificationCase{"CapsLockA", key(keycode::a, "A", modifier::capsLock), Call::keystroke("A", 1), keycode::a},
        ClassificationCase{"NumericPadDigit", key(83, "1", modifier::numericPad), Call::keystroke("1", 1), 83},
        ClassificationCase{"Delete", key(keycode::deleteKey, "\b"), Call::backspace(), keycode::deleteKey},
        ClassificationCase{"CommandDelete", key(keycode::deleteKey, "\b", modifier::command), Call::reset(),
                           keycode::deleteKey},
        ClassificationCase{"Return", key(keycode::returnKey, "\r"), Call::reset(), keycode::returnKey},
        ClassificationCase{"Tab", key(keycode::tab, "\t"), Call::reset(), keycode::tab},
        ClassificationCase{"Escape", key(keycode::escape, "\x1b"), Call::reset(), keycode::escape},
        ClassificationCase{"ArrowWithoutText", key(keycode::leftArrow, ""), Call::reset(), keycode::leftArrow},
        ClassificationCase{"OnlyAFormatCharacter", key(keycode::a, QStringLiteral("\u200E")), Call::reset(),
                           keycode::a},
        ClassificationCase{"FormatCharacterRemoved", key(keycode::a, QStringLiteral("a\u200B")),
                           Call::keystroke("a", 1), keycode::a},
        ClassificationCase{"TwoUnitCharacter", key(keycode::a, grinningFace), Call::keystroke(grinningFace, 1),
                           keycode::a},
        ClassificationCase{"TextCutToFourUnits", key(keycode::a, "abcde"), Call::keystroke("abcd", 1), keycode::a},
        ClassificationCase{"MouseDown", mouseDown(), Call::reset(), keycode::none}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeystrokeMonitorTest, KeyCarriesTheRevisionItsNoteReturned) {
    ASSERT_TRUE(monitor->start());

    deliver({mouseDown(), key(keycode::a, "a")});
    delegate->setPresentingFillIn(true);
    deliver({key(keycode::a, "b")});

    // Notes come from the capture thread, which runs ahead of the main thread's hand-offs.
    EXPECT_THAT(delegate->calls(), ElementsAre(Call::note(1), Call::note(2), Call::reset(), Call::keystroke("a", 2),
                                               Call::note(2), Call::keystroke("b", 2)));
}

TEST_F(KeystrokeMonitorTest, OwnEventsProduceNoCallAtAll) {
    ASSERT_TRUE(monitor->start());

    deliver({ours(key(keycode::a, "a")), ours(key(keycode::deleteKey, "\b")),
             ours(key(keycode::v, "v", modifier::control)), ours(mouseDown())});

    EXPECT_EQ(source->deliveredCount(), 4);
    EXPECT_THAT(delegate->calls(), IsEmpty());
    EXPECT_EQ(monitor->eventRingBuffer().count(), 0);
}

TEST_F(KeystrokeMonitorTest, WithoutDelegateHandOffsAreStillRecorded) {
    delegate.reset();
    ASSERT_TRUE(monitor->start());

    deliver({key(keycode::a, "a"), key(keycode::deleteKey, "\b"), mouseDown()});

    EXPECT_THAT(recordedKeyCodes(), ElementsAre(keycode::a, keycode::deleteKey, keycode::none));
}

// Disabled notice and reconciliation.

struct ReconciliationCase {
    const char* name;
    InputEvent next;
    std::vector<Call> expectedCalls;
    std::vector<qint64> recordedKeyCodes;
    // What a Delete key right afterwards gives.
    Call followingDelete;
};

void PrintTo(const ReconciliationCase& c, std::ostream* out) {
    *out << c.name;
}

class DisabledNoticeTest : public MonitorFixture, public ::testing::TestWithParam<ReconciliationCase> {};

TEST_P(DisabledNoticeTest, ResetsWithoutRevisionAndNextKeyReconcilesFirst) {
    const ReconciliationCase& c = GetParam();
    ASSERT_TRUE(monitor->start());

    // Both events reach the capture thread before the main thread runs anything that could refresh the source.
    deliver({tapDisabled(), c.next});

    EXPECT_THAT(delegate->calls(), ElementsAreArray(c.expectedCalls));
    EXPECT_THAT(recordedKeyCodes(), ElementsAreArray(c.recordedKeyCodes));
    EXPECT_EQ(source->reenableCalls(), 1);
    EXPECT_TRUE(monitor->isTapActive());

    // Reconciliation fires once: after a key reconciled, a Delete is a backspace again.
    delegate->clear();
    deliver({key(keycode::deleteKey, "\b")});
    EXPECT_THAT(delegate->calls(), ElementsAre(Call::note(2), c.followingDelete));
}

INSTANTIATE_TEST_SUITE_P(NextEvent, DisabledNoticeTest,
                         ::testing::Values(ReconciliationCase{"TypedKeyStillTypes",
                                                              key(keycode::a, "a"),
                                                              {Call::note(1), Call::reset(), Call::reset(),
                                                               Call::keystroke("a", 1)},
                                                              {keycode::none, keycode::a, keycode::a},
                                                              Call::backspace()},
                                           ReconciliationCase{"DeleteIsNoBackspace",
                                                              key(keycode::deleteKey, "\b"),
                                                              {Call::note(1), Call::reset(), Call::reset()},
                                                              {keycode::none, keycode::deleteKey},
                                                              Call::backspace()},
                                           ReconciliationCase{"ChordResetsOnce",
                                                              key(keycode::c, "c", modifier::command),
                                                              {Call::note(1), Call::reset(), Call::reset()},
                                                              {keycode::none, keycode::c},
                                                              Call::backspace()},
                                           // A click does not reconcile; the next key still does.
                                           ReconciliationCase{"MouseDownLeavesItToTheNextKey",
                                                              mouseDown(),
                                                              {Call::note(1), Call::reset(), Call::reset()},
                                                              {keycode::none, keycode::none},
                                                              Call::reset()}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeystrokeMonitorTest, InputSourceSwitchGivesExactlyOneReset) {
    ASSERT_TRUE(monitor->start());

    inputSource->select(QStringLiteral("xkb:ru"));
    QCoreApplication::sendPostedEvents();
    EXPECT_THAT(delegate->calls(), ElementsAre(Call::reset()));
    EXPECT_THAT(recordedKeyCodes(), ElementsAre(keycode::none));

    delegate->clear();
    inputSource->select(QStringLiteral("xkb:ru"));
    QCoreApplication::sendPostedEvents();
    deliver({key(keycode::a, "\u0444")});
    EXPECT_THAT(delegate->calls(), ElementsAre(Call::note(1), Call::keystroke("\u0444", 1)));
}

TEST_F(KeystrokeMonitorTest, ApplicationActivationResetsWithoutDiagnosticsRecord) {
    ASSERT_TRUE(monitor->start());

    workspace->activate(RunningApplication{4242, "org.example.Editor", "Editor"});

    EXPECT_THAT(delegate->calls(), ElementsAre(Call::note(1), Call::reset()));
    EXPECT_EQ(monitor->eventRingBuffer().count(), 0);

    // The activation took no sequence number either.
    deliver({key(keycode::a, "a")});
    EXPECT_EQ(monitor->eventRingBuffer().storage()[0]->sequence, 1u);
    EXPECT_EQ(monitor->lastProcessedSequence(), 1u);
}

TEST_F(KeystrokeMonitorTest, ThirdQueuedKeystrokeArrivesWithoutSuggestions) {
    ASSERT_TRUE(monitor->start());

    // A reset in between does not count: only typed text measures the main thread's lag.
    deliver({key(keycode::a, "a"), key(keycode::returnKey, "\r"), key(keycode::a, "b"), key(keycode::a, "c")});
    deliver({key(keycode::a, "d")});

    EXPECT_THAT(delegate->calls(),
                ElementsAre(Call::note(1), Call::note(2), Call::note(3), Call::note(4), Call::keystroke("a", 1, true),
                            Call::reset(), Call::keystroke("b", 3, true), Call::keystroke("c", 4, false), Call::note(5),
                            Call::keystroke("d", 5, true)));
}

// Start, stop and the watchdog.

TEST_F(KeystrokeMonitorTest, StartTwiceMakesOneListenerAndStopTwiceStopsOnce) {
    LogCapture log;

    EXPECT_TRUE(monitor->start());
    EXPECT_TRUE(monitor->start());
    EXPECT_EQ(source->listenersCreated(), 1);
    EXPECT_EQ(source->startCalls(), 1);
    EXPECT_EQ(workspace->observers.size(), 1u);
    EXPECT_EQ(inputSource->observers.size(), 1u);
    EXPECT_TRUE(monitor->isTapActive());
    EXPECT_THAT(log.messages(QtInfoMsg),
                ElementsAre(QStringLiteral("KeystrokeMonitor starting"), QStringLiteral("Keyboard listener started")));

    monitor->stop();
    monitor->stop();
    EXPECT_EQ(source->stopCalls(), 1);
    EXPECT_FALSE(source->isCapturing());
    EXPECT_FALSE(monitor->isTapActive());
    EXPECT_THAT(workspace->observers, IsEmpty());
    EXPECT_THAT(inputSource->observers, IsEmpty());

    monitor.reset();
    EXPECT_EQ(source->stopCalls(), 1);
}

TEST_F(KeystrokeMonitorTest, StopBeforeCaptureThreadRuns) {
    source->holdCaptureThread();
    ASSERT_TRUE(monitor->start());
    source->inject(key(keycode::a, "a"));

    monitor->stop();
    QCoreApplication::sendPostedEvents();

    EXPECT_FALSE(source->captureThreadRan());
    EXPECT_FALSE(source->isCapturing());
    EXPECT_EQ(source->deliveredCount(), 0);
    EXPECT_THAT(delegate->calls(), IsEmpty());
}

TEST_F(KeystrokeMonitorTest, FailedStartCreatesNothing) {
    LogCapture log;
    source->setStartSucceeds(false);

    EXPECT_FALSE(monitor->start());
    EXPECT_THAT(log.messages(QtCriticalMsg), ElementsAre(QStringLiteral("Failed to start the keyboard listener")));
    EXPECT_FALSE(monitor->isTapActive());
    EXPECT_THAT(workspace->observers, IsEmpty());
    EXPECT_THAT(inputSource->observers, IsEmpty());

    // The caller tries again later.
    source->setStartSucceeds(true);
    EXPECT_TRUE(monitor->start());
    EXPECT_TRUE(monitor->isTapActive());
}

TEST_F(KeystrokeMonitorTest, StartAfterCaptureDiedReplacesTheSession) {
    ASSERT_TRUE(monitor->start());
    source->loseCapture();
    EXPECT_FALSE(monitor->isTapActive());

    EXPECT_TRUE(monitor->start());

    EXPECT_EQ(source->stopCalls(), 1);
    EXPECT_EQ(source->listenersCreated(), 2);
    EXPECT_TRUE(monitor->isTapActive());
    EXPECT_EQ(workspace->observers.size(), 1u);
    EXPECT_EQ(inputSource->observers.size(), 1u);
    deliver({key(keycode::a, "a")});
    EXPECT_THAT(delegate->calls(), ElementsAre(Call::note(1), Call::keystroke("a", 1)));
}

TEST_F(KeystrokeMonitorTest, WatchdogReenablesCaptureThatDiedSilently) {
    LogCapture log;
    ASSERT_TRUE(monitor->start());
    source->loseCapture();

    ASSERT_TRUE(waitUntil([&] { return !delegate->calls().empty(); }));

    EXPECT_THAT(delegate->calls(), ElementsAre(Call::reset()));
    EXPECT_THAT(recordedKeyCodes(), ElementsAre(keycode::none));
    EXPECT_EQ(source->reenableCalls(), 1);
    EXPECT_TRUE(monitor->isTapActive());
    EXPECT_THAT(log.messages(QtCriticalMsg),
                ElementsAre(QStringLiteral("Event tap unexpectedly disabled; re-enabling from watchdog")));
}

TEST_F(KeystrokeMonitorTest, StopFromAnotherThreadLeavesALaterStartIntact) {
    ASSERT_TRUE(monitor->start());

    std::thread([&] { monitor->stop(); }).join();
    EXPECT_FALSE(monitor->isTapActive());
    // The main thread starts again before the stop's own clean-up has run there.
    ASSERT_TRUE(monitor->start());
    QCoreApplication::sendPostedEvents();

    EXPECT_TRUE(monitor->isTapActive());
    EXPECT_EQ(workspace->observers.size(), 1u);
    EXPECT_EQ(inputSource->observers.size(), 1u);
    workspace->activate(RunningApplication{7, "org.example.Terminal", "Terminal"});
    EXPECT_THAT(delegate->calls(), ElementsAre(Call::note(1), Call::reset()));
}

TEST_F(KeystrokeMonitorTest, DestroyingARunningMonitorJoinsTheCaptureThread) {
    ASSERT_TRUE(monitor->start());
    for (int i = 0; i < 200; ++i)
        source->inject(key(keycode::a, "a"));

    monitor.reset();

    EXPECT_FALSE(source->isCapturing());
    EXPECT_EQ(source->stopCalls(), 1);
    // Hand-offs still queued for the destroyed monitor are dropped, not run.
    QCoreApplication::sendPostedEvents();
    for (const Call& call : delegate->calls())
        EXPECT_EQ(call.kind, Call::Kind::note);
}

} // namespace
} // namespace quillmark
