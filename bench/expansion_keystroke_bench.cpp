// One typed key through the coordinator's keystroke handling (the revision raise of the capture thread, then
// handleKeystroke: the gates, the key buffer, the trie match, suggestions) with 10,000 local and 5,000 shared
// snippets loaded from a real library. The suggestion panel and the main queue are stand-ins that do nothing,
// and no expansion starts (no application is in front), so every key takes the full path.
// Target: a median under 20 µs per key.
#include "ExpansionBenchLibrary.h"

#include "expansion/ExpansionCoordinator.h"
#include "expansion/SuggestionPresenter.h"
#include "support/MainQueue.h"
#include "support/UserDefaults.h"

#include <QCoreApplication>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <cstring>

using namespace quillmark;

namespace {

using quillmark::bench::DiscardingQueue;
using quillmark::bench::NoPanel;

class NoFrontmostApplication final : public ExpansionTaskLauncher {
public:
    std::optional<ExpansionTarget> captureTarget(const QString&) override { return std::nullopt; }
    void expandImmediateMatch(TrieMatchResult, int, ExpansionInputState::Attempt, ExpansionTarget) override {}
    void expandDelimitedMatch(DelimiterMatchState::Match, int, ExpansionInputState::Attempt, ExpansionTarget) override {
    }
};

class MemoryDefaults final : public UserDefaults {
protected:
    std::optional<QVariant> storedValue(const QString&) const override { return std::nullopt; }
    void store(const QString&, const std::optional<QVariant>&) override {}
};

QString libraryPath;

void BM_HandleKeystroke(benchmark::State& state) {
    auto queue = std::make_shared<DatabaseQueue>(libraryPath, DatabaseQueue::Mode::readWrite);
    auto cache = std::make_shared<SharedSnippetCache>(queue);
    auto store = std::make_shared<SnippetStore>(queue, Clock::system(), *cache);
    auto defaults = std::make_shared<MemoryDefaults>();
    defaults->registerDefaults({{QStringLiteral("expansionEnabled"), true},
                                {QStringLiteral("triggerMode"),
                                 state.range(0) ? QStringLiteral("afterDelimiter") : QStringLiteral("immediate")}});
    ExpansionCoordinator::Dependencies deps;
    deps.store = store;
    deps.sharedCache = cache;
    deps.userDefaults = defaults;
    deps.suggestions = std::make_shared<NoPanel>();
    deps.mainQueue = std::make_shared<DiscardingQueue>();
    deps.taskLauncher = std::make_shared<NoFrontmostApplication>();
    auto coordinator = ExpansionCoordinator::create(std::move(deps));
    coordinator->reloadSnippetsNow();

    // Prose with abbreviations of both libraries in it (";lab", ";sq" ...), so matches, near-matches and
    // suggestions all occur.
    const QString text = QStringLiteral("Thanks for the note ;lab I will send the report ;sq tomorrow, "
                                        "see ;lzz and ;sbc; kind regards ;l");
    qsizetype i = 0;
    for (auto _ : state) {
        const quint64 revision = coordinator->noteInputEvent();
        coordinator->handleKeystroke(text.mid(i, 1), true, revision);
        i = (i + 1) % text.size();
    }
    state.counters["loadedIds"] = double(coordinator->loadedSnippetIDs().size());
}
BENCHMARK(BM_HandleKeystroke)
    ->ArgName("afterDelimiter")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 5 && std::strcmp(argv[1], "--populate") == 0) {
        bench::populateLibrary(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
        return 0;
    }
    QTemporaryDir dir;
    libraryPath = dir.filePath(QStringLiteral("quillmark.sqlite"));
    if (QProcess::execute(QCoreApplication::applicationFilePath(), {QStringLiteral("--populate"), libraryPath,
                                                                    QStringLiteral("10000"), QStringLiteral("5000")}) !=
        0)
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
