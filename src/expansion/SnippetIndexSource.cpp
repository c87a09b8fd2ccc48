#include "expansion/SnippetIndexSource.h"

#include "library/SharedSnippetCache.h"
#include "library/SnippetStore.h"

namespace quillmark {

StoreSnippetIndexSource::StoreSnippetIndexSource(std::shared_ptr<SnippetStore> store,
                                                 std::shared_ptr<SharedSnippetCache> cache)
    : store_(std::move(store)), cache_(std::move(cache)) {}

std::vector<SnippetIndexRow> StoreSnippetIndexSource::enabledLocalSnippets() {
    return store_->fetchEnabledSnippetIndexRows();
}

std::vector<SnippetIndexRow> StoreSnippetIndexSource::activeSharedSnippets() {
    return cache_->fetchEnabledPlainTextIndexRows();
}

} // namespace quillmark
