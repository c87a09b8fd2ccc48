#include "ui/panels/InlineSearchViewModel.h"

#include "library/SharedSnippetCache.h"
#include "library/SnippetStore.h"
#include "support/Log.h"
#include "support/Text.h"

#include <QFuture>
#include <QFutureWatcher>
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
    // Every store and the shared cache write through this one connection, whose change count therefore moves
    // with every write; another process's commit moves data_version. Read before the candidates, a write
    // that lands in between only costs one more read next time.
    sources.libraryVersion = [queue = store->db()] {
        return queue->inDatabase([](SQLite::Database& db) {
            const qint64 dataVersion = db.execAndGet("PRAGMA data_version").getInt64();
            return QByteArray::number(quintptr(db.getHandle()), 16) + ':' +
                   QByteArray::number(qint64(db.getTotalChanges())) + ':' + QByteArray::number(dataVersion);
        });
    };
    return sources;
}

namespace {

// Compares by Unicode scalar values (UTF-16 order differs for characters beyond the basic plane).
bool scalarLess(const QString& a, const QString& b) {
    const QList<uint> ua = a.toUcs4();
    const QList<uint> ub = b.toUcs4();
    return std::lexicographical_compare(ua.begin(), ua.end(), ub.begin(), ub.end());
}

// Lower-cased with the default mapping, then composed, so that canonically equivalent texts compare equal.
QString fold(const QString& text) {
    // Most texts are ASCII: lower them in one pass, and leave the rest to the full Unicode mapping.
    const qsizetype size = text.size();
    const char16_t* in = reinterpret_cast<const char16_t*>(text.constData());
    qsizetype i = 0;
    bool changes = false;
    for (; i < size; ++i) {
        const char16_t c = in[i];
        if (c >= 0x80)
            return text::nfc(text::lowerDefault(text));
        if (char16_t(c - u'A') < 26) {
            changes = true;
            break;
        }
    }
    if (!changes)
        return text;
    QString lowered(size, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(lowered.data());
    std::copy(in, in + i, out);
    for (; i < size; ++i) {
        const char16_t c = in[i];
        if (c >= 0x80)
            return text::nfc(text::lowerDefault(text));
        out[i] = char16_t(c - u'A') < 26 ? char16_t(c | 0x20) : c;
    }
    return lowered;
}

} // namespace

InlineSearchCandidates InlineSearchCandidates::prepare(const std::vector<Snippet>& local,
                                                       std::vector<CachedSharedSnippet> shared) {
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

    InlineSearchCandidates candidates;
    candidates.entries.reserve(local.size() + order.size());
    const auto add = [&](Snippet snippet) {
        Entry entry{std::move(snippet), {}, {}, {}};
        entry.title = fold(entry.snippet.title);
        entry.abbreviation = fold(entry.snippet.abbreviation);
        entry.content = fold(entry.snippet.content);
        candidates.entries.push_back(std::move(entry));
    };
    for (const Snippet& snippet : local)
        add(snippet);
    for (const auto& [lowerId, cached] : order)
        add(cached->toSnippet());
    return candidates;
}

QList<Snippet> InlineSearchCandidates::matching(const QString& query) const {
    const QString needle = fold(query);
    QList<Snippet> found;
    for (const Entry& entry : entries)
        if (entry.title.contains(needle) || entry.abbreviation.contains(needle) || entry.content.contains(needle))
            found.append(entry.snippet);
    return found;
}

QList<Snippet> inlineSearchMatches(const QString& query, const std::vector<Snippet>& local,
                                   std::vector<CachedSharedSnippet> shared) {
    return InlineSearchCandidates::prepare(local, std::move(shared)).matching(query);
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
    resultsQuery_ = query_;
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

    if (running_) {
        // One search runs at a time (they would all read the same library); of the ones typed meanwhile
        // only the last can still be published, so it alone waits for its turn.
        if (waiting_)
            finish(waiting_->generation, waiting_->query, std::nullopt, QString(), nullptr, true);
        ++inFlight_;
        mostInFlight_ = std::max(mostInFlight_, inFlight_);
        waiting_ = Pending{generation, searched};
        return;
    }
    ++inFlight_;
    mostInFlight_ = std::max(mostInFlight_, inFlight_);
    start(generation, searched);
}

void InlineSearchViewModel::prefetch() {
    if (running_ || !sources_.libraryVersion)
        return;
    ++inFlight_;
    start(0, QString());
}

void InlineSearchViewModel::start(quint64 generation, const QString& searched) {
    running_ = true;
    struct Outcome {
        std::optional<QList<Snippet>> found;
        QString error;
        std::shared_ptr<const InlineSearchCandidates> candidates;
    };
    const InlineSearchSources sources = sources_;
    // A watcher per search: it hands the outcome over on the main thread, and goes with the model.
    auto* watcher = new QFutureWatcher<Outcome>(this);
    connect(watcher, &QFutureWatcher<Outcome>::finished, this, [this, watcher, generation, searched] {
        const Outcome outcome = watcher->result();
        watcher->deleteLater();
        running_ = false;
        finish(generation, searched, outcome.found, outcome.error, outcome.candidates, false);
        if (waiting_ && !running_) {
            const Pending next = *waiting_;
            waiting_.reset();
            start(next.generation, next.query);
        }
    });
    watcher->setFuture(QtConcurrent::run([sources, searched, known = candidates_] {
        Outcome outcome;
        try {
            const QByteArray version = sources.libraryVersion ? sources.libraryVersion() : QByteArray();
            if (known && !version.isEmpty() && known->libraryVersion == version) {
                outcome.candidates = known;
            } else {
                const std::vector<Snippet> local = sources.enabledSnippets();
                std::vector<CachedSharedSnippet> shared = sources.activeSharedSnippets();
                auto fresh =
                    std::make_shared<InlineSearchCandidates>(InlineSearchCandidates::prepare(local, std::move(shared)));
                fresh->libraryVersion = version;
                outcome.candidates = std::move(fresh);
            }
            if (!searched.isEmpty())
                outcome.found = outcome.candidates->matching(searched);
        } catch (const std::exception& e) {
            outcome.error = QString::fromUtf8(e.what());
            outcome.candidates = nullptr;
        } catch (...) {
            outcome.error = QStringLiteral("unknown error");
            outcome.candidates = nullptr;
        }
        return outcome;
    }));
}

void InlineSearchViewModel::finish(quint64 generation, const QString& searched, std::optional<QList<Snippet>> found,
                                   const QString& error, std::shared_ptr<const InlineSearchCandidates> candidates,
                                   bool superseded) {
    --inFlight_;
    if (candidates && !candidates->libraryVersion.isEmpty())
        candidates_ = std::move(candidates);
    // Results for a query the user has left, or older than what is shown, are dropped without a word.
    if (!superseded && generation != 0 && searched == query_ && generation > publishedGeneration_) {
        publishedGeneration_ = generation;
        // query_ is `searched` here, which setResults notes as the list's query.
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
