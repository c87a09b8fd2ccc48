// Cost of folding one synchronisation of shared libraries into the cache: 20,000 snippets in 200 groups, staged
// in pages of 500 and committed in one transaction. "commit" is that transaction's time. During it, one thread
// makes trivial reads and another reloads the expandable shared snippets (activeSnippets, what a reload
// reads): "readerMaxWaitMs" is the longest trivial read, "reloadMaxMs" the longest such reload that started
// while the commit ran, and "reloadsDuringCommit" how many of them finished before the commit did. Reads have
// their own connection, so both stay far below the commit's time.
#include "library/Migrations.h"
#include "library/SharedSnippetCache.h"

#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using namespace quillmark;

namespace {

constexpr int snippetCount = 20000;
constexpr int groupCount = 200;
constexpr int pageSize = 500;

using SteadyClock = std::chrono::steady_clock;

double millisecondsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

struct Library {
    QTemporaryDir dir;
    std::shared_ptr<DatabaseQueue> queue;
    Library()
        : queue(std::make_shared<DatabaseQueue>(dir.filePath(QStringLiteral("quillmark.sqlite")),
                                                DatabaseQueue::Mode::readWrite)) {
        Migrations::apply(*queue);
    }
};

QString groupId(int i) {
    return QStringLiteral("group-%1").arg(i % groupCount);
}

// The rows of one synchronisation; `revision` changes every text so a re-sync really rewrites them.
std::vector<std::vector<CachedSharedSnippet>> pages(int revision) {
    const QDateTime base(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    std::vector<std::vector<CachedSharedSnippet>> result;
    for (int i = 0; i < snippetCount; ++i) {
        if (i % pageSize == 0)
            result.emplace_back();
        CachedSharedSnippet s;
        s.id = QUuid::fromRfc4122(QByteArray::number(100000 + i).leftJustified(16, 'x')).toString(QUuid::WithoutBraces);
        s.groupId = groupId(i);
        s.title = QStringLiteral("Shared snippet %1 r%2").arg(i).arg(revision);
        s.abbreviation = QStringLiteral(";s%1").arg(i);
        s.content = QStringLiteral("Revision %1: ").arg(revision) + QString(200, QLatin1Char('x'));
        s.updatedAt = base.addSecs(static_cast<qint64>(i) * 7 % 86400 + revision);
        s.source = i % 2 ? QStringLiteral("member") : QStringLiteral("subscription");
        result.back().push_back(s);
    }
    return result;
}

QSet<QString> allGroups() {
    QSet<QString> set;
    for (int i = 0; i < groupCount; ++i)
        set.insert(groupId(i));
    return set;
}

SharedLibraryMetadata metadata() {
    SharedLibraryMetadata m;
    m.userID = QStringLiteral("user");
    for (int i = 0; i < groupCount; ++i)
        m.memberGroups.append(SyncGroup{groupId(i), QStringLiteral("Group %1").arg(i), std::nullopt,
                                        QStringLiteral("updated"), QStringLiteral("viewer")});
    m.syncedAt = QDateTime(QDate(2026, 1, 2), QTime(0, 0), Qt::UTC);
    return m;
}

struct Timings {
    double stageMsPerPage = 0;
    double commitMs = 0;
    double readerMaxWaitMs = 0;
    double reloadMaxMs = 0;
    double reloadsDuringCommit = 0;
};

// One whole session; every group reconciled, as a full refresh would be.
Timings runSession(SharedSnippetCache& cache, DatabaseQueue& queue,
                   const std::vector<std::vector<CachedSharedSnippet>>& rows, const QSet<QString>& groups,
                   const SharedLibraryMetadata& meta, bool withReaders = true) {
    Timings t;
    const QString session = QUuid::createUuid().toString(QUuid::WithoutBraces);
    cache.resetStaging(session, cache.syncGeneration());
    const auto stageStart = SteadyClock::now();
    for (const auto& page : rows)
        cache.stagePage(session, page);
    t.stageMsPerPage = millisecondsSince(stageStart) / static_cast<double>(rows.size());

    std::atomic<bool> committing{withReaders};
    double maxWait = 0;
    std::thread reader([&] {
        while (committing.load()) {
            const auto start = SteadyClock::now();
            queue.read([](SQLite::Database&) {});
            maxWait = std::max(maxWait, millisecondsSince(start));
            std::this_thread::yield();
        }
    });
    double reloadMax = 0;
    int reloadsDone = 0;
    std::thread reloader([&] {
        while (committing.load()) {
            const auto start = SteadyClock::now();
            benchmark::DoNotOptimize(cache.activeSnippets().size());
            reloadMax = std::max(reloadMax, millisecondsSince(start));
            if (committing.load())
                ++reloadsDone;
        }
    });
    const auto commitStart = SteadyClock::now();
    cache.commitStaging(session, groups, groups, {}, meta);
    t.commitMs = millisecondsSince(commitStart);
    committing = false;
    reader.join();
    reloader.join();
    t.readerMaxWaitMs = maxWait;
    t.reloadMaxMs = reloadMax;
    t.reloadsDuringCommit = reloadsDone;
    return t;
}

void report(benchmark::State& state, const Timings& sum, int runs) {
    state.counters["stageMsPerPage"] = sum.stageMsPerPage / runs;
    state.counters["commitMs"] = sum.commitMs / runs;
    state.counters["readerMaxWaitMs"] = sum.readerMaxWaitMs / runs;
    state.counters["reloadMaxMs"] = sum.reloadMaxMs / runs;
    state.counters["reloadsDuringCommit"] = sum.reloadsDuringCommit / runs;
}

} // namespace

// A first synchronisation into an empty cache: every row is an insert.
static void BM_CommitFirstSync(benchmark::State& state) {
    const auto rows = pages(0);
    const auto groups = allGroups();
    const auto meta = metadata();
    Timings sum;
    int runs = 0;
    for (auto _ : state) {
        Library library;
        SharedSnippetCache cache(library.queue);
        const Timings t = runSession(cache, *library.queue, rows, groups, meta);
        state.SetIterationTime(t.commitMs / 1000.0);
        sum.stageMsPerPage += t.stageMsPerPage;
        sum.commitMs += t.commitMs;
        sum.readerMaxWaitMs += t.readerMaxWaitMs;
        sum.reloadMaxMs += t.reloadMaxMs;
        sum.reloadsDuringCommit += t.reloadsDuringCommit;
        ++runs;
    }
    report(state, sum, runs);
}
BENCHMARK(BM_CommitFirstSync)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// A refresh of a full cache with new content for every snippet: every row is an update that keeps local choices.
static void BM_CommitResync(benchmark::State& state) {
    Library library;
    SharedSnippetCache cache(library.queue);
    const auto groups = allGroups();
    const auto meta = metadata();
    runSession(cache, *library.queue, pages(0), groups, meta);
    library.queue->write(
        [](SQLite::Database& db) { db.exec("UPDATE sharedSnippetsCache SET isEnabled = 0 WHERE rowid % 10 = 0"); });
    const auto rows = pages(1);
    Timings sum;
    int runs = 0;
    for (auto _ : state) {
        const Timings t = runSession(cache, *library.queue, rows, groups, meta);
        state.SetIterationTime(t.commitMs / 1000.0);
        sum.stageMsPerPage += t.stageMsPerPage;
        sum.commitMs += t.commitMs;
        sum.readerMaxWaitMs += t.readerMaxWaitMs;
        sum.reloadMaxMs += t.reloadMaxMs;
        sum.reloadsDuringCommit += t.reloadsDuringCommit;
        ++runs;
    }
    report(state, sum, runs);
}
BENCHMARK(BM_CommitResync)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The same refresh with nobody reading meanwhile: the commit's own cost.
static void BM_CommitResyncWithoutReaders(benchmark::State& state) {
    Library library;
    SharedSnippetCache cache(library.queue);
    const auto groups = allGroups();
    const auto meta = metadata();
    runSession(cache, *library.queue, pages(0), groups, meta);
    const auto rows = pages(1);
    for (auto _ : state)
        state.SetIterationTime(runSession(cache, *library.queue, rows, groups, meta, false).commitMs / 1000.0);
}
BENCHMARK(BM_CommitResyncWithoutReaders)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The read that feeds expansion after such a sync.
static void BM_ActiveSnippets(benchmark::State& state) {
    Library library;
    SharedSnippetCache cache(library.queue);
    runSession(cache, *library.queue, pages(0), allGroups(), metadata());
    for (auto _ : state)
        benchmark::DoNotOptimize(cache.activeSnippets().size());
}
BENCHMARK(BM_ActiveSnippets)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
