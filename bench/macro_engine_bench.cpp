// Cost of turning a snippet's content into the text to insert: an ordinary 2,000-character content with a
// dozen tokens, and the worst nested libraries, which stop at the size cap or at the lookup cap. Each case
// reports the peak resident memory of the process (run one case per process with --benchmark_filter to read
// it per case).
#include "expansion/macros/MacroEngine.h"

#include <QHash>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

using namespace quillmark;

namespace {

const DateContext kContext{QStringLiteral("en_US"), QStringLiteral("Europe/Berlin"), {}};

double peakRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// A letter as people write one: plain prose with a dozen macros spread through it.
QString typicalContent() {
    const QString prose = QStringLiteral("Thank you for your message about the delivery. We checked the order and ");
    const QStringList tokens = {"%Y-%m-%d",
                                "%key:tab%",
                                "%snippet:sig%",
                                "%A, %B %d",
                                "%+1d%",
                                "%icudate:EEEE%",
                                "%@+7D%d.%m.%Y ",
                                "%clipboard",
                                "%nbsp%",
                                "%|",
                                "%filltext:name=Name%",
                                "%selectto%"};
    QString content;
    for (const QString& token : tokens) {
        content += prose.left(155);
        content += token;
    }
    while (content.size() < 2000)
        content += QLatin1Char('.');
    return content;
}

NestedSnippetLookup lookupIn(const QHash<QString, QString>& library) {
    return [&library](const QString& name) -> std::optional<NestedSnippetContent> {
        const auto it = library.constFind(name);
        if (it == library.constEnd())
            return std::nullopt;
        return NestedSnippetContent{*it, false};
    };
}

MacroOptions fixedOptions() {
    MacroOptions options;
    options.dates = kContext;
    options.clipboardText = [] { return QStringLiteral("copied text"); };
    return options;
}

void BM_TypicalContent(benchmark::State& state) {
    const QString content = typicalContent();
    QHash<QString, QString> library{{"sig", "Best regards,\nThe support team %key:return%"}};
    const auto lookup = lookupIn(library);
    const QDateTime base(QDate(2026, 3, 5), QTime(9, 7, 3), QTimeZone("Europe/Berlin"));
    const MacroOptions options = fixedOptions();
    for (auto _ : state)
        benchmark::DoNotOptimize(expandMacros(content, lookup, base, options));
    state.counters["content_chars"] = double(content.size());
    state.counters["peak_rss_MiB"] = peakRssMiB();
}
BENCHMARK(BM_TypicalContent)->Unit(benchmark::kMicrosecond);

// The same with the user's own settings read at every call, as the application runs it.
void BM_TypicalContentUserSettings(benchmark::State& state) {
    const QString content = typicalContent();
    QHash<QString, QString> library{{"sig", "Best regards,\nThe support team %key:return%"}};
    const auto lookup = lookupIn(library);
    const QDateTime base = QDateTime::currentDateTimeUtc();
    MacroOptions options;
    options.clipboardText = [] { return QStringLiteral("copied text"); };
    for (auto _ : state)
        benchmark::DoNotOptimize(expandMacros(content, lookup, base, options));
    state.counters["peak_rss_MiB"] = peakRssMiB();
}
BENCHMARK(BM_TypicalContentUserSettings)->Unit(benchmark::kMicrosecond);

// Ten references per level, eight levels: stops at the size cap.
void BM_NestedAtSizeCap(benchmark::State& state) {
    QHash<QString, QString> library;
    for (int level = 0; level < 7; ++level) {
        QString content = QStringLiteral("level %1 %Y ").arg(level);
        for (int k = 0; k < 10; ++k)
            content += QStringLiteral("%snippet:n%1%").arg(level + 1);
        library.insert(QStringLiteral("n%1").arg(level), content);
    }
    library.insert(QStringLiteral("n7"), QString(100, QChar(u'x')) + QStringLiteral("%key:tab%"));
    const auto lookup = lookupIn(library);
    const QDateTime base(QDate(2026, 3, 5), QTime(9, 7, 3), QTimeZone("Europe/Berlin"));
    const MacroOptions options = fixedOptions();
    qsizetype size = 0;
    for (auto _ : state) {
        const MacroResult r = expandMacros(QStringLiteral("%snippet:n0%"), lookup, base, options);
        size = r.text.size();
        benchmark::DoNotOptimize(r);
    }
    state.counters["output_chars"] = double(size);
    state.counters["peak_rss_MiB"] = peakRssMiB();
}
BENCHMARK(BM_NestedAtSizeCap)->Unit(benchmark::kMillisecond);

// Ten references per level to contents that end up empty: stops at the lookup cap.
void BM_NestedAtLookupCap(benchmark::State& state) {
    QHash<QString, QString> library;
    for (int level = 0; level < 7; ++level)
        library.insert(QStringLiteral("e%1").arg(level), QStringLiteral("%snippet:e%1%").arg(level + 1).repeated(10));
    library.insert(QStringLiteral("e7"), QString());
    const auto lookup = lookupIn(library);
    const QDateTime base(QDate(2026, 3, 5), QTime(9, 7, 3), QTimeZone("Europe/Berlin"));
    const MacroOptions options = fixedOptions();
    for (auto _ : state)
        benchmark::DoNotOptimize(expandMacros(QStringLiteral("%snippet:e0%"), lookup, base, options));
    state.counters["peak_rss_MiB"] = peakRssMiB();
}
BENCHMARK(BM_NestedAtLookupCap)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
