// A full reload of the expansion index from a real library database: 10,000 local and 10,000 shared snippets,
// through the reads, the shared filter, the sorts, and the trie, suggestions, nested contents and ids.
//
//   Reload            one warm reload (target: under 50 ms)
//   Reads / Build     the two halves of it (ReadLocal / ReadShared: each read alone)
//   FullRowReads      the whole-row reads the index used to be built from, for comparison
//   MainThreadStall   how long typed keys take on the main thread while a reload runs on its worker, against
//                     the same typing without a reload (target: no key held up for 2 ms by the reload)
//   SharedIds         a reload of 28,000 shared snippets whose ids are random, or chosen so that Qt's own
//                     qHash(QUuid) gives them all one value (target: as fast as the random ones)
//
// Before the benchmarks the program prints the first reload of the process (target: under 50 ms as well).
// With --memory it instead reports the resident size around reloads of 18,000 local and 10,000 shared snippets:
// the empty process, the peak of the first reload (and of the heap alone), after it, and after twenty (of the library
// QUILLMARK_BENCH_LIBRARY names instead, when set).
#include "ExpansionBenchLibrary.h"

#include "expansion/ExpansionCoordinator.h"
#include "expansion/SnippetIndexSource.h"
#include "expansion/SuggestionPresenter.h"
#include "support/MainQueue.h"
#include "support/UserDefaults.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

using namespace quillmark;

namespace {

using quillmark::bench::DiscardingQueue;
using quillmark::bench::NoPanel;

using SteadyClock = std::chrono::steady_clock;

double millisecondsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

// CPU time of the whole process (every thread) and its minor page faults: on a busy machine these say more
// than the wall time, which includes the time the threads waited for a core.
struct ProcessUsage {
    double cpuMs = 0;
    double faults = 0;

    static ProcessUsage now() {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0; };
        return {ms(usage.ru_utime) + ms(usage.ru_stime), double(usage.ru_minflt)};
    }
};

// Runs the loop, reporting per iteration the process's CPU time and page faults beside the benchmark's own
// figures.
template <class Body> void measuredLoop(benchmark::State& state, Body body) {
    const ProcessUsage before = ProcessUsage::now();
    for (auto _ : state)
        body();
    const ProcessUsage after = ProcessUsage::now();
    state.counters["cpuMs"] = benchmark::Counter(after.cpuMs - before.cpuMs, benchmark::Counter::kAvgIterations);
    state.counters["faults"] = benchmark::Counter(after.faults - before.faults, benchmark::Counter::kAvgIterations);
}

class MemoryDefaults final : public UserDefaults {
protected:
    std::optional<QVariant> storedValue(const QString&) const override { return std::nullopt; }
    void store(const QString&, const std::optional<QVariant>&) override {}
};

// The store's reads, never able to tell that the library is unchanged: every reload asked for reads it again,
// where the coordinator would otherwise answer at once from the index in force.
class AlwaysRereadSource final : public SnippetIndexSource {
public:
    explicit AlwaysRereadSource(std::shared_ptr<SnippetIndexSource> reads) : reads_(std::move(reads)) {}
    std::vector<SnippetIndexRow> enabledLocalSnippets() override { return reads_->enabledLocalSnippets(); }
    std::vector<SnippetIndexRow> activeSharedSnippets() override { return reads_->activeSharedSnippets(); }

private:
    std::shared_ptr<SnippetIndexSource> reads_;
};

// One open library with a coordinator over it.
struct Loaded {
    std::shared_ptr<DatabaseQueue> queue;
    std::shared_ptr<SharedSnippetCache> cache;
    std::shared_ptr<SnippetStore> store;
    std::shared_ptr<ExpansionCoordinator> coordinator;

    explicit Loaded(const QString& path)
        : queue(std::make_shared<DatabaseQueue>(path, DatabaseQueue::Mode::readWrite)),
          cache(std::make_shared<SharedSnippetCache>(queue)),
          store(std::make_shared<SnippetStore>(queue, Clock::system(), *cache)) {
        ExpansionCoordinator::Dependencies deps;
        deps.store = store;
        deps.sharedCache = cache;
        deps.userDefaults = std::make_shared<MemoryDefaults>();
        deps.suggestions = std::make_shared<NoPanel>();
        deps.mainQueue = std::make_shared<DiscardingQueue>();
        deps.indexSource =
            std::make_shared<AlwaysRereadSource>(std::make_shared<StoreSnippetIndexSource>(store, cache));
        coordinator = ExpansionCoordinator::create(std::move(deps));
    }
};

QString libraryPath;

Loaded& loaded() {
    static Loaded instance(libraryPath);
    return instance;
}

