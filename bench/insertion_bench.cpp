// How long an expansion takes to show in the application, on a private Xvfb.
//
// BM_InsertionToVisibleText: from the start of insertPreparedExpansion for "Best regards," after four typed
// characters until a Qt window shows the text: four Delete presses 1 ms apart, the clipboard saved and
// written, the paste chord, and the window fetching the text from us and drawing it. (The restore comes
// after, outside the measured time.)
//
// The physical floor it is compared with, measured the same way:
// BM_FloorFourDeletes: four Delete presses 1 ms apart until the window shows them applied.
// BM_FloorPasteHandling: the paste chord alone, our text already on the clipboard, until the window shows it.
//
// Each reports the median and the 90th percentile of its 20 runs (counters median_ms and p90_ms).
#include "PrivateXServer.h"
#include "expansion/insertion/AttemptValidator.h"
#include "expansion/insertion/ClipboardTransactionActor.h"
#include "expansion/insertion/InsertionSleeper.h"
#include "expansion/insertion/PreparedExpansionInserter.h"
#include "expansion/insertion/TextInserter.h"
#include "platform/NoAccessibility.h"
#include "platform/x11/LinuxApplicationLists.h"
#include "platform/x11/X11KeyInjector.h"
#include "platform/x11/X11Pasteboard.h"
#include "platform/x11/X11Workspace.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <qcoro/qcorotask.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace quillmark;
using SteadyClock = std::chrono::steady_clock;

class AlwaysCurrent final : public AttemptValidator {
public:
    bool revalidateAttempt(const ExpansionInputState::Attempt&, const Snippet&) override { return true; }
};

// The qm_target_window program and its reported text.
class Target {
public:
    bool start() {
#ifdef QUILLMARK_TARGET_WINDOW
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(QUILLMARK_TARGET_WINDOW), {});
        return waitFor([this] { return ready_; }, 20000);
#else
        return false;
#endif
    }
    ~Target() {
        process_.kill();
        process_.waitForFinished();
    }
    const QString& text() {
        poll();
        return text_;
    }
    // Runs the event loop (we serve the clipboard) until the condition holds; false after `timeoutMs`.
    template <class Condition> bool waitFor(Condition condition, int timeoutMs = 5000) {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            if (timer.elapsed() > timeoutMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            poll();
        }
        return true;
    }

private:
    void poll() {
        buffer_ += process_.readAllStandardOutput();
        qsizetype end;
        while ((end = buffer_.indexOf('\n')) >= 0) {
            const QByteArray line = buffer_.left(end);
            buffer_.remove(0, end + 1);
            if (line.startsWith("READY"))
                ready_ = true;
            else if (line.startsWith("TEXT "))
                text_ = QJsonDocument::fromJson("[" + line.mid(5) + "]").array().at(0).toString();
        }
    }

    QProcess process_;
    QByteArray buffer_;
    QString text_;
    bool ready_ = false;
};

struct Rig {
    std::shared_ptr<X11Session> session = std::make_shared<X11Session>();
    X11KeyInjector injector{session};
    X11Workspace workspace{session};
    NoAccessibility accessibility;
    X11Pasteboard pasteboard{QClipboard::Clipboard};
    X11Pasteboard primarySelection{QClipboard::Selection};
    EventLoopSleeper sleeper;
    AlwaysCurrent validator;
    TextInserter textInserter{pasteboard, primarySelection, injector, workspace, linuxPasteChord};
    ClipboardTransactionActor actor{textInserter, sleeper};
    PreparedExpansionInserter inserter{injector, workspace, accessibility, validator, actor, sleeper};
    Target target;
};

Rig* rig = nullptr;

void report(benchmark::State& state, std::vector<double> samples) {
    if (samples.empty())
        return;
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double q) { return samples[std::min(samples.size() - 1, std::size_t(q * samples.size()))]; };
    state.counters["median_ms"] = at(0.5) * 1000;
    state.counters["p90_ms"] = at(0.9) * 1000;
}

// Types four characters (as the user typing an abbreviation would) and waits until they show.
bool typeAbbreviation() {
    const QString before = rig->target.text();
    for (quint16 code : {keycode::a, quint16(1) /* s */, quint16(2) /* d */, quint16(3) /* f */})
        if (!rig->injector.postKey(code))
            return false;
    return rig->target.waitFor([&] { return rig->target.text() == before + QStringLiteral("asdf"); });
}

