// The inline search over a library of 10,000 enabled snippets with 1 KB contents (plus 200 shared ones):
//   SearchLatency      from a change of the query to published results for a query found in a few titles,
//                      one found only deep in contents, and one found nowhere (every title, abbreviation and
//                      content is scanned), over an unchanged library (the last read is searched again) and
//                      with a write before every search (both sources read again);
//   ReadOnly, PrepareOnly, MatchOnly  the three parts of a search that reads: both reads, lower-casing and
//                      composing every text, and the matching over prepared candidates;
//   TypingTenCharacters ten characters typed 40 ms apart (a fast typist) or all at once: counters give how
//                      many searches ran at once at most and the time from the last key to the final list.
#include "library/Migrations.h"
#include "library/SharedSnippetCache.h"
#include "library/SnippetStore.h"
#include "support/Clock.h"
#include "ui/panels/InlineSearchViewModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

using namespace quillmark;

namespace {

constexpr int snippetCount = 10000;
constexpr int sharedCount = 200;

QString kilobyteOf(int i) {
    // Words so that lower-casing and matching see ordinary text, with a marker only some snippets carry.
    QString text = QStringLiteral("Dear customer, thank you for your message about order %1. ").arg(i);
    while (text.size() < 1100)
        text += QStringLiteral("We will get back to you shortly with more details on delivery and billing. ");
    text.truncate(1024);
    if (i % 1000 == 7)
        text.replace(700, 25, QStringLiteral("Reference: zebracrossing."));
    return text;
}

struct Library {
    QTemporaryDir dir;
    std::shared_ptr<DatabaseQueue> queue;
    std::shared_ptr<SnippetStore> store;
    std::shared_ptr<SharedSnippetCache> cache;

    Library() {
        queue = std::make_shared<DatabaseQueue>(dir.filePath(QStringLiteral("quillmark.sqlite")),
                                                DatabaseQueue::Mode::readWrite);
        Migrations::apply(*queue);
        store = std::make_shared<SnippetStore>(queue, std::make_shared<SystemClock>());
        cache = std::make_shared<SharedSnippetCache>(queue);
        std::vector<Snippet> snippets;
        const QDateTime base(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
        for (int i = 0; i < snippetCount; ++i) {
            Snippet s;
            s.id = QUuid::createUuid();
            s.title = i % 2500 == 3 ? QStringLiteral("Invoice reminder %1").arg(i) : QStringLiteral("Reply %1").arg(i);
            s.abbreviation = QStringLiteral(";r%1").arg(i);
            s.content = kilobyteOf(i);
            s.createdAt = base;
            s.updatedAt = base.addSecs(i);
            snippets.push_back(s);
        }
        store->commitImport({}, snippets);
        queue->write([&](SQLite::Database& db) {
            for (int i = 0; i < sharedCount; ++i) {
                CachedSharedSnippet s;
                s.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
                s.groupId = QStringLiteral("team");
                s.title = QStringLiteral("Team reply %1").arg(i);
                s.abbreviation = QStringLiteral(";t%1").arg(i);
                s.content = kilobyteOf(i);
                s.updatedAt = base.addSecs(i);
                SharedSnippetCache::upsertCachedSnippet(db, s);
            }
        });
    }
};

Library& library() {
    static Library instance;
    return instance;
}

// Runs the event loop until the model has finished `count` searches.
void waitForSearches(InlineSearchViewModel& model, int& finished, int count) {
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(30000);
    auto done = QObject::connect(&model, &InlineSearchViewModel::searchFinished, &loop, [&] {
        if (finished >= count)
            loop.quit();
    });
    if (finished < count)
        loop.exec();
    QObject::disconnect(done);
}

void SearchLatency(benchmark::State& state) {
    static const char* queries[] = {"invoice", "zebracrossing", "no such words"};
    const QString query = QString::fromLatin1(queries[state.range(0)]);
    InlineSearchViewModel model(InlineSearchSources::fromLibrary(library().store, library().cache));
    int finished = 0;
    QObject::connect(&model, &InlineSearchViewModel::searchFinished, [&] { ++finished; });
    qsizetype found = 0;
    const bool writeEachTime = state.range(1) != 0;
    Snippet touched = library().store->fetchEnabledSnippets(1).front();
    // The first search after opening reads in any case.
    model.setQuery(query);
    model.search();
    waitForSearches(model, finished, 1);
    for (auto _ : state) {
        if (writeEachTime) {
            state.PauseTiming();
            library().store->createSnippet(touched);
            state.ResumeTiming();
        }
        model.setQuery(QString());
        model.setQuery(query);
        model.search();
        waitForSearches(model, finished, finished + 1);
        found = model.results().size();
    }
    state.counters["results"] = double(found);
    state.SetLabel(query.toStdString() + (writeEachTime ? ", library changed" : ", library unchanged"));
}
BENCHMARK(SearchLatency)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

void ReadOnly(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(library().store->fetchEnabledSnippets());
        benchmark::DoNotOptimize(library().cache->activeSnippets());
    }
}
BENCHMARK(ReadOnly)->Unit(benchmark::kMillisecond);

void PrepareOnly(benchmark::State& state) {
    const std::vector<Snippet> local = library().store->fetchEnabledSnippets();
    const std::vector<CachedSharedSnippet> shared = library().cache->activeSnippets();
    for (auto _ : state)
        benchmark::DoNotOptimize(InlineSearchCandidates::prepare(local, shared));
}
BENCHMARK(PrepareOnly)->Unit(benchmark::kMillisecond);

void MatchOnly(benchmark::State& state) {
    const auto candidates =
        InlineSearchCandidates::prepare(library().store->fetchEnabledSnippets(), library().cache->activeSnippets());
    for (auto _ : state)
        benchmark::DoNotOptimize(candidates.matching(QStringLiteral("no such words")));
}
BENCHMARK(MatchOnly)->Unit(benchmark::kMillisecond);

void TypingTenCharacters(benchmark::State& state) {
    const int gapMs = int(state.range(0));
    const QString word = QStringLiteral("zebracross");
    int most = 0;
    double settleMs = 0;
    for (auto _ : state) {
        InlineSearchViewModel model(InlineSearchSources::fromLibrary(library().store, library().cache));
        int finished = 0;
        QObject::connect(&model, &InlineSearchViewModel::searchFinished, [&] { ++finished; });
        for (int i = 1; i <= word.size(); ++i) {
            model.setQuery(word.left(i));
            model.search();
            if (gapMs > 0) {
                QEventLoop pause;
                QTimer::singleShot(gapMs, &pause, &QEventLoop::quit);
                pause.exec();
            }
        }
        QElapsedTimer settle;
        settle.start();
        waitForSearches(model, finished, int(word.size()));
        settleMs = double(settle.nsecsElapsed()) / 1e6;
        most = std::max(most, model.mostSearchesInFlight());
        if (model.results().size() != 11)
            state.SkipWithError("the final list is not the one for the whole word");
    }
    state.counters["most_at_once"] = most;
    state.counters["last_key_to_list_ms"] = settleMs;
}
BENCHMARK(TypingTenCharacters)->Arg(0)->Arg(40)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    library();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
