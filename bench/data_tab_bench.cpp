// The settings window's Data page over a real library (one run each; the figures are counters):
//   ImportCSV/ImportJSON  10,000 snippets picked and imported through the page: the longest stretch the GUI
//                         thread went without turning its event loop (a 1 ms timer probe; the limit is 100 ms)
//                         and the commit's time (the limit is 1 s);
//   ExportJSON/ExportCSV  10,000 snippets, 100 of them images of 1 MB, read, encoded and written (limit 1 s),
//                         with the longest GUI-thread stall and the growth of the resident size at its peak;
//   SyncBurst             100 "snippetsDidSync" posted at once while a report is held: the status reads that
//                         reach the store (the limit is 2).
// The phases: store_commit_ms, status_ms and reload_ms are the parts of an import's commit_ms spent awaiting the
// store (the rest is the main thread's own work); read_ms, encode_ms, write_ms and commit_ms (the sync) those of an
// export run, and first_ms/first_read_ms its first run, which reads into memory the process has not used before.
// gui_stall_cpu_ms is the CPU time the GUI thread itself spent inside its longest stall: on a loaded machine
// the rest of a stall is time the thread waited for a core.
#include "LibraryBenchFixture.h"
#include "library/Migrations.h"
#include "library/SharedSnippetCache.h"
#include "library/SnippetStore.h"
#include "library/formats/LibraryCSV.h"
#include "library/formats/LibraryJSON.h"
#include "support/Clock.h"
#include "support/NotificationCenter.h"
#include "ui/library/ConcurrentLibraryStore.h"
#include "ui/settings/DataSettingsTab.h"
#include "ui/settings/FilePicker.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <ctime>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>

using namespace quillmark;

namespace {

constexpr int snippetCount = 10000;

class ScriptedPicker final : public FilePicker {
public:
    QString path;
    QStringList openFiles(const QString&, const QStringList&) override { return {path}; }
    std::optional<QString> saveFile(const QString&, const QString&, const QString&) override { return path; }
};

// The real store with its status reads counted, started and answered, and the time from each call to its
// answer on the GUI thread summed per kind of call: where an import's or an export's time goes.
class CountingStore final : public bench::ForwardingLibraryStore {
public:
    using bench::ForwardingLibraryStore::ForwardingLibraryStore;
    int statusStarted = 0;
    int statusAnswered = 0;
    double commitMs = 0;
    double statusMs = 0;
    double groupsMs = 0;
    double collectionMs = 0;
    double activeCountMs = 0;

    QCoro::Task<std::vector<SnippetGroup>> fetchGroups() override {
        auto reading = bench::ForwardingLibraryStore::fetchGroups();
        co_return co_await timed(std::move(reading), groupsMs);
    }
    QCoro::Task<SnippetCollectionSnapshot> fetchCollection() override {
        auto reading = bench::ForwardingLibraryStore::fetchCollection();
        co_return co_await timed(std::move(reading), collectionMs);
    }
    QCoro::Task<qint64> activeSnippetCount() override {
        auto counting = bench::ForwardingLibraryStore::activeSnippetCount();
        co_return co_await timed(std::move(counting), activeCountMs);
    }
    QCoro::Task<ImportCommitResult> commitImport(std::vector<SnippetGroup> groups,
                                                 std::vector<Snippet> snippets) override {
        auto committing = bench::ForwardingLibraryStore::commitImport(std::move(groups), std::move(snippets));
        co_return co_await timed(std::move(committing), commitMs);
    }
    QCoro::Task<ImportedSnippetStatus> importedSnippetStatus(std::vector<QUuid> ids) override {
        ++statusStarted;
        auto reading = bench::ForwardingLibraryStore::importedSnippetStatus(std::move(ids));
        ImportedSnippetStatus status = co_await timed(std::move(reading), statusMs);
        ++statusAnswered;
        co_return status;
    }

private:
    template <typename T> static QCoro::Task<T> timed(QCoro::Task<T> task, double& sumMs) {
        QElapsedTimer clock;
        clock.start();
        T value = co_await task;
        sumMs += double(clock.nsecsElapsed()) / 1e6;
        co_return value;
    }
};

double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The real export source with the time of its read split: the time spent inside the page's callbacks (encoding
// each snippet and writing it to the file) and the rest (the database's read).
class TimingExportSource final : public LibraryExportSource {
public:
    explicit TimingExportSource(std::shared_ptr<LibraryExportSource> source) : source_(std::move(source)) {}
    double readWallMs = 0;
    double readCpuMs = 0; // the reading thread's own CPU time, callbacks included
    double callbackMs = 0;

