// Cost of opening the library database: a fresh file with every migration, and an existing library of
// 10,000 snippets (the backup copy that precedes every open included).
#include "library/DatabaseManager.h"
#include "library/Snippet.h"
#include "support/Clock.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace quillmark;

static void BM_OpenFreshDatabase(benchmark::State& state) {
    TestClock clock;
    for (auto _ : state) {
        QTemporaryDir dir;
        const auto opened = DatabaseManager::openDatabase(dir.filePath("quillmark.sqlite"), clock);
        benchmark::DoNotOptimize(opened.queue.get());
    }
}
BENCHMARK(BM_OpenFreshDatabase)->Unit(benchmark::kMillisecond);

static void BM_OpenExistingLibrary(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath("quillmark.sqlite");
    TestClock clock;
    {
        const auto opened = DatabaseManager::openDatabase(path, clock);
        opened.queue->write([&](SQLite::Database& db) {
            Snippet s;
            s.createdAt = s.updatedAt = clock.now();
            for (int64_t i = 0; i < state.range(0); ++i) {
                s.id = QUuid::createUuid();
                s.abbreviation = QStringLiteral("abbr%1").arg(i);
                s.title = QStringLiteral("Snippet %1").arg(i);
                s.content = QString(400, QLatin1Char('x'));
                insertSnippet(db, s);
            }
        });
    }
    for (auto _ : state) {
        clock.advance(0.001); // one backup folder per open
        const auto opened = DatabaseManager::openDatabase(path, clock);
        benchmark::DoNotOptimize(opened.queue.get());
    }
    state.counters["fileMB"] = QFileInfo(path).size() / 1.0e6;
}
BENCHMARK(BM_OpenExistingLibrary)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