void BM_Reload(benchmark::State& state) {
    auto& coordinator = *loaded().coordinator;
    // Through the pool, as the application reloads (the wait adds a hand-off of a few microseconds).
    measuredLoop(state, [&] { coordinator.reloadSnippets().waitForFinished(); });
    state.counters["ids"] = double(coordinator.loadedSnippetIDs().size());
}
BENCHMARK(BM_Reload)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_Reads(benchmark::State& state) {
    StoreSnippetIndexSource source(loaded().store, loaded().cache);
    measuredLoop(state, [&] {
        auto local = source.enabledLocalSnippets();
        auto shared = source.activeSharedSnippets();
        benchmark::DoNotOptimize(local.size() + shared.size());
    });
}
BENCHMARK(BM_Reads)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Each of the two reads alone (the reload runs them side by side).
void BM_ReadLocal(benchmark::State& state) {
    StoreSnippetIndexSource source(loaded().store, loaded().cache);
    measuredLoop(state, [&] { benchmark::DoNotOptimize(source.enabledLocalSnippets().size()); });
}
BENCHMARK(BM_ReadLocal)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_ReadShared(benchmark::State& state) {
    StoreSnippetIndexSource source(loaded().store, loaded().cache);
    measuredLoop(state, [&] { benchmark::DoNotOptimize(source.activeSharedSnippets().size()); });
}
BENCHMARK(BM_ReadShared)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_Build(benchmark::State& state) {
    StoreSnippetIndexSource source(loaded().store, loaded().cache);
    const auto local = source.enabledLocalSnippets();
    const auto shared = source.activeSharedSnippets();
    measuredLoop(state, [&] {
        ExpansionIndex index = buildExpansionIndex(local, shared);
        benchmark::DoNotOptimize(index.loadedIds.size());
    });
}
BENCHMARK(BM_Build)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_FullRowReads(benchmark::State& state) {
    for (auto _ : state) {
        auto local = loaded().store->fetchEnabledSnippets();
        auto shared = loaded().cache->activeSnippets();
        benchmark::DoNotOptimize(local.size() + shared.size());
    }
}
BENCHMARK(BM_FullRowReads)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Keys typed on this (the main) thread while a reload runs on the pool: how long the slowest keys took, against
// the same typing without a reload (on a busy machine both include the time this thread was not scheduled).
void BM_MainThreadStall(benchmark::State& state) {
    auto& coordinator = *loaded().coordinator;
    const QString keys = QStringLiteral("hello there, see you ;la tomorrow ");
    const bool reloading = state.range(0) != 0;
    std::vector<double> latencies;
    for (auto _ : state) {
        QFuture<void> reload = reloading ? coordinator.reloadSnippets() : QFuture<void>();
        const auto began = SteadyClock::now();
        int i = 0;
        while (reloading ? !reload.isFinished() : millisecondsSince(began) < 100) {
            const auto start = SteadyClock::now();
            const quint64 revision = coordinator.noteInputEvent();
            coordinator.handleKeystroke(keys.mid(i++ % keys.size(), 1), true, revision);
            latencies.push_back(millisecondsSince(start));
        }
        if (reloading)
            reload.waitForFinished();
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["keys"] = double(latencies.size());
    state.counters["p99KeyMs"] = latencies[latencies.size() * 99 / 100];
    state.counters["p999KeyMs"] = latencies[latencies.size() * 999 / 1000];
    state.counters["worstKeyMs"] = latencies.back();
}
BENCHMARK(BM_MainThreadStall)->ArgName("reloading")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);

// 28,000 shared snippets, their ids random (0) or colliding under Qt's hash (1), each library filled once.
void BM_SharedIds(benchmark::State& state) {
    static QTemporaryDir dir;
    static std::unique_ptr<Loaded> libraries[2];
    const bool colliding = state.range(0) != 0;
    std::unique_ptr<Loaded>& library = libraries[colliding ? 1 : 0];
    if (!library) {
        const QString path =
            dir.filePath(colliding ? QStringLiteral("colliding.sqlite") : QStringLiteral("random.sqlite"));
        if (QProcess::execute(QCoreApplication::applicationFilePath(),
                              {QStringLiteral("--populate"), path, QStringLiteral("0"), QStringLiteral("28000"),
                               colliding ? QStringLiteral("colliding") : QStringLiteral("random")}) != 0) {
            state.SkipWithError("populating the library failed");
            return;
        }
        library = std::make_unique<Loaded>(path);
    }
    measuredLoop(state, [&] { library->coordinator->reloadSnippets().waitForFinished(); });
    state.counters["ids"] = double(library->coordinator->loadedSnippetIDs().size());
}
BENCHMARK(BM_SharedIds)
    ->ArgName("colliding")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime();

// Resident sizes in MB, from /proc: all, its anonymous part (the heap) and its file-backed part (the mapped
// database), and the peak of all.
struct Resident {
    double all = 0;
    double anonymous = 0;
    double file = 0;
    double peak = 0;
};

