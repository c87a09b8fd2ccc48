// The statistics window over a library of 10,000 snippets, 100 of them images (about 1 MB of image data each):
//   ShowToFigures   from showing the view to the figures on screen (the read runs on a worker; the limit is
//                   100 ms), with the longest stretch the GUI thread went without turning its event loop;
//   ComputeOnly     the figures computed from snippets already in memory, for comparison;
//   ReadWholeRows   every live snippet read whole (images included), the read the view avoids;
//   ReadUsageFields the read the view makes: only the fields it shows.
#include "library/Migrations.h"
#include "library/SnippetStore.h"
#include "support/Clock.h"
#include "ui/settings/StatCard.h"
#include "ui/settings/StatsView.h"
#include "ui/settings/StatsViewModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

using namespace quillmark;

namespace {

constexpr int snippetCount = 10000;
constexpr int imageCount = 100;
constexpr int imageBytes = 1 << 20;

struct Library {
    QTemporaryDir dir;
    std::shared_ptr<DatabaseQueue> queue;
    std::shared_ptr<SnippetStore> store;

    Library() {
        queue = std::make_shared<DatabaseQueue>(dir.filePath(QStringLiteral("quillmark.sqlite")),
                                                DatabaseQueue::Mode::readWrite);
        Migrations::apply(*queue);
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

void BM_ShowToFigures(benchmark::State& state) {
    Library& lib = library();
    double worstStallMs = 0;
    double worstShowMs = 0;
    std::vector<double> stalls;
    for (auto _ : state) {
        StatsView view(lib.store);
        view.resize(540, 440);
        QElapsedTimer tick;
        double stallMs = 0;
        QTimer probe;
        probe.setInterval(1);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            stallMs = std::max(stallMs, tick.nsecsElapsed() / 1e6);
            tick.restart();
        });
        bool shown = false;
        QObject::connect(&view.viewModel(), &StatsViewModel::changed, [&] { shown = true; });
        QElapsedTimer clock;
        clock.start();
        tick.start();
        probe.start();
        view.show();
        while (!shown)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        QCoreApplication::processEvents(); // the figures painted
        const double ms = clock.nsecsElapsed() / 1e6;
        probe.stop();
        state.SetIterationTime(ms / 1000.0);
        worstShowMs = std::max(worstShowMs, ms);
        worstStallMs = std::max(worstStallMs, stallMs);
        stalls.push_back(stallMs);
        if (view.expansionsCard()->value() == QLatin1String("0"))
            state.SkipWithError("no figures");
    }
    state.counters["worst_ms"] = worstShowMs;
    state.counters["worst_gui_stall_ms"] = worstStallMs;
    std::sort(stalls.begin(), stalls.end());
    state.counters["median_gui_stall_ms"] = stalls.empty() ? 0 : stalls[stalls.size() / 2];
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
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
