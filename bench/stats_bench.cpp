// The statistics window over a library of 10,000 snippets, 100 of them images (about 1 MB of image data each):
//   ShowToFigures   from showing the view to the figures on screen (the read runs on a worker; the limit is
//                   100 ms), with the longest stretch the GUI thread went without turning its event loop, and
//                   the resident size after the showings;
//   ComputeOnly     the figures computed from snippets already in memory, for comparison;
//   ReadWholeRows   every live snippet read whole (images included), the read the view avoids;
//   ReadUsageFields the read the view makes: only the fields it shows.
#include "BenchMain.h"
#include "LibraryBenchFixture.h"
#include "library/SnippetStore.h"
#include "support/Clock.h"
#include "ui/statistics/StatCard.h"
#include "ui/statistics/StatsView.h"
#include "ui/statistics/StatsViewModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

using namespace quillmark;
using namespace quillmark::bench;

namespace {

constexpr int snippetCount = 10000;
constexpr int imageCount = 100;
constexpr int imageBytes = 1 << 20;

struct Library : LibraryDatabase {
    std::shared_ptr<SnippetStore> store;

    Library() {
        store = std::make_shared<SnippetStore>(queue, Clock::system());
        const QDateTime base(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
        const QByteArray image(imageBytes, '\x5a');
        std::vector<Snippet> snippets;
        snippets.reserve(snippetCount);
        for (int i = 0; i < snippetCount; ++i) {
            Snippet s;
            s.id = QUuid::createUuid();
            s.title = QStringLiteral("Snippet %1").arg(i);
            s.abbreviation = QStringLiteral(";s%1").arg(i);
            s.content = QStringLiteral("Content of snippet %1 ").arg(i) + QString(300, QLatin1Char('x'));
            s.usageCount = i % 37;
            s.isEnabled = i % 10 != 0;
            s.createdAt = base;
            s.updatedAt = base.addSecs(i);
            if (i % (snippetCount / imageCount) == 0) {
                s.contentType = ContentType::image;
                s.richContent = image;
            }
            snippets.push_back(std::move(s));
        }
        store->commitImport({}, snippets);
    }
};

Library& library() {
    static Library shared;
    return shared;
}

// One showing of the view, from show() to the figures painted: its time, and the longest gap between two turns
// of the GUI thread's event loop meanwhile.
struct Showing {
    double ms = 0;
    double showCallMs = 0;
    double untilFiguresMs = 0;
    double stallMs = 0;
    bool figures = false;
};

Showing showOnce(StatsView& view) {
    Showing showing;
    QElapsedTimer tick;
    QTimer probe;
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        showing.stallMs = std::max(showing.stallMs, tick.nsecsElapsed() / 1e6);
        tick.restart();
    });
    QEventLoop loop;
    QMetaObject::Connection connection =
        QObject::connect(&view.viewModel(), &StatsViewModel::changed, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    tick.start();
    probe.start();
    view.show();
    showing.showCallMs = clock.nsecsElapsed() / 1e6;
    showing.stallMs = std::max(showing.stallMs, showing.showCallMs);
    loop.exec();
    showing.untilFiguresMs = clock.nsecsElapsed() / 1e6;
    view.repaint(); // the figures painted
    showing.ms = clock.nsecsElapsed() / 1e6;
    probe.stop();
    QObject::disconnect(connection);
    showing.figures = view.expansionsCard()->value() != QLatin1String("0");
    return showing;
}

// The process's resident size in MB from /proc/self/status: "VmRSS:", "RssAnon:" (the heap) or "RssFile:".
double residentMb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.simplified().split(' ').value(1).toDouble() / 1024.0;
    return 0;
}

// The window is made once and shown again each time, as the statistics window is.
void BM_ShowToFigures(benchmark::State& state) {
    Library& lib = library();
    StatsView view(lib.store);
    view.resize(540, 440);
    const Showing first = showOnce(view);
    std::vector<double> stalls;
    double worstShowMs = 0;
    double worstShowCallMs = 0;
    std::vector<double> untilFigures;
    for (auto _ : state) {
        view.hide();
        const Showing showing = showOnce(view);
        state.SetIterationTime(showing.ms / 1000.0);
        worstShowMs = std::max(worstShowMs, showing.ms);
        worstShowCallMs = std::max(worstShowCallMs, showing.showCallMs);
        stalls.push_back(showing.stallMs);
        untilFigures.push_back(showing.untilFiguresMs);
        if (!showing.figures)
            state.SkipWithError("no figures");
    }
    std::sort(stalls.begin(), stalls.end());
    std::sort(untilFigures.begin(), untilFigures.end());
    state.counters["median_until_figures_ms"] = untilFigures.empty() ? 0 : untilFigures[untilFigures.size() / 2];
    state.counters["first_show_ms"] = first.ms;
    state.counters["first_show_stall_ms"] = first.stallMs;
    state.counters["worst_ms"] = worstShowMs;
    state.counters["worst_show_call_ms"] = worstShowCallMs;
    state.counters["median_gui_stall_ms"] = stalls.empty() ? 0 : stalls[stalls.size() / 2];
    state.counters["worst_gui_stall_ms"] = stalls.empty() ? 0 : stalls.back();
    // What the loads leave resident (the reads' connections and memory stay with the process).
    state.counters["rss_after_mb"] = residentMb("VmRSS:");
    state.counters["heap_after_mb"] = residentMb("RssAnon:");
    state.counters["file_after_mb"] = residentMb("RssFile:");
}
BENCHMARK(BM_ShowToFigures)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_ReadWholeRows(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(library().store->fetchAllSnippets());
}
BENCHMARK(BM_ReadWholeRows)->Unit(benchmark::kMillisecond);

void BM_ReadUsageFields(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(library().store->fetchUsageSnippets());
}
BENCHMARK(BM_ReadUsageFields)->Unit(benchmark::kMillisecond);

void BM_ComputeOnly(benchmark::State& state) {
    const std::vector<Snippet> snippets = library().store->fetchUsageSnippets();
    for (auto _ : state)
        benchmark::DoNotOptimize(StatsViewModel::compute(snippets));
}
BENCHMARK(BM_ComputeOnly)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return bench::runBenchmarks(argc, argv);
}