Resident resident() {
    QFile status(QStringLiteral("/proc/self/status"));
    Resident r;
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            const double value = line.simplified().split(' ').value(1).toDouble() / 1024.0;
            if (line.startsWith("VmRSS:"))
                r.all = value;
            else if (line.startsWith("RssAnon:"))
                r.anonymous = value;
            else if (line.startsWith("RssFile:"))
                r.file = value;
            else if (line.startsWith("VmHWM:"))
                r.peak = value;
        }
    }
    return r;
}

void resetPeak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

int memoryReport(const QString& program) {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("quillmark.sqlite"));
    // QUILLMARK_BENCH_LIBRARY names a library filled earlier (the application's own, say); otherwise it is filled
    // by a child process, so nothing of the writing stays in this one.
    if (qEnvironmentVariableIsSet("QUILLMARK_BENCH_LIBRARY"))
        path = qEnvironmentVariable("QUILLMARK_BENCH_LIBRARY");
    else if (QProcess::execute(
                 program, {QStringLiteral("--populate"), path, QStringLiteral("18000"), QStringLiteral("10000")}) != 0)
        return 1;
    Loaded library(path);
    const Resident empty = resident();
    resetPeak();
    // Through a worker thread, as the application reloads. The heap's own peak is sampled meanwhile (the
    // kernel's peak counts the mapped database file too).
    std::atomic<bool> sampling{true};
    double heapPeak = empty.anonymous;
    std::thread sampler([&] {
        while (sampling.load()) {
            heapPeak = std::max(heapPeak, resident().anonymous);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const auto start = SteadyClock::now();
    library.coordinator->reloadSnippets().waitForFinished();
    const double firstMs = millisecondsSince(start);
    sampling = false;
    sampler.join();
    // The heap is trimmed on the reload's thread after its waiters are told: the sizes are read once it is done.
    const auto settled = [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return resident();
    };
    const Resident first = settled();
    for (int i = 1; i < 20; ++i)
        library.coordinator->reloadSnippets().waitForFinished();
    const Resident twenty = settled();
    std::printf("memory, %s (%lld loaded ids); MB resident (heap + mapped file):\n",
                qEnvironmentVariableIsSet("QUILLMARK_BENCH_LIBRARY") ? "the given library"
                                                                     : "18,000 local and 10,000 shared snippets",
                static_cast<long long>(library.coordinator->loadedSnippetIDs().size()));
    const auto line = [](const char* what, const Resident& r) {
        std::printf("  %-24s %7.1f (%6.1f + %6.1f)\n", what, r.all, r.anonymous, r.file);
    };
    line("empty process", empty);
    line("after the first reload", first);
    line("after twenty reloads", twenty);
    // The reads map the database file for their length: its pages are the system's file cache, counted in the
    // kernel's peak while mapped and given back with the map, so the limit is the heap's.
    std::printf("  first reload: peak +%.1f MB, of it the heap +%.1f MB (limit +40), the rest the database file "
                "mapped while it is read; %.1f ms\n",
                first.peak - empty.all, heapPeak - empty.anonymous, firstMs);
    std::printf("  twenty reloads: %+.1f MB against the first (limit 8, the heap's growth before a trim)\n",
                twenty.all - first.all);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if ((argc == 5 || argc == 6) && std::strcmp(argv[1], "--populate") == 0) {
        bench::populateLibrary(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                               argc == 6 && std::strcmp(argv[5], "colliding") == 0);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--memory") == 0)
        return memoryReport(QCoreApplication::applicationFilePath());

    QTemporaryDir dir;
    libraryPath = dir.filePath(QStringLiteral("quillmark.sqlite"));
    // QUILLMARK_BENCH_LIBRARY names a library filled earlier with --populate (for profiling this process alone).
    if (qEnvironmentVariableIsSet("QUILLMARK_BENCH_LIBRARY"))
        libraryPath = qEnvironmentVariable("QUILLMARK_BENCH_LIBRARY");
    else if (QProcess::execute(
                 QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--populate"), libraryPath, QStringLiteral("10000"), QStringLiteral("10000")}) != 0)
        return 1;

    // Through the pool, as the application's first reload runs.
    const ProcessUsage before = ProcessUsage::now();
    const auto start = SteadyClock::now();
    loaded().coordinator->reloadSnippets().waitForFinished();
    const double elapsed = millisecondsSince(start);
    const ProcessUsage after = ProcessUsage::now();
    std::printf("first reload of the process: %.1f ms, %.1f ms of CPU, %.0f page faults (%lld loaded ids)\n", elapsed,
                after.cpuMs - before.cpuMs, after.faults - before.faults,
                static_cast<long long>(loaded().coordinator->loadedSnippetIDs().size()));

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