    bool read(const std::function<bool(std::vector<SnippetGroup>, qsizetype)>& begin,
              const std::function<bool(const Snippet&)>& visit) override {
        QElapsedTimer wall;
        wall.start();
        const double cpuBefore = threadCpuMs();
        const bool complete =
            source_->read([&](std::vector<SnippetGroup> groups,
                              qsizetype count) { return timed([&] { return begin(std::move(groups), count); }); },
                          [&](const Snippet& snippet) { return timed([&] { return visit(snippet); }); });
        readWallMs += double(wall.nsecsElapsed()) / 1e6;
        readCpuMs += threadCpuMs() - cpuBefore;
        return complete;
    }

private:
    template <typename F> bool timed(F f) {
        QElapsedTimer clock;
        clock.start();
        const bool result = f();
        callbackMs += double(clock.nsecsElapsed()) / 1e6;
        return result;
    }

    std::shared_ptr<LibraryExportSource> source_;
};

struct Page {
    QTemporaryDir dir;
    std::shared_ptr<DatabaseQueue> queue;
    std::shared_ptr<SharedSnippetCache> cache;
    NotificationCenter notifications;
    ScriptedPicker picker;
    std::shared_ptr<CountingStore> importStore;
    std::shared_ptr<TimingExportSource> exportSource;
    std::unique_ptr<DataSettingsTab> tab;

