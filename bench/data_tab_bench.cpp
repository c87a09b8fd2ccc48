// The settings window's Data page over a real library (one run each; the figures are counters):
//   ImportCSV/ImportJSON  10,000 snippets picked and imported through the page: the longest stretch the GUI
//                         thread went without turning its event loop (a 1 ms timer probe; the limit is 100 ms)
//                         and the commit's time (the limit is 1 s);
//   ExportJSON/ExportCSV  10,000 snippets, 100 of them images of 1 MB, read, encoded and written (limit 1 s).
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

#include <benchmark/benchmark.h>

#include <algorithm>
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

struct Page {
    QTemporaryDir dir;
    std::shared_ptr<DatabaseQueue> queue;
    std::shared_ptr<SharedSnippetCache> cache;
    NotificationCenter notifications;
    ScriptedPicker picker;
    std::unique_ptr<DataSettingsTab> tab;

    Page() {
        queue = std::make_shared<DatabaseQueue>(dir.filePath(QStringLiteral("quillmark.sqlite")),
                                                DatabaseQueue::Mode::readWrite);
        Migrations::apply(*queue);
        cache = std::make_shared<SharedSnippetCache>(queue);
        auto clock = Clock::system();
        tab = std::make_unique<DataSettingsTab>(
            DataSettingsServices{std::make_shared<ConcurrentLibraryStore>(queue, clock, cache),
                                 std::make_shared<ConcurrentLibraryStore>(queue, clock, cache), notifications, clock,
                                 picker, [](const QString&, const AnalyticsProperties&) {}});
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

// Runs `until` turns of the event loop with a 1 ms probe; returns the longest gap between probe ticks in ms.
double longestStall(const std::function<bool()>& done) {
    QElapsedTimer sinceTick;
    sinceTick.start();
    qint64 longest = 0;
    QTimer probe;
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTick.nsecsElapsed());
        sinceTick.restart();
    });
    probe.start();
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    longest = std::max(longest, sinceTick.nsecsElapsed());
    return double(longest) / 1e6;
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
        const double stall = longestStall([&] { return !page.tab->isImporting(); });
        state.counters["total_ms"] = double(total.nsecsElapsed()) / 1e6;
        state.counters["gui_stall_ms"] = stall;
        state.counters["commit_ms"] = commitMs;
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

void exportThroughPage(benchmark::State& state, ExportFormat format, const QString& name) {
    Page page;
    SnippetStore store(page.queue, Clock::system());
    for (const Snippet& s : makeSnippets(100))
        store.createSnippet(s);
    page.picker.path = page.dir.filePath(name);
    for (auto _ : state) {
        page.tab->exportLibrary(format);
        while (page.tab->isWorking())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    state.counters["bytes"] = double(QFile(page.picker.path).size());
}

void BM_ExportJSON(benchmark::State& state) {
    exportThroughPage(state, ExportFormat::json, QStringLiteral("quillmark-library.json"));
}
BENCHMARK(BM_ExportJSON)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportCSV(benchmark::State& state) {
    exportThroughPage(state, ExportFormat::csv, QStringLiteral("quillmark-snippets.csv"));
}
BENCHMARK(BM_ExportCSV)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
