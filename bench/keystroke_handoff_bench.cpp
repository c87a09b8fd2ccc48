// Cost of the capture-thread side of the keystroke monitor: from the event source calling back with one event
// to that event's hand-off being queued for the main thread (classification, revision, counters, the post).
// The event source is replaced by one that hands the callback to the benchmark, so no display is needed.
#include "capture/KeystrokeMonitor.h"
#include "platform/InputSource.h"
#include "platform/KeyEventSource.h"
#include "platform/Workspace.h"
#include "support/Clock.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

#include <atomic>

namespace quillmark {
namespace {

class DirectEventSource final : public KeyEventSource {
public:
    bool start(Callback callback) override {
        callback_ = std::move(callback);
        return true;
    }
    void stop() override { callback_ = nullptr; }
    bool isEnabled() const override { return static_cast<bool>(callback_); }
    void reenable() override {}
    void deliver(const InputEvent& event) { callback_(event); }

private:
    Callback callback_;
};

class FixedInputSource final : public InputSource {
public:
    std::optional<QString> currentInputSourceID() const override { return QStringLiteral("xkb:us"); }
    bool isInputMethodActive() const override { return false; }
    int addChangeObserver(ChangeHandler) override { return 1; }
    void removeChangeObserver(int) override {}
};

class NoWorkspace final : public Workspace {
public:
    std::optional<RunningApplication> frontmostApplication() const override { return std::nullopt; }
    std::optional<RunningApplication> runningApplication(qint64) const override { return std::nullopt; }
    int addActivationObserver(ActivationHandler) override { return 1; }
    void removeActivationObserver(int) override {}
};

class CountingDelegate final : public KeystrokeMonitorDelegate {
public:
    quint64 noteInputEvent() override { return ++revision; }
    void handleKeystroke(const QString&, bool, quint64) override {}
    void handleBackspace() override {}
    void handleReset() override {}
    std::atomic<quint64> revision{0};
};

InputEvent keyEvent(quint16 keyCode, const QString& text, quint64 flags) {
    InputEvent event;
    event.keyCode = keyCode;
    event.text = text;
    event.flags = flags;
    return event;
}

void runHandOffs(benchmark::State& state, const InputEvent& event) {
    auto source = std::make_shared<DirectEventSource>();
    auto delegate = std::make_shared<CountingDelegate>();
    KeystrokeMonitor monitor(source, std::make_shared<FixedInputSource>(), std::make_shared<NoWorkspace>(),
                             Clock::system());
    monitor.setDelegate(delegate);
    if (!monitor.start()) {
        state.SkipWithError("the keystroke monitor did not start");
        return;
    }
    int queued = 0;
    for (auto _ : state) {
        source->deliver(event);
        // Keep the main queue short, as a running main thread would, without timing its work.
        if (++queued == 256) {
            state.PauseTiming();
            QCoreApplication::sendPostedEvents();
            queued = 0;
            state.ResumeTiming();
        }
    }
    QCoreApplication::sendPostedEvents();
    monitor.stop();
}

void BM_TypedKey(benchmark::State& state) {
    runHandOffs(state, keyEvent(keycode::a, QStringLiteral("a"), 0));
}
void BM_ChordReset(benchmark::State& state) {
    runHandOffs(state, keyEvent(keycode::c, QStringLiteral("c"), modifier::command));
}
void BM_TwoUnitCharacter(benchmark::State& state) {
    runHandOffs(state, keyEvent(keycode::a, QString::fromUtf8("\xF0\x9F\x98\x80"), 0));
}

BENCHMARK(BM_TypedKey);
BENCHMARK(BM_ChordReset);
BENCHMARK(BM_TwoUnitCharacter);

} // namespace
} // namespace quillmark

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("app.quillmark.*=false"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
