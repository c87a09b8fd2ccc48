#include "expansion/SnippetIndexSource.h"

#include "library/DatabaseVersionProbe.h"
#include "library/SharedSnippetCache.h"
#include "library/SnippetStore.h"
#include "support/BackgroundJobs.h"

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
std::vector<SnippetIndexRow> StoreSnippetIndexSource::remembering(Remembered& previous, Read read) {
    Remembered remembered;
    {
        std::lock_guard lock(lock_);
        remembered = previous;
    }
    std::shared_ptr<const RememberedIndexRows> earlier;
    if (remembered.valid()) {
        try {
            earlier = remembered.get();
        } catch (...) {
            // Rows that could not be put together: this read reads every text anew.
        }
    }
    IndexRowsRead rows = read(earlier.get());
    // Most reloads find the library as it was: the remembered rows then stay, rather than being copied anew.
    if (!rows.sameAsRemembered) {
        // Put together on a thread of its own, so that the rows go on to the index at once: the next read, which
        // waits for it, comes seconds later at the soonest.
        auto promise = std::make_shared<std::promise<std::shared_ptr<const RememberedIndexRows>>>();
        Remembered next = promise->get_future().share();
        BackgroundJobs::start([promise, parts = rows.takeRememberedParts()]() mutable {
            try {
                promise->set_value(std::make_shared<const RememberedIndexRows>(std::move(parts).join()));
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        });
        std::lock_guard lock(lock_);
        std::swap(previous, next); // the rows it replaces are let go outside the lock, with `remembered`
    }
    return std::move(rows.rows);
}

} // namespace quillmark
