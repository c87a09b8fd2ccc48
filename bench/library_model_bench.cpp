// What the library window's model costs on a real library database:
//   ListRows            every row of the snippet list with its badge colour (no search, and with a search that
//                       keeps about a tenth), at 1,000, 5,000 and 10,000 snippets;
//   Load                one reload: wall time, and the main thread's own CPU time (the reads run on the store's
//                       worker; what is left on the main thread is publishing), at 5,000 (what each
//                       "snippetsDidSync" costs a library window) and 10,000 snippets;
//   ImportStatusRead    the count of active snippets among 2,000 imported ids in a 10,000-snippet library, the
//                       read the import runs on the main thread;
//   QuickEdits          20 editor saves of one snippet, one per event-loop turn: how many reach the store.
#include "BenchMain.h"
#include "LibraryBenchFixture.h"
#include "library/SnippetStore.h"
#include "support/Clock.h"
#include "support/NotificationCenter.h"
#include "ui/library/ConcurrentLibraryStore.h"
#include "ui/library/MainViewModel.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>

using namespace quillmark;
using namespace quillmark::bench;

namespace {

// A migrated library of `count` snippets in 10 groups, each snippet in a list shape (so every badge colour is
// drawn).
struct Library : LibraryDatabase {
    explicit Library(int count) {
        SnippetStore store(queue, Clock::system(), *cache);
        std::vector<SnippetGroup> groups;
        for (int g = 0; g < 10; ++g) {
            SnippetGroup group;
            group.id = snippetId(1'000'000 + g);
            group.name = QStringLiteral("Group %1").arg(g);
            group.sortOrder = g;
            groups.push_back(group);
        }
        std::vector<Snippet> snippets;
        for (int i = 0; i < count; ++i) {
            Snippet s =
                listSnippet(i, QStringLiteral("Snippet number %1 for the list").arg(i),
                            QStringLiteral("Dear customer, thank you for writing to us about order %1. ").arg(i) +
                                QString(120, QLatin1Char('x')));
            s.groupId = groups[size_t(i % 10)].id;
            snippets.push_back(s);
        }
        store.commitImport(groups, snippets);
    }
};

Library& libraryOf(int count) {
    static std::map<int, std::unique_ptr<Library>> libraries;
    auto& library = libraries[count];
    if (!library)
        library = std::make_unique<Library>(count);
    return *library;
}

struct Window {
    explicit Window(Library& library)
        : counting(std::make_shared<SaveCountingStore>(
              std::make_shared<ConcurrentLibraryStore>(library.queue, Clock::system(), library.cache))),
          model(counting, notifications, Clock::system(), [](qint64) {}) {}

    NotificationCenter notifications;
    std::shared_ptr<SaveCountingStore> counting;
    MainViewModel model;
};

void ListRows(benchmark::State& state) {
    Window window(libraryOf(int(state.range(0))));
    finish(window.model.load());
    window.model.setSearchText(state.range(1) ? QStringLiteral("ORDER 1") : QString());
    size_t rows = 0;
    for (auto _ : state) {
        const std::vector<const Snippet*> list = window.model.filteredSnippets();
        int orange = 0;
        for (const Snippet* s : list)
            orange += window.model.abbreviationColor(*s) == AbbreviationColor::orange;
        benchmark::DoNotOptimize(orange);
        rows = list.size();
    }
    state.counters["rows"] = double(rows);
}
BENCHMARK(ListRows)->ArgsProduct({{1000, 5000, 10000}, {0, 1}})->Unit(benchmark::kMillisecond);

void Load(benchmark::State& state) {
    Window window(libraryOf(int(state.range(0))));
    finish(window.model.load());
    double mainCpu = 0;
    double worstMainCpu = 0;
    for (auto _ : state) {
        const double before = threadCpuMs();
        finish(window.model.load());
        const double spent = threadCpuMs() - before;
        mainCpu += spent;
        worstMainCpu = std::max(worstMainCpu, spent);
    }
    state.counters["mainThreadCpuMs"] = mainCpu / double(state.iterations());
    state.counters["worstMainThreadCpuMs"] = worstMainCpu;
}
BENCHMARK(Load)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The store's two reads of a load, on the calling thread, for comparison with the load's wall time.
void LoadReadsAlone(benchmark::State& state) {
    Library& library = libraryOf(int(state.range(0)));
    SnippetStore store(library.queue, Clock::system(), *library.cache);
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.fetchGroups());
        benchmark::DoNotOptimize(store.fetchCollection());
        benchmark::DoNotOptimize(store.activeSnippetCount());
    }
}
BENCHMARK(LoadReadsAlone)->Arg(10000)->Unit(benchmark::kMillisecond);

void ImportStatusRead(benchmark::State& state) {
    Library& library = libraryOf(10000);
    SnippetStore store(library.queue, Clock::system(), *library.cache);
    std::vector<QUuid> ids;
    for (int i = 0; i < 2000; ++i)
        ids.push_back(snippetId(i * 5));
    for (auto _ : state)
        benchmark::DoNotOptimize(store.importedSnippetStatus(ids));
}
BENCHMARK(ImportStatusRead)->Unit(benchmark::kMillisecond);

void QuickEdits(benchmark::State& state) {
    Window window(libraryOf(1000));
    finish(window.model.load());
    Snippet snippet = window.model.snippets().front();
    const qint64 base = window.model.editorContentRevision(snippet.id);
    for (auto _ : state) {
        window.counting->saves = 0;
        for (int i = 0; i < 20; ++i) {
            snippet.content += QLatin1Char('k');
            window.model.updateSnippet(snippet, base);
            QCoreApplication::processEvents();
        }
        while (window.model.hasEditTask(snippet.id))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    state.counters["storeWrites"] = double(window.counting->saves);
}
BENCHMARK(QuickEdits)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return bench::runBenchmarks<QCoreApplication>(argc, argv);
}
