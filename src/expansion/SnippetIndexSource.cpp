#include "expansion/SnippetIndexSource.h"

#include "library/DatabaseVersionProbe.h"
#include "library/SharedSnippetCache.h"
#include "library/SnippetStore.h"

namespace quillmark {

StoreSnippetIndexSource::StoreSnippetIndexSource(std::shared_ptr<SnippetStore> store,
                                                 std::shared_ptr<SharedSnippetCache> cache)
    : store_(std::move(store)), cache_(std::move(cache)) {
    // One probe sees every commit only when both reads go to the same database.
    if (store_ && cache_ && store_->db() && store_->db() == cache_->db() && !store_->db()->isReadOnly())
        probe_ = std::make_unique<DatabaseVersionProbe>(store_->db()->path());
}

StoreSnippetIndexSource::~StoreSnippetIndexSource() = default;

std::optional<quint64> StoreSnippetIndexSource::libraryVersion() {
    return probe_ ? probe_->version() : std::nullopt;
}

std::vector<SnippetIndexRow> StoreSnippetIndexSource::enabledLocalSnippets() {
    return remembering(previousLocal_, [&](const RememberedIndexRows* earlier) {
        return store_->fetchEnabledSnippetIndexRows(earlier);
    });
}

std::vector<SnippetIndexRow> StoreSnippetIndexSource::activeSharedSnippets() {
    return remembering(previousShared_, [&](const RememberedIndexRows* earlier) {
        return cache_->fetchEnabledPlainTextIndexRows(earlier);
    });
}

template <class Read>
std::vector<SnippetIndexRow> StoreSnippetIndexSource::remembering(std::shared_ptr<const RememberedIndexRows>& previous,
                                                                  Read read) {
    std::shared_ptr<const RememberedIndexRows> earlier;
    {
        std::lock_guard lock(lock_);
        earlier = previous;
    }
    IndexRowsRead rows = read(earlier.get());
    // Most reloads find the library as it was: the remembered rows then stay, rather than being copied anew.
    if (!rows.sameAsRemembered) {
        auto remembered = std::make_shared<const RememberedIndexRows>(rows.takeRemembered());
        std::lock_guard lock(lock_);
        std::swap(previous, remembered); // the rows it replaces are let go outside the lock, with `earlier`
    }
    return std::move(rows.rows);
}

} // namespace quillmark
