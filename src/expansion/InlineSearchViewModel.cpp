#include "expansion/InlineSearchViewModel.h"

#include "library/SharedSnippetCache.h"
#include "library/SnippetStore.h"
#include "support/Log.h"
#include "support/Text.h"

#include <QFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <exception>

namespace quillmark {

InlineSearchSources InlineSearchSources::fromLibrary(std::shared_ptr<SnippetStore> store,
                                                     std::shared_ptr<SharedSnippetCache> sharedCache) {
    InlineSearchSources sources;
    sources.enabledSnippets = [store] { return store->fetchEnabledSnippets(); };
    sources.activeSharedSnippets = [sharedCache] { return sharedCache->activeSnippets(); };
    return sources;
}

namespace {

// Compares by Unicode scalar values (UTF-16 order differs for characters beyond the basic plane).
bool scalarLess(const QString& a, const QString& b) {
    const QList<uint> ua = a.toUcs4();
    const QList<uint> ub = b.toUcs4();
    return std::lexicographical_compare(ua.begin(), ua.end(), ub.begin(), ub.end());
}

// The query as the haystacks are prepared: lower-cased, composed.
struct Needle {
    QString folded;
    bool ascii = false;
};

bool containsFolded(const QString& haystack, const Needle& needle) {
    if (needle.ascii && text::isAscii(haystack))
        return haystack.contains(needle.folded, Qt::CaseInsensitive);
    return text::nfc(text::lowerDefault(haystack)).contains(needle.folded);
}

bool matches(const Snippet& snippet, const Needle& needle) {
    return containsFolded(snippet.title, needle) || containsFolded(snippet.abbreviation, needle) ||
           containsFolded(snippet.content, needle);
}

} // namespace

QList<Snippet> inlineSearchMatches(const QString& query, const std::vector<Snippet>& local,
                                   std::vector<CachedSharedSnippet> shared) {
    Needle needle;
    needle.folded = text::nfc(text::lowerDefault(query));
    needle.ascii = text::isAscii(needle.folded);

    // The cache applies the same rule; content from other people is checked again here all the same.
    std::erase_if(shared, [](const CachedSharedSnippet& s) { return !s.mayExpand(); });
    std::vector<std::pair<QString, const CachedSharedSnippet*>> order;
    order.reserve(shared.size());
    for (const CachedSharedSnippet& s : shared)
        order.emplace_back(text::lowerDefault(s.id), &s);
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        const auto& da = a.second->updatedAt;
        const auto& db = b.second->updatedAt;
        if (da.has_value() != db.has_value())
            return da.has_value(); // undated ones last
        if (da && *da != *db)
            return *da > *db;
        return scalarLess(a.first, b.first);
    });

    QList<Snippet> found;
    for (const Snippet& snippet : local)
        if (matches(snippet, needle))
            found.append(snippet);
    for (const auto& [lowerId, cached] : order) {
        Snippet snippet = cached->toSnippet();
        if (matches(snippet, needle))
            found.append(std::move(snippet));
    }
    return found;
}

InlineSearchViewModel::InlineSearchViewModel(InlineSearchSources sources, QObject* parent)
    : QObject(parent), sources_(std::move(sources)) {}

void InlineSearchViewModel::setQuery(const QString& query) {
    if (query == query_)
        return;
    query_ = query;
    Q_EMIT queryChanged(query_);
}

void InlineSearchViewModel::setResults(const QList<Snippet>& results) {
    results_ = results;
    Q_EMIT resultsChanged();
}

void InlineSearchViewModel::setSelectedIndex(qsizetype index) {
    if (index == selectedIndex_)
        return;
    selectedIndex_ = index;
    Q_EMIT selectedIndexChanged(selectedIndex_);
}

void InlineSearchViewModel::search() {
    const quint64 generation = nextGeneration_++;
    const QString searched = query_;
    if (text::lowerDefault(searched).isEmpty()) {
        publishedGeneration_ = generation;
        setResults({});
        setSelectedIndex(0);
        Q_EMIT searchFinished();
        return;
    }

    ++inFlight_;
    mostInFlight_ = std::max(mostInFlight_, inFlight_);
    struct Outcome {
        std::optional<QList<Snippet>> found;
        QString error;
    };
    const InlineSearchSources sources = sources_;
    QtConcurrent::run([sources, searched] {
        Outcome outcome;
        try {
            const std::vector<Snippet> local = sources.enabledSnippets();
            std::vector<CachedSharedSnippet> shared = sources.activeSharedSnippets();
            outcome.found = inlineSearchMatches(searched, local, std::move(shared));
        } catch (const std::exception& e) {
            outcome.error = QString::fromUtf8(e.what());
        } catch (...) {
            outcome.error = QStringLiteral("unknown error");
        }
        return outcome;
    }).then(this, [this, generation, searched](const Outcome& outcome) {
        finish(generation, searched, outcome.found, outcome.error);
    });
}

void InlineSearchViewModel::finish(quint64 generation, const QString& searched, std::optional<QList<Snippet>> found,
                                   const QString& error) {
    --inFlight_;
    // Results for a query the user has left, or older than what is shown, are dropped without a word.
    if (searched == query_ && generation > publishedGeneration_) {
        publishedGeneration_ = generation;
        if (found) {
            setResults(*found);
            setSelectedIndex(0);
        } else {
            qCCritical(lcInlineSearch).noquote() << "Search failed:" << error;
            setResults({});
        }
    }
    Q_EMIT searchFinished();
}

void InlineSearchViewModel::moveSelectionUp() {
    if (selectedIndex_ > 0)
        setSelectedIndex(selectedIndex_ - 1);
}

void InlineSearchViewModel::moveSelectionDown() {
    if (selectedIndex_ < results_.size() - 1)
        setSelectedIndex(selectedIndex_ + 1);
}

std::optional<Snippet> InlineSearchViewModel::selectedSnippet() const {
    if (results_.isEmpty() || selectedIndex_ < 0 || selectedIndex_ >= results_.size())
        return std::nullopt;
    return results_.at(selectedIndex_);
}

} // namespace quillmark
