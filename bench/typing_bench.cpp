// Cost of the work done for every typed key (append to the key buffer, match, suggestions) and of reloading
// the abbreviations, for libraries of 1,000 to 100,000 snippets.
#include "capture/KeyBuffer.h"
#include "capture/SuggestionEngine.h"
#include "capture/TrieMatcher.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

using namespace quillmark;

namespace {

struct Library {
    QList<TrieMatcher::Entry> entries;
    QList<Suggestion> pairs;
};

// Abbreviations as people write them: short lower-case words, some with a leading marker, some upper-case and
// matched exactly, a few with accents.
Library makeLibrary(int count) {
    std::mt19937 rng(static_cast<unsigned>(count));
    std::uniform_int_distribution<int> length(2, 8);
    std::uniform_int_distribution<int> letter(0, 25);
    std::uniform_int_distribution<int> percent(0, 99);
    const QStringList accents = {QString::fromUtf8("\u00e9"), QString::fromUtf8("\u00fc"), QString::fromUtf8("\u00e7")};
    Library library;
    library.entries.reserve(count);
    library.pairs.reserve(count);
    for (int i = 0; i < count; ++i) {
        QString abbreviation;
        const int roll = percent(rng);
        if (roll < 30)
            abbreviation += u';';
        for (int n = length(rng); n > 0; --n)
            abbreviation += QChar(u'a' + letter(rng));
        if (roll >= 90)
            abbreviation += accents[static_cast<qsizetype>(roll % 3)];
        const bool caseSensitive = roll % 5 == 0;
        if (caseSensitive)
            abbreviation = abbreviation.toUpper();
        library.entries.append({abbreviation, QUuid::createUuid(), caseSensitive});
        library.pairs.append({abbreviation, QStringLiteral("Snippet %1").arg(i)});
    }
    return library;
}

const QString asciiTyping = QStringLiteral(
    "Thanks for the quick reply; I will send the signed contract tomorrow morning. ;addr ;sig please see attached "
    "notes and let me know if anything is missing from the proposal before we meet again next week. ");
const QString accentedTyping = QString::fromUtf8(
    "Merci pour la r\u00e9ponse rapide, je vous enverrai le contrat sign\u00e9 demain matin. Gr\u00fc\u00dfe aus "
    "M\u00fcnchen, \u00e7a va tr\u00e8s bien ;sig\u00e9 ");

void typingStep(benchmark::State& state, const QString& typing) {
    const Library library = makeLibrary(static_cast<int>(state.range(0)));
    TrieMatcher matcher;
    matcher.rebuild(library.entries);
    SuggestionEngine engine;
    engine.updateAbbreviations(library.pairs);
    KeyBuffer buffer;
    buffer.setTimeoutInterval(1e9);
    for (qsizetype i = 0; i < 60; ++i)
        buffer.append(typing.mid(i % typing.size(), 1));
    qsizetype position = 0;
    std::size_t suggested = 0;
    for (auto _ : state) {
        buffer.append(QStringView(typing).mid(position, 1));
        position = (position + 1) % typing.size();
        const QString current = buffer.current();
        auto match = matcher.match(current);
        auto suggestions = engine.suggestions(current);
        suggested += static_cast<std::size_t>(suggestions.size());
        benchmark::DoNotOptimize(match);
        benchmark::DoNotOptimize(suggestions);
    }
    state.counters["suggestionsPerKey"] =
        benchmark::Counter(static_cast<double>(suggested) / static_cast<double>(state.iterations()));
}

void BM_KeyStep(benchmark::State& state) {
    typingStep(state, asciiTyping);
}

void BM_KeyStepAccented(benchmark::State& state) {
    typingStep(state, accentedTyping);
}

void BM_TrieRebuild(benchmark::State& state) {
    const Library library = makeLibrary(static_cast<int>(state.range(0)));
    TrieMatcher matcher;
    for (auto _ : state)
        matcher.rebuild(library.entries);
}

// The first load after start: nothing to reuse from an earlier build.
void BM_TrieRebuildFresh(benchmark::State& state) {
    const Library library = makeLibrary(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto matcher = std::make_unique<TrieMatcher>();
        state.ResumeTiming();
        matcher->rebuild(library.entries);
        state.PauseTiming();
        matcher.reset();
        state.ResumeTiming();
    }
}

void BM_SuggestionUpdateFresh(benchmark::State& state) {
    const Library library = makeLibrary(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto engine = std::make_unique<SuggestionEngine>();
        state.ResumeTiming();
        engine->updateAbbreviations(library.pairs);
        state.PauseTiming();
        engine.reset();
        state.ResumeTiming();
    }
}

void BM_SuggestionUpdate(benchmark::State& state) {
    const Library library = makeLibrary(static_cast<int>(state.range(0)));
    SuggestionEngine engine;
    for (auto _ : state)
        engine.updateAbbreviations(library.pairs);
}

} // namespace

BENCHMARK(BM_KeyStep)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyStepAccented)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrieRebuild)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SuggestionUpdate)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrieRebuildFresh)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SuggestionUpdateFresh)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
