// Cost of the snippet store's hot operations over libraries of 1,000 and 10,000 snippets, each snippet with a
// full history of 20 versions (so the version table holds 20,000 or 200,000 rows and has no index on
// snippetId):
//   FetchEnabledSnippets  the read the expansion pipeline rebuilds its abbreviation index from;
//   FetchEnabledSqlOnly   for comparison: SQLite sorting the whole rows itself, not even decoding them;
//   EditorSave            one save from the editor (a version written and the history trimmed);
//   ImportCommit          5,000 snippets committed over a 10,000-snippet library, either all replacing stored
//                         snippets (every one gets a version and a trim) or all new;
//   PruneOneSnippet       one trim of one snippet's history: a whole scan of the version table, which is what an
//                         import would pay per snippet if it trimmed each history on its own.
#include "library/Migrations.h"
#include "library/SnippetStore.h"
#include "library/SnippetVersion.h"
#include "support/Clock.h"
#include "support/StorageForms.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <optional>

using namespace quillmark;

namespace {

constexpr int versionsPerSnippet = 20;

QUuid snippetId(int i) {
    return QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QChar('0')));
}

QDateTime base() {
    return QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
}

Snippet makeSnippet(int i, int revision) {
    Snippet s;
    s.id = snippetId(i);
    s.title = QStringLiteral("Snippet %1 r%2").arg(i).arg(revision);
    s.abbreviation = QStringLiteral(";s%1").arg(i);
    s.content = QStringLiteral("Revision %1 of snippet %2: ").arg(revision).arg(i) + QString(300, QLatin1Char('x'));
    s.isEnabled = i % 10 != 0;
    s.createdAt = base();
    s.updatedAt = base().addSecs(i);
    return s;
}

// QUILLMARK_BENCH_PRAGMAS="PRAGMA cache_size = -32768" (or any other connection settings) measures what they
// would change over the program's own connection settings (memory-mapped reads, SQLite's default page cache).
void applyConnectionTuning(DatabaseQueue& queue) {
    const QByteArray pragmas = qgetenv("QUILLMARK_BENCH_PRAGMAS");
    if (!pragmas.isEmpty())
        queue.inDatabase([&](SQLite::Database& db) { db.exec(pragmas.toStdString()); });
}

// A migrated library in a temporary folder: `count` snippets with full histories.
struct Library {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("quillmark.sqlite"));
    std::shared_ptr<DatabaseQueue> queue;

    explicit Library(int count) {
        open();
        Migrations::apply(*queue);
        queue->write([&](SQLite::Database& db) {
            for (int i = 0; i < count; ++i) {
                insertSnippet(db, makeSnippet(i, 0));
                for (int v = 0; v < versionsPerSnippet; ++v) {
                    SnippetVersion version;
                    version.id = QUuid::createUuid();
                    version.snippetId = snippetId(i);
                    version.title = QStringLiteral("Snippet %1 v%2").arg(i).arg(v);
                    version.abbreviation = QStringLiteral(";s%1").arg(i);
                    version.content = QString(300, QLatin1Char('v'));
                    version.createdAt = base().addSecs(v * 100000 + i);
                    version.insert(db);
                }
            }
        });
    }

    void open() {
        queue = std::make_shared<DatabaseQueue>(path, DatabaseQueue::Mode::readWrite);
        applyConnectionTuning(*queue);
    }
};

Library& library(int count) {
    // Built once per size and shared by the benchmarks that leave its shape unchanged.
    static std::map<int, std::unique_ptr<Library>> libraries;
    auto& entry = libraries[count];
    if (!entry)
        entry = std::make_unique<Library>(count);
    return *entry;
}

} // namespace

static void BM_FetchEnabledSnippets(benchmark::State& state) {
    Library& lib = library(static_cast<int>(state.range(0)));
    SnippetStore store(lib.queue, std::make_shared<TestClock>());
    size_t rows = 0;
    for (auto _ : state) {
        const auto snippets = store.fetchEnabledSnippets();
        rows = snippets.size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_FetchEnabledSnippets)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The same statement stepped without building Snippet values: the database's share of the read.
static void BM_FetchEnabledSqlOnly(benchmark::State& state) {
    Library& lib = library(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        lib.queue->read([&](SQLite::Database& db) {
            SQLite::Statement query(db, std::string("SELECT ") + snippetColumnList() +
                                            " FROM snippets WHERE isEnabled <> 0 AND isDeleted = 0 "
                                            "ORDER BY updatedAt DESC, id ASC LIMIT -1");
            int rows = 0;
            while (query.executeStep())
                ++rows;
            benchmark::DoNotOptimize(rows);
        });
    }
}
BENCHMARK(BM_FetchEnabledSqlOnly)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

static void BM_EditorSave(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Library& lib = library(count);
    auto clock = std::make_shared<TestClock>(1000.0, base().addYears(1));
    SnippetStore store(lib.queue, clock);
    int i = 0;
    for (auto _ : state) {
        // Every save of an existing snippet writes a version and trims its history back to 20, so the
        // library keeps its shape from one iteration to the next.
        clock->advance(1);
        Snippet edit = makeSnippet(i % count, i);
        const auto result = store.saveEditableSnippet(edit, 0);
        benchmark::DoNotOptimize(result.kind);
        i += 7;
    }
}
BENCHMARK(BM_EditorSave)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

static void BM_PruneOneSnippet(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Library& lib = library(count);
    int i = 0;
    for (auto _ : state) {
        lib.queue->write([&](SQLite::Database& db) {
            SQLite::Statement statement(db, "DELETE FROM snippetVersions WHERE rowid IN ("
                                            "SELECT rowid FROM snippetVersions WHERE snippetId = ? "
                                            "ORDER BY createdAt DESC LIMIT 100 OFFSET 20)");
            sql::bind(statement, 1, sql::value(snippetId(i++ % count)));
            statement.exec();
        });
    }
}
BENCHMARK(BM_PruneOneSnippet)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// 5,000 snippets over a 10,000-snippet library. Arg 1: the import replaces stored snippets; arg 0: all new.
// Each iteration starts from a fresh copy of the same library file (copying is not timed).
static void BM_ImportCommit(benchmark::State& state) {
    constexpr int libraryCount = 10000;
    constexpr int importCount = 5000;
    const bool replacing = state.range(0) != 0;
    Library& lib = library(libraryCount);
    lib.queue.reset(); // release the file while it is copied
    QTemporaryDir work;
    const QString copyPath = work.filePath(QStringLiteral("copy.sqlite"));

    std::vector<Snippet> snippets;
    for (int i = 0; i < importCount; ++i)
        snippets.push_back(makeSnippet(replacing ? i * 2 : libraryCount + i, 1));

    ImportCommitResult result;
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(copyPath);
        QFile::copy(lib.path, copyPath);
        std::optional<SnippetStore> store;
        auto queue = std::make_shared<DatabaseQueue>(copyPath, DatabaseQueue::Mode::readWrite);
        applyConnectionTuning(*queue);
        store.emplace(queue, std::make_shared<TestClock>(1000.0, base().addYears(1)));
        queue.reset();
        state.ResumeTiming();

        result = store->commitImport({}, snippets);

        state.PauseTiming();
        store.reset(); // closes the copy
        state.ResumeTiming();
    }
    state.counters["saved"] = static_cast<double>(result.savedSnippetCount);
    state.counters["enabled"] = static_cast<double>(result.enabledSnippetCount);
    lib.open();
}
BENCHMARK(BM_ImportCommit)->Arg(1)->Arg(0)->Iterations(3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
