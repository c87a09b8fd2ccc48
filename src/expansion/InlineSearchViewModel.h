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

    // The user's enabled snippets from `store` and the active shared snippets of `sharedCache`.
    static InlineSearchSources fromLibrary(std::shared_ptr<SnippetStore> store,
                                           std::shared_ptr<SharedSnippetCache> sharedCache);
};

// The snippets whose title, abbreviation or content contain `query`, both sides lower-cased and compared in
// canonical form: the local snippets in the order given, then the shared ones that may expand (plain text
// without dynamic macros), newest first, undated last, equal dates by lower-cased id. Pure; any thread.
QList<Snippet> inlineSearchMatches(const QString& query, const std::vector<Snippet>& local,
                                   std::vector<CachedSharedSnippet> shared);

// The state of the inline search panel: the query, the snippets that match it and the highlighted row. Lives
// on the main thread; the library is read on a worker thread. A search publishes its results only while the
// query is still the one it searched for and no later search has published, so a slow search never fills
// the list for a query the user has already left.
class InlineSearchViewModel : public QObject {
    Q_OBJECT
public:
    explicit InlineSearchViewModel(InlineSearchSources sources, QObject* parent = nullptr);

    QString query() const { return query_; }
    void setQuery(const QString& query);

    const QList<Snippet>& results() const { return results_; }
    void setResults(const QList<Snippet>& results);

    qsizetype selectedIndex() const { return selectedIndex_; }

    // Searches for the current query. Returns at once; resultsChanged follows when the search publishes, and
    // searchFinished when it ends either way. An empty query empties the list at once without reading.
    void search();

    void moveSelectionUp();
    void moveSelectionDown();
    // The highlighted result, none when the index is outside the list.
    std::optional<Snippet> selectedSnippet() const;

    // Searches started and not yet ended, and the most that ever were at once (for measuring).
    int searchesInFlight() const { return inFlight_; }
    int mostSearchesInFlight() const { return mostInFlight_; }

Q_SIGNALS:
    void queryChanged(const QString& query);
    void resultsChanged();
    void selectedIndexChanged(qsizetype index);
    void searchFinished();

private:
    void setSelectedIndex(qsizetype index);
    void finish(quint64 generation, const QString& searched, std::optional<QList<Snippet>> found, const QString& error);

    InlineSearchSources sources_;
    QString query_;
    QList<Snippet> results_;
    qsizetype selectedIndex_ = 0;
    quint64 nextGeneration_ = 1;
    quint64 publishedGeneration_ = 0;
    int inFlight_ = 0;
    int mostInFlight_ = 0;
};

} // namespace quillmark
