// One complete synchronisation of 10,000 shared snippets (50 pages of 200) from the loopback stand-in of the
// service, through the real service client, synchroniser and cache on a temporary database.
//   pageMaxMs     longest time from a page's answer to the request of the next one (staging it, on the
//                 cache's worker thread, plus the hops there and back): an upper bound of staging a page;
//   commitMs      from the last page's answer to the announcement of the commit (staging the last page,
//                 the commit and publishing);
//   readerMaxWaitMs  the longest trivial store read made on another thread while the commit ran;
//   mainStallMs   the longest gap between ticks of a 1 ms main-thread timer over the whole run;
//   sessions      synchronisation sessions the service saw (first pages asked for).
// A second benchmark times the cache's part alone (see BM_CacheShareOfSync).
#include "account/QuillmarkAPIClient.h"
#include "account/SharedLibrarySyncService.h"
#include "library/Migrations.h"
#include "library/SharedSnippetCache.h"
#include "library/SnippetStore.h"
#include "support/Clock.h"
#include "support/FakeUserDefaults.h"
#include "support/LoopbackService.h"
#include "support/NotificationCenter.h"
#include "support/Scheduler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace quillmark;

namespace {

constexpr int pageCount = 50;
constexpr int pageSize = 200;

QList<QJsonObject> syncPages() {
    QList<QJsonObject> pages;
    const QList<SyncGroup> groups{SyncGroup{QStringLiteral("team"), QStringLiteral("Team"), std::nullopt,
                                            QStringLiteral("updated"), std::nullopt}};
    for (int p = 0; p < pageCount; ++p) {
        SyncResponse page;
        page.memberGroups = groups;
        page.serverTime = QStringLiteral("2026-06-01T12:00:00Z");
        for (int i = 0; i < pageSize; ++i) {
            SyncSnippet s;
            s.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            s.groupId = QStringLiteral("team");
            s.title = QStringLiteral("Shared %1").arg(p * pageSize + i);
            s.abbreviation = QStringLiteral(";s%1").arg(p * pageSize + i);
            s.content = QString(200, QLatin1Char('x'));
            s.action = QStringLiteral("updated");
            s.updatedAt = QStringLiteral("2026-05-01T10:00:00.123Z");
            page.snippets.append(s);
        }
        if (p + 1 < pageCount) {
            page.hasMore = true;
            page.nextCursor = QStringLiteral("c%1").arg(p + 1);
        }
        pages.append(page.toJson());
    }
    return pages;
}

void BM_FullSharedSync(benchmark::State& state) {
    int argc = 1;
    char name[] = "shared_sync_bench";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    for (auto _ : state) {
        test::LoopbackService service;
        service.addUser({QStringLiteral("user-1"), QStringLiteral("one@example.org"), QString()});
        const QString token = service.issueAccessToken(QStringLiteral("user-1"));
        service.setSyncPages(syncPages());

        QTemporaryDir dir;
        auto queue = std::make_shared<DatabaseQueue>(dir.filePath(QStringLiteral("quillmark.sqlite")),
                                                     DatabaseQueue::Mode::readWrite);
        Migrations::apply(*queue);
        SharedSnippetCache cache(queue);
        SnippetStore store(queue, Clock::system(), cache);
        QObject context;
        QtScheduler scheduler(&context);
        NotificationCenter centre;
        FakeUserDefaults defaults;
        QuillmarkAPIClient client(
            service.origin(), [token] { return std::optional<QString>(token); }, Clock::system());

        QElapsedTimer clock;
        clock.start();
        double lastAnswer = 0;
        double pageMax = 0;
        double committed = -1;
        std::atomic<bool> committing{false};
        QEventLoop loop;
        SharedLibrarySyncService::Collaborators c{
            cache,
            scheduler,
            centre,
            defaults,
            Clock::system(),
            [] {
                return SharedSyncAccess{QStringLiteral("user-1"), true, true};
            },
            [&](QString path) -> QCoro::Task<SyncResponse> {
                if (lastAnswer > 0)
                    pageMax = std::max(pageMax, clock.nsecsElapsed() / 1e6 - lastAnswer);
                SyncResponse page = co_await client.request<SyncResponse>(QStringLiteral("GET"), path);
                lastAnswer = clock.nsecsElapsed() / 1e6;
                if (!page.nextCursor)
                    committing = true;
                co_return page;
            },
            [](const QString&) { return std::optional<QString>(); },
            [](QString, QString) -> QCoro::Task<> { co_return; },
            [&] {
                committed = clock.nsecsElapsed() / 1e6 - lastAnswer;
                committing = false;
                loop.quit();
            },
            nullptr};
        SharedLibrarySyncService sync(std::move(c));

        std::atomic<bool> stop{false};
        std::atomic<double> readerMax{0};
        std::thread reader([&] {
            while (!stop) {
                const auto start = std::chrono::steady_clock::now();
                store.countSnippets();
                const double ms =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                if (committing && ms > readerMax)
                    readerMax = ms;
            }
        });
        double lastTick = clock.nsecsElapsed() / 1e6;
        double mainStall = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const double now = clock.nsecsElapsed() / 1e6;
            mainStall = std::max(mainStall, now - lastTick);
            lastTick = now;
        });
        ticker.start(1);

        sync.sync();
        QTimer::singleShot(300000, &loop, &QEventLoop::quit);
        loop.exec();
        stop = true;
        reader.join();
        ticker.stop();

        int sessions = 0;
        for (const auto& request : service.requestsTo("/api/v1/me/sync"))
            if (!request.queryValue("cursor"))
                ++sessions;
        state.counters["pageMaxMs"] = pageMax;
        state.counters["commitMs"] = committed;
        state.counters["readerMaxWaitMs"] = readerMax.load();
        state.counters["mainStallMs"] = mainStall;
        state.counters["sessions"] = sessions;
        state.counters["cached"] = static_cast<double>(cache.fetchAllSnippets().size());
    }
}

// The cache's own share of the same download, without the service and the thread hops: each page staged and
// the whole commit, timed directly. "stageMaxMs" is the slowest page, "commitOnlyMs" the commit transaction.
void BM_CacheShareOfSync(benchmark::State& state) {
    const QList<QJsonObject> pages = syncPages();
    for (auto _ : state) {
        QTemporaryDir dir;
        auto queue = std::make_shared<DatabaseQueue>(dir.filePath(QStringLiteral("quillmark.sqlite")),
                                                     DatabaseQueue::Mode::readWrite);
        Migrations::apply(*queue);
        SharedSnippetCache cache(queue);
        const QString session = QUuid::createUuid().toString(QUuid::WithoutBraces);
        cache.resetStaging(session, cache.syncGeneration());
        double stageMax = 0;
        QSet<QString> team{QStringLiteral("team")};
        for (const QJsonObject& json : pages) {
            const SyncResponse page = SyncResponse::fromJson(json);
            std::vector<CachedSharedSnippet> rows;
            for (const SyncSnippet& snippet : page.snippets)
                rows.push_back(SharedLibrarySyncService::makeCachedSnippet(snippet, team));
            QElapsedTimer timer;
            timer.start();
            cache.stagePage(session, rows);
            stageMax = std::max(stageMax, timer.nsecsElapsed() / 1e6);
        }
        QElapsedTimer timer;
        timer.start();
        cache.commitStaging(session, team, {}, {}, std::nullopt);
        state.counters["stageMaxMs"] = stageMax;
        state.counters["commitOnlyMs"] = timer.nsecsElapsed() / 1e6;
    }
}

} // namespace

BENCHMARK(BM_CacheShareOfSync)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullSharedSync)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
