#include "expansion/SnippetIndexSource.h"

#include "library/SharedSnippetCache.h"
#include "library/SnippetStore.h"

namespace quillmark {

StoreSnippetIndexSource::StoreSnippetIndexSource(std::shared_ptr<SnippetStore> store,
                                                 std::shared_ptr<SharedSnippetCache> cache)
    : store_(std::move(store)), cache_(std::move(cache)) {}

std::vector<SnippetIndexRow> StoreSnippetIndexSource::enabledLocalSnippets() {
    std::vector<SnippetIndexRow> rows;
    for (Snippet& snippet : store_->fetchEnabledSnippets()) {
        rows.push_back({snippet.id.toString(QUuid::WithoutBraces).toUpper(), std::move(snippet.title),
                        std::move(snippet.abbreviation), rawValue(snippet.contentType), std::move(snippet.content),
                        snippet.updatedAt.toMSecsSinceEpoch(), snippet.caseSensitive});
    }
    return rows;
}

std::vector<SnippetIndexRow> StoreSnippetIndexSource::activeSharedSnippets() {
    std::vector<SnippetIndexRow> rows;
    for (CachedSharedSnippet& snippet : cache_->activeSnippets()) {
        std::optional<qint64> updatedAt;
        if (snippet.updatedAt)
            updatedAt = snippet.updatedAt->toMSecsSinceEpoch();
        rows.push_back({std::move(snippet.id), std::move(snippet.title), std::move(snippet.abbreviation),
                        std::move(snippet.contentType), std::move(snippet.content), updatedAt, snippet.caseSensitive});
    }
    return rows;
}

} // namespace quillmark
