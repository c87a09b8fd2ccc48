// What the library window's model costs on a real library database:
//   ListRows            every row of the snippet list with its badge colour (no search, and with a search that
//                       keeps about a tenth), at 1,000, 5,000 and 10,000 snippets;
//   Load                one reload: wall time, and the main thread's own CPU time (the reads run on the store's
//                       worker; what is left on the main thread is publishing), at 5,000 (what each
//                       "snippetsDidSync" costs a library window) and 10,000 snippets;
//   ImportStatusRead    the count of active snippets among 2,000 imported ids in a 10,000-snippet library, the
//                       read the import runs on the main thread;
//   QuickEdits          20 editor saves of one snippet, one per event-loop turn: how many reach the store.
#include "library/Migrations.h"
#include "library/SharedSnippetCache.h"
#include "library/SnippetStore.h"
#include "support/Clock.h"
#include "support/NotificationCenter.h"
#include "ui/library/ConcurrentLibraryStore.h"
#include "ui/library/MainViewModel.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <map>

using namespace quillmark;

namespace {

QUuid snippetId(int i) {
    return QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QChar('0')));
}

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Counts the editor saves that reach the real store.
class CountingStore final : public LibraryStore {
public:
    explicit CountingStore(std::shared_ptr<LibraryStore> inner) : inner_(std::move(inner)) {}
    int saves = 0;

    QCoro::Task<std::vector<SnippetGroup>> fetchGroups() override { return inner_->fetchGroups(); }
    QCoro::Task<SnippetCollectionSnapshot> fetchCollection() override { return inner_->fetchCollection(); }
    QCoro::Task<EditableSnippetSaveResult> saveEditableSnippet(Snippet snippet, qint64 baseRevision) override {
        ++saves;
        return inner_->saveEditableSnippet(std::move(snippet), baseRevision);
    }
    QCoro::Task<SnippetActivationResult> addSnippet(Snippet snippet, bool startDisabled) override {
        return inner_->addSnippet(std::move(snippet), startDisabled);
    }
    QCoro::Task<SnippetActivationResult> setSnippetEnabled(QUuid id, bool enabled, qint64 baseRevision) override {
        return inner_->setSnippetEnabled(id, enabled, baseRevision);
    }
    QCoro::Task<SharedSnippetActivationResult> setSharedSnippetEnabled(QString id, bool enabled) override {
        return inner_->setSharedSnippetEnabled(std::move(id), enabled);
    }
    QCoro::Task<> deleteSnippet(QUuid id) override { return inner_->deleteSnippet(id); }
    QCoro::Task<> moveSnippet(QUuid id, std::optional<QUuid> groupId) override {
        return inner_->moveSnippet(id, groupId);
    }
    QCoro::Task<> saveGroup(SnippetGroup group) override { return inner_->saveGroup(std::move(group)); }
    QCoro::Task<bool> deleteGroup(QUuid id) override { return inner_->deleteGroup(id); }
    QCoro::Task<qint64> activeSnippetCount() override { return inner_->activeSnippetCount(); }
    QCoro::Task<ImportCommitResult> commitImport(std::vector<SnippetGroup> groups,
                                                 std::vector<Snippet> snippets) override {
        return inner_->commitImport(std::move(groups), std::move(snippets));
    }
    QCoro::Task<ImportedSnippetStatus> importedSnippetStatus(std::vector<QUuid> ids) override {
        return inner_->importedSnippetStatus(std::move(ids));
    }
    QCoro::Task<std::vector<CachedSharedSnippet>> fetchAllSharedSnippets() override {
        return inner_->fetchAllSharedSnippets();
    }

private:
    std::shared_ptr<LibraryStore> inner_;
};

// A migrated library of `count` snippets in 10 groups: a third without abbreviation, a third sharing theirs
// with one other snippet, a third unique, so every badge colour is drawn.
struct Library {
    explicit Library(int count) {
        queue = std::make_shared<DatabaseQueue>(dir.filePath(QStringLiteral("quillmark.sqlite")),
                                                DatabaseQueue::Mode::readWrite);
        Migrations::apply(*queue);
        cache = std::make_shared<SharedSnippetCache>(queue);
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
            Snippet s;
            s.id = snippetId(i);
            s.title = QStringLiteral("Snippet number %1 for the list").arg(i);
            s.abbreviation = i % 3 == 0   ? QString()
                             : i % 3 == 1 ? QStringLiteral(";d%1").arg(i / 6)
                                          : QStringLiteral(";u%1").arg(i);
            s.content = QStringLiteral("Dear customer, thank you for writing to us about order %1. ").arg(i) +
                        QString(120, QLatin1Char('x'));
            s.groupId = groups[size_t(i % 10)].id;
            s.isEnabled = i % 7 != 0;
            s.fillInFieldsData = QByteArray("[]");
            s.createdAt = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
            s.updatedAt = s.createdAt.addSecs(i);
            snippets.push_back(s);
        }
        store.commitImport(groups, snippets);
    }

    QTemporaryDir dir;
    std::shared_ptr<DatabaseQueue> queue;
    std::shared_ptr<SharedSnippetCache> cache;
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
        : counting(std::make_shared<CountingStore>(
              std::make_shared<ConcurrentLibraryStore>(library.queue, Clock::system(), library.cache))),
          model(counting, notifications, Clock::system(), [](qint64) {}) {}

    // Runs the event loop until the task has finished, sleeping while nothing is due.
    template <typename T> void finish(QCoro::Task<T> task) {
        bool done = false;
        [](QCoro::Task<T> running, bool* finished) -> QCoro::Task<> {
            co_await running;
            *finished = true;
        }(std::move(task), &done);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    NotificationCenter notifications;
    std::shared_ptr<CountingStore> counting;
    MainViewModel model;
};

void ListRows(benchmark::State& state) {
    Window window(libraryOf(int(state.range(0))));
    window.finish(window.model.load());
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
    window.finish(window.model.load());
    double mainCpu = 0;
    double worstMainCpu = 0;
    for (auto _ : state) {
        const double before = threadCpuMs();
        window.finish(window.model.load());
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
    window.finish(window.model.load());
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
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