    Page() {
        queue = std::make_shared<DatabaseQueue>(dir.filePath(QStringLiteral("quillmark.sqlite")),
                                                DatabaseQueue::Mode::readWrite);
        Migrations::apply(*queue);
        cache = std::make_shared<SharedSnippetCache>(queue);
        auto clock = Clock::system();
        importStore = std::make_shared<CountingStore>(std::make_shared<ConcurrentLibraryStore>(queue, clock, cache));
        exportSource = std::make_shared<TimingExportSource>(std::make_shared<StoreExportSource>(queue, clock));
        tab = std::make_unique<DataSettingsTab>(
            DataSettingsServices{importStore, exportSource, notifications, clock, picker,
                                 [](const QString&, const AnalyticsProperties&) {}});
    }
};

std::vector<Snippet> makeSnippets(int images) {
    const QDateTime base(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    const QByteArray image(1 << 20, '\x5a');
    std::vector<Snippet> snippets;
    for (int i = 0; i < snippetCount; ++i) {
        Snippet s;
        s.id = QUuid::createUuid();
        s.title = QStringLiteral("Snippet %1").arg(i);
        s.abbreviation = QStringLiteral(";s%1").arg(i);
        s.content = QStringLiteral("Content of snippet %1 ").arg(i) + QString(200, QLatin1Char('x'));
        s.fillInFieldsData = QByteArray("[]");
        s.createdAt = base;
        s.updatedAt = base.addSecs(i);
        if (images > 0 && i % (snippetCount / images) == 0) {
            s.contentType = ContentType::image;
            s.richContent = image;
        }
        snippets.push_back(s);
    }
    return snippets;
}

struct Stall {
    double wallMs = 0;
    double cpuMs = 0; // the GUI thread's own CPU time within that stall
};

// Turns the event loop until `done` with a 1 ms probe; returns the longest gap between probe ticks.
Stall longestStall(const std::function<bool()>& done) {
    QElapsedTimer sinceTick;
    sinceTick.start();
    double cpuAtTick = threadCpuMs();
    Stall longest;
    auto tick = [&] {
        const double wall = double(sinceTick.nsecsElapsed()) / 1e6;
        const double cpu = threadCpuMs();
        if (wall > longest.wallMs)
            longest = {wall, cpu - cpuAtTick};
        sinceTick.restart();
        cpuAtTick = cpu;
    };
    QTimer probe;
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, tick);
    probe.start();
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    tick();
    return longest;
}

void importThroughPage(benchmark::State& state, const QString& name, const QByteArray& content) {
    for (auto _ : state) {
        Page page;
        page.picker.path = page.dir.filePath(name);
        QFile file(page.picker.path);
        file.open(QIODevice::WriteOnly);
        file.write(content);
        file.close();

        QElapsedTimer commit;
        double commitMs = 0;
        QObject::connect(page.tab.get(), &DataSettingsTab::stateChanged, [&] {
            if (page.tab->isWorking() && !commit.isValid())
                commit.start();
            else if (!page.tab->isWorking() && commit.isValid() && commitMs == 0)
                commitMs = double(commit.nsecsElapsed()) / 1e6;
        });
        QElapsedTimer total;
        total.start();
        page.tab->importLibrary();
        const Stall stall = longestStall([&] { return !page.tab->isImporting(); });
        state.counters["total_ms"] = double(total.nsecsElapsed()) / 1e6;
        state.counters["gui_stall_ms"] = stall.wallMs;
        state.counters["gui_stall_cpu_ms"] = stall.cpuMs;
        state.counters["commit_ms"] = commitMs;
        // The parts of commit_ms: the store's commit, the status reads (the library model's and the page's),
        // the library model's reload (groups, collection, active count).
        const CountingStore& store = *page.importStore;
        state.counters["store_commit_ms"] = store.commitMs;
        state.counters["status_ms"] = store.statusMs;
        state.counters["reload_ms"] = store.groupsMs + store.collectionMs + store.activeCountMs;
        state.counters["reload_collection_ms"] = store.collectionMs;
        state.counters["saved"] = page.tab->importResult() ? double(page.tab->importResult()->savedSnippetCount) : 0;
    }
}

void BM_ImportCSV(benchmark::State& state) {
    QByteArray table = kLibraryCSVHeader;
    for (int i = 0; i < snippetCount; ++i)
        table += QStringLiteral("\nSnippet %1,;s%1,Content of snippet %1 %2,plainText,,Group %3")
                     .arg(i)
                     .arg(QString(200, QLatin1Char('x')))
                     .arg(i % 20)
                     .toUtf8();
    importThroughPage(state, QStringLiteral("library.csv"), table);
}
BENCHMARK(BM_ImportCSV)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImportJSON(benchmark::State& state) {
    importThroughPage(state, QStringLiteral("library.json"), exportLibraryJSON(makeSnippets(0), {}));
}
BENCHMARK(BM_ImportJSON)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Takes every byte and keeps none: the encoders' own time, without a file.
class Discarding final : public QIODevice {
protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 size) override { return size; }
};

// The process's resident size now and its high-water mark since the last reset, in megabytes.
double statusMb(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(strlen(key))).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

void resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

