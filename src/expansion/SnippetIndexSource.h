#pragma once

#include "library/SnippetIndexRow.h"

#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quillmark {

class DatabaseVersionProbe;
class SharedSnippetCache;
class SnippetStore;

// The two reads a reload of the expansion index makes. Both may throw (DatabaseError and the like); a reload
// that meets an error keeps the index it had.
class SnippetIndexSource {
public:
    virtual ~SnippetIndexSource() = default;

    // Enabled, not deleted local snippets (any order; the reload sorts).
    virtual std::vector<SnippetIndexRow> enabledLocalSnippets() = 0;
    // Shared snippets that are not deleted and enabled (any order). The reload applies the plain-text and
    // dynamic-macro filter itself, so a source may or may not have applied it already.
    virtual std::vector<SnippetIndexRow> activeSharedSnippets() = 0;
    // A number that changes whenever the library does, asked from any thread (the main thread too, so it must
    // not wait): two reads with the same number between them read the same library. None when it cannot tell.
    virtual std::optional<quint64> libraryVersion() { return std::nullopt; }
};

// Reads through the store and the shared cache, asking only for the columns the index needs. It remembers
// each read's rows so that the next read shares the strings of every unchanged text with them: a reload then
// allocates little, and the index in force and its successor hold one copy of each unchanged content.
class StoreSnippetIndexSource final : public SnippetIndexSource {
public:
    StoreSnippetIndexSource(std::shared_ptr<SnippetStore> store, std::shared_ptr<SharedSnippetCache> cache);
    ~StoreSnippetIndexSource() override;

    std::vector<SnippetIndexRow> enabledLocalSnippets() override;
    std::vector<SnippetIndexRow> activeSharedSnippets() override;
    std::optional<quint64> libraryVersion() override;

private:
    std::shared_ptr<SnippetStore> store_;
    std::shared_ptr<SharedSnippetCache> cache_;
    std::unique_ptr<DatabaseVersionProbe> probe_; // none for a read-only library or two databases

    // The rows a read remembers, once they are put together (after the read has handed its rows on).
    using Remembered = std::shared_future<std::shared_ptr<const RememberedIndexRows>>;

    // A read given the rows it read last time, which it then remembers in their place unless they are the same.
    template <class Read> std::vector<SnippetIndexRow> remembering(Remembered& previous, Read read);

    std::mutex lock_; // guards the two below: reloads may overlap
    Remembered previousLocal_;
    Remembered previousShared_;
};

} // namespace quillmark