void BM_InsertionToVisibleText(benchmark::State& state) {
    std::vector<double> samples;
    MacroResult result;
    result.text = QStringLiteral("Best regards,");
    for (auto _ : state) {
        state.PauseTiming();
        if (!typeAbbreviation()) {
            state.SkipWithError("typing did not arrive");
            break;
        }
        const QString expected = rig->target.text().chopped(4) + result.text;
        const auto target = ExpansionTarget::capture(rig->workspace, rig->accessibility, QStringLiteral("f"));
        state.ResumeTiming();
        const auto start = SteadyClock::now();
        auto task = rig->inserter.insertPreparedExpansion(PreparedExpansion{result}, Snippet{}, *target, 4,
                                                          ExpansionInputState::Attempt{});
        const bool shown = rig->target.waitFor([&] { return rig->target.text() == expected; });
        const double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
        state.PauseTiming();
        const bool inserted = QCoro::waitFor(task); // the restore, outside the measured time
        state.ResumeTiming();
        if (!shown || !inserted) {
            state.SkipWithError("the text did not arrive");
            break;
        }
        state.SetIterationTime(seconds);
        samples.push_back(seconds);
    }
    report(state, samples);
}
BENCHMARK(BM_InsertionToVisibleText)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FloorFourDeletes(benchmark::State& state) {
    std::vector<double> samples;
    for (auto _ : state) {
        state.PauseTiming();
        if (!typeAbbreviation()) {
            state.SkipWithError("typing did not arrive");
            break;
        }
        const QString expected = rig->target.text().chopped(4);
        state.ResumeTiming();
        const auto start = SteadyClock::now();
        for (int i = 0; i < 4; ++i) {
            if (!rig->injector.postKey(keycode::deleteKey))
                state.SkipWithError("could not post Delete");
            std::this_thread::sleep_for(PreparedExpansionInserter::deletePause);
        }
        const bool shown = rig->target.waitFor([&] { return rig->target.text() == expected; });
        const double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
        if (!shown) {
            state.SkipWithError("the deletes did not arrive");
            break;
        }
        state.SetIterationTime(seconds);
        samples.push_back(seconds);
    }
    report(state, samples);
}
BENCHMARK(BM_FloorFourDeletes)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FloorPasteHandling(benchmark::State& state) {
    std::vector<double> samples;
    const QString text = QStringLiteral("Best regards,");
    rig->pasteboard.clearAndWrite({PasteboardItem{{{QStringLiteral("text/plain"), text.toUtf8()}}}});
    for (auto _ : state) {
        const QString expected = rig->target.text() + text;
        const auto start = SteadyClock::now();
        if (!rig->injector.postKey(keycode::v, modifier::control)) {
            state.SkipWithError("could not post the paste chord");
            break;
        }
        const bool shown = rig->target.waitFor([&] { return rig->target.text() == expected; });
        const double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
        if (!shown) {
            state.SkipWithError("the paste did not arrive");
            break;
        }
        state.SetIterationTime(seconds);
        samples.push_back(seconds);
    }
    report(state, samples);
}
BENCHMARK(BM_FloorPasteHandling)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Other servers starting at the same moment can take the display Xvfb picked; try again then.
    std::unique_ptr<quillmark::bench::PrivateXServer> server;
    for (int attempt = 0; attempt < 3 && !server; ++attempt) {
        server = std::make_unique<quillmark::bench::PrivateXServer>("800x600x24");
        xcb_connection_t* probe = server->name().empty() ? nullptr : xcb_connect(server->name().c_str(), nullptr);
        const bool up = probe && !xcb_connection_has_error(probe);
        if (probe)
            xcb_disconnect(probe);
        if (!up)
            server.reset();
    }
    if (!server) {
        std::fprintf(stderr, "no X server\n");
        return 1;
    }
    ::setenv("DISPLAY", server->name().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    Rig instance;
    rig = &instance;
    if (!rig->target.start()) {
        std::fprintf(stderr, "the target window did not start\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rig = nullptr;
    return 0;
}