void exportThroughPage(benchmark::State& state, ExportFormat format, const QString& name) {
    Page page;
    {
        SnippetStore store(page.queue, Clock::system());
        for (const Snippet& s : makeSnippets(100))
            store.createSnippet(s);
    }
    page.picker.path = page.dir.filePath(name);
    Stall worst;
    double totalMs = 0;
    double firstMs = 0;
    double firstReadMs = 0;
    double peakGrowthMb = 0;
    for (auto _ : state) {
        const double rssBefore = statusMb("VmRSS:");
        resetPeak();
        QElapsedTimer total;
        total.start();
        page.tab->exportLibrary(format);
        const Stall stall = longestStall([&] { return !page.tab->isWorking(); });
        totalMs += double(total.nsecsElapsed()) / 1e6;
        peakGrowthMb = std::max(peakGrowthMb, statusMb("VmHWM:") - rssBefore);
        if (firstMs == 0) {
            // The first run reads into memory the process has never touched, as a user's one export does.
            firstMs = totalMs;
            firstReadMs = page.exportSource->readWallMs - page.exportSource->callbackMs;
        }
        if (stall.wallMs > worst.wallMs)
            worst = stall;
    }
    const double runs = double(state.iterations());
    const double readMs = (page.exportSource->readWallMs - page.exportSource->callbackMs) / runs;
    const double callbackMs = page.exportSource->callbackMs / runs;

    // The encoder alone over the same rows, once, outside the timed runs.
    SnippetStore store(page.queue, Clock::system());
    const std::vector<Snippet> snippets = store.fetchAllSnippets();
    const std::vector<SnippetGroup> groups = store.fetchGroups();
    QElapsedTimer encoding;
    encoding.start();
    if (format == ExportFormat::json) {
        Discarding sink;
        sink.open(QIODevice::WriteOnly);
        writeLibraryJSON(sink, snippets, groups);
    } else {
        benchmark::DoNotOptimize(exportLibraryCSV(snippets, groups));
    }
    const double encodeMs = double(encoding.nsecsElapsed()) / 1e6;

    state.counters["bytes"] = double(QFile(page.picker.path).size());
    state.counters["first_ms"] = firstMs;
    state.counters["first_read_ms"] = firstReadMs;
    state.counters["read_ms"] = readMs;
    state.counters["encode_ms"] = encodeMs;
    // Handing the encoded pieces to the file (and the system's write-back hints) while the library is read.
    state.counters["write_ms"] = callbackMs - encodeMs;
    // What remains of a run: the file's commit, which syncs it to disk, and the hand-offs between threads.
    state.counters["commit_ms"] = totalMs / runs - page.exportSource->readWallMs / runs;
    state.counters["read_write_cpu_ms"] = page.exportSource->readCpuMs / runs;
    state.counters["peak_mb"] = peakGrowthMb;
    state.counters["gui_stall_ms"] = worst.wallMs;
    state.counters["gui_stall_cpu_ms"] = worst.cpuMs;
}

void BM_ExportJSON(benchmark::State& state) {
    exportThroughPage(state, ExportFormat::json, QStringLiteral("quillmark-library.json"));
}
BENCHMARK(BM_ExportJSON)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportCSV(benchmark::State& state) {
    exportThroughPage(state, ExportFormat::csv, QStringLiteral("quillmark-snippets.csv"));
}
BENCHMARK(BM_ExportCSV)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SyncBurst(benchmark::State& state) {
    for (auto _ : state) {
        Page page;
        page.picker.path = page.dir.filePath(QStringLiteral("library.json"));
        QFile file(page.picker.path);
        file.open(QIODevice::WriteOnly);
        file.write(exportLibraryJSON(makeSnippets(0), {}));
        file.close();
        page.tab->importLibrary();
        longestStall([&] { return !page.tab->isImporting(); });

        const int before = page.importStore->statusStarted;
        for (int i = 0; i < 100; ++i)
            page.notifications.post(notifications::snippetsDidSync);
        // Settled: every read answered and nothing new started for 200 ms.
        QElapsedTimer quiet;
        quiet.start();
        int seen = page.importStore->statusStarted;
        while (quiet.elapsed() < 200 || page.importStore->statusAnswered != page.importStore->statusStarted) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (page.importStore->statusStarted != seen) {
                seen = page.importStore->statusStarted;
                quiet.restart();
            }
        }
        state.counters["store_reads"] = page.importStore->statusStarted - before;
    }
}
BENCHMARK(BM_SyncBurst)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
