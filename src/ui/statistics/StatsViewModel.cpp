#include "ui/statistics/StatsViewModel.h"

#include "library/SnippetStore.h"
#include "support/BackgroundJobs.h"

#include <QCoro/QCoroFuture>
#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>
#include <limits>

namespace quillmark {
namespace {

Q_LOGGING_CATEGORY(lcStatsViewModel, "app.quillmark.StatsViewModel")

qint64 saturatingAdd(qint64 a, qint64 b) {
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

qint64 saturatingMultiply(qint64 a, qint64 b) {
    qint64 product = 0;
    if (__builtin_mul_overflow(a, b, &product))
        return (a < 0) != (b < 0) ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    return product;
}

struct Outcome {
    std::optional<StatsViewModel::Figures> figures;
    QString error;
};

} // namespace

StatsViewModel::StatsViewModel(std::shared_ptr<SnippetStore> store, QObject* parent)
    : QObject(parent), store_(std::move(store)) {}

StatsViewModel::Figures StatsViewModel::compute(const std::vector<Snippet>& snippets) {
    Figures figures;
    for (const Snippet& snippet : snippets) {
        if (snippet.isEnabled)
            ++figures.activeSnippets;
        figures.totalExpansions = saturatingAdd(figures.totalExpansions, snippet.usageCount);
    }
    // Equal counts keep the order of the read (newest first).
    std::vector<const Snippet*> order;
    order.reserve(snippets.size());
    for (const Snippet& snippet : snippets)
        order.push_back(&snippet);
    const size_t shown = std::min<size_t>(order.size(), topCount);
    std::stable_sort(order.begin(), order.end(),
                     [](const Snippet* a, const Snippet* b) { return a->usageCount > b->usageCount; });
    for (size_t i = 0; i < shown; ++i)
        figures.topSnippets.append(*order[i]);
    figures.timeSaved = formatTimeSaved(saturatingMultiply(figures.totalExpansions, secondsPerExpansion));
    return figures;
}

QString StatsViewModel::formatTimeSaved(qint64 seconds) {
    seconds = std::max<qint64>(seconds, 0);
    if (seconds < 3600)
        return QStringLiteral("%1m").arg(seconds / 60);
    return QStringLiteral("%1h %2m").arg(seconds / 3600).arg(seconds % 3600 / 60);
}

QCoro::Task<> StatsViewModel::load() {
    QPointer<StatsViewModel> self(this);
    std::shared_ptr<SnippetStore> store = store_;
    QFuture<Outcome> reading = BackgroundJobs::run([store] {
        Outcome result;
        try {
            result.figures = compute(store->fetchUsageSnippets());
        } catch (const std::exception& e) {
            result.error = QString::fromUtf8(e.what());
        } catch (...) {
            result.error = QStringLiteral("unknown error");
        }
        return result;
    });
    const Outcome outcome = co_await reading;
    if (!self)
        co_return;
    if (!outcome.figures) {
        qCCritical(lcStatsViewModel, "Failed to load statistics: %s", qUtf8Printable(outcome.error));
        co_return;
    }
    figures_ = *outcome.figures;
    Q_EMIT changed();
}

} // namespace quillmark
