#include "expansion/SnippetIndexSource.h"

#include "library/DatabaseVersionProbe.h"
#include "library/SharedSnippetCache.h"
#include "library/SnippetStore.h"

namespace quillmark {

namespace {

// True when `rows` are exactly the rows `previous` remembers, each text handed out as the remembered string
// itself: remembering them again would build an equal table.
template <class Remembered, class KeyOf>
bool sameAsRemembered(const std::vector<SnippetIndexRow>& rows, const Remembered& previous, KeyOf keyOf) {
    if (rows.size() != size_t(previous.size()))
        return false;
    for (const SnippetIndexRow& row : rows) {
        const auto known = previous.constFind(keyOf(row));
        if (known == previous.constEnd() || !known->title.isSharedWith(row.title) ||
            !known->abbreviation.isSharedWith(row.abbreviation) || !known->content.isSharedWith(row.content))
            return false;
    }
    return true;
}

} // namespace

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
    SnippetIndexRowsByUuid previous;
    {
        std::lock_guard lock(lock_);
        previous = previousLocal_; // implicitly shared: no copy
    }
    std::vector<SnippetIndexRow> rows = store_->fetchEnabledSnippetIndexRows(&previous);
    // Most reloads find the library as it was: the remembered rows then stay, rather than being built anew.
    if (sameAsRemembered(rows, previous, [](const SnippetIndexRow& row) { return row.uuid; }))
        return rows;
    SnippetIndexRowsByUuid remembered;
    remembered.reserve(qsizetype(rows.size()));
    for (const SnippetIndexRow& row : rows)
        remembered.insert(row.uuid, SnippetIndexTexts::of(row));
    std::lock_guard lock(lock_);
    previousLocal_ = std::move(remembered);
    return rows;
}

std::vector<SnippetIndexRow> StoreSnippetIndexSource::activeSharedSnippets() {
    SnippetIndexRowsByIdText previous;
    {
        std::lock_guard lock(lock_);
        previous = previousShared_;
    }
    std::vector<SnippetIndexRow> rows = cache_->fetchEnabledPlainTextIndexRows(&previous);
    if (sameAsRemembered(rows, previous, [](const SnippetIndexRow& row) { return row.idText; }))
        return rows;
    SnippetIndexRowsByIdText remembered;
    remembered.reserve(qsizetype(rows.size()));
    for (const SnippetIndexRow& row : rows)
        remembered.insert(row.idText, SnippetIndexTexts::of(row));
    std::lock_guard lock(lock_);
    previousShared_ = std::move(remembered);
    return rows;
}

} // namespace quillmark
