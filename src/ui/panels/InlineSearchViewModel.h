#pragma once

#include "library/CachedSharedSnippet.h"
#include "library/Snippet.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillmark {

class SharedSnippetCache;
class SnippetStore;

// Where the inline search reads its candidates. Both run on a worker thread, one after the other, and report
// failure by throwing.
struct InlineSearchSources {
    std::function<std::vector<Snippet>()> enabledSnippets;
    std::function<std::vector<CachedSharedSnippet>()> activeSharedSnippets;
    // Optional: a token that changes whenever anything in the library may have changed. While it stays the
    // same the candidates of the previous search are searched again instead of being read again; without it
    // every search reads both sources.
    std::function<QByteArray()> libraryVersion;

    // The user's enabled snippets from `store` and the active shared snippets of `sharedCache`.
    static InlineSearchSources fromLibrary(std::shared_ptr<SnippetStore> store,
                                           std::shared_ptr<SharedSnippetCache> sharedCache);
};

// The snippets whose title, abbreviation or content contain `query`, both sides lower-cased and compared in
// canonical form: the local snippets in the order given, then the shared ones that may expand (plain text
// without dynamic macros), newest first, undated last, equal dates by lower-cased id. Pure; any thread.
QList<Snippet> inlineSearchMatches(const QString& query, const std::vector<Snippet>& local,
                                   std::vector<CachedSharedSnippet> shared);

// The candidates of a search in their order, with the searched texts already lower-cased and composed.
struct InlineSearchCandidates {
    struct Entry {
        Snippet snippet;
        QString title;
        QString abbreviation;
        QString content;
    };
    QByteArray libraryVersion;
    std::vector<Entry> entries;

    static InlineSearchCandidates prepare(const std::vector<Snippet>& local, std::vector<CachedSharedSnippet> shared);
    QList<Snippet> matching(const QString& query) const;
};

// The state of the inline search panel: the query, the snippets that match it and the highlighted row. Lives
// on the main thread; the library is read on a worker thread. A search publishes its results only while the
// query is still the one it searched for and no later search has published, so a slow search never fills
// the list for a query the user has already left. One search runs at a time: the searches started while it
// runs are superseded by the last of them, which runs next, and end without publishing. The candidates of
// the last read are searched again while the library's version token stays the same.
class InlineSearchViewModel : public QObject {
    Q_OBJECT
public:
    explicit InlineSearchViewModel(InlineSearchSources sources, QObject* parent = nullptr);

    QString query() const { return query_; }
    void setQuery(const QString& query);

    const QList<Snippet>& results() const { return results_; }
    void setResults(const QList<Snippet>& results);

    qsizetype selectedIndex() const { return selectedIndex_; }

    // True when the list shows the outcome for the query as it stands, false while a search for a newer
    // query is still to publish.
    bool resultsMatchQuery() const { return resultsQuery_ == query_; }

    // Searches for the current query. Returns at once; resultsChanged follows when the search publishes, and
    // searchFinished when it ends either way. An empty query empties the list at once without reading.
    void search();

    // Reads and prepares the library in the background when it changed since the last read, so that the
    // first search after the panel opens finds it ready. Publishes nothing.
    void prefetch();

    void moveSelectionUp();
    void moveSelectionDown();
    // The highlighted result, none when the index is outside the list.
    std::optional<Snippet> selectedSnippet() const;

    // Searches started and not yet ended (one running, one waiting at most), and the most that ever were at
    // once (for measuring).
    int searchesInFlight() const { return inFlight_; }
    int mostSearchesInFlight() const { return mostInFlight_; }

Q_SIGNALS:
    void queryChanged(const QString& query);
    void resultsChanged();
    void selectedIndexChanged(qsizetype index);
    void searchFinished();

private:
    void setSelectedIndex(qsizetype index);
    void start(quint64 generation, const QString& searched);
    void finish(quint64 generation, const QString& searched, std::optional<QList<Snippet>> found, const QString& error,
                std::shared_ptr<const InlineSearchCandidates> candidates, bool superseded);

    struct Pending {
        quint64 generation;
        QString query;
    };

    InlineSearchSources sources_;
    std::shared_ptr<const InlineSearchCandidates> candidates_; // of the last read, while its version holds
    QString query_;
    QList<Snippet> results_;
    QString resultsQuery_; // the query the list was published for
    qsizetype selectedIndex_ = 0;
    bool running_ = false;
    std::optional<Pending> waiting_; // the search typed while another ran
    quint64 nextGeneration_ = 1;
    quint64 publishedGeneration_ = 0;
    int inFlight_ = 0;
    int mostInFlight_ = 0;
};

} // namespace quillmark
