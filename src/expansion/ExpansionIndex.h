#pragma once

#include "capture/SuggestionEngine.h"
#include "capture/TrieMatcher.h"
#include "expansion/macros/NestedSnippets.h"
#include "library/SnippetIndexRow.h"
#include "support/UuidKey.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <vector>

namespace quillmark {

// Runs `release` now, or on a worker thread when called on the main thread.
void releaseOffMainThread(std::function<void()> release);

// Shared ownership whose last owner, should it be the main thread, hands the destruction to a worker thread:
// freeing a large library's trie takes milliseconds the typing must not wait for.
template <class T> std::shared_ptr<T> makeReleasedOffMainThread() {
    return std::shared_ptr<T>(new T, [](T* object) { releaseOffMainThread([object] { delete object; }); });
}

// Everything one reload of the library builds for expansion. The four parts always come from the same reads.
struct ExpansionIndex {
    std::shared_ptr<TrieMatcher> trie = makeReleasedOffMainThread<TrieMatcher>();
    std::shared_ptr<SuggestionEngine> suggestions = makeReleasedOffMainThread<SuggestionEngine>();
    NestedContents nestedContents;
    // The snippets that may expand.
    UuidSet loadedIds;
};

// A shared snippet may take part in expansion: plain text without the nested-snippet, key or clipboard macros
// (looked for in any letter case).
bool sharedSnippetMayExpand(const SnippetIndexRow& row);

// Builds the index from enabled local snippets and enabled shared snippets (in any order; shared ones not yet
// filtered). Local snippets win over shared ones for an abbreviation; among local snippets with the same
// abbreviation the most recently updated one expands, while the nested contents keep the least recently
// updated one. A shared snippet whose id is not a UUID is suggested and nested but never expands.
ExpansionIndex buildExpansionIndex(std::vector<SnippetIndexRow> local, std::vector<SnippetIndexRow> shared);

// The same build with each half of the library handed over while it runs, by the thread that reads it. Each
// structure (the trie, the suggestion list, the ids) starts on whichever half is sorted first and goes on to the
// other as soon as it is there, so that the half read last costs only its own part of every structure; the
// nested contents of each half are made on the thread that read it.
class ExpansionIndexBuilder {
public:
    // The two halves, each supplied exactly once.
    class Feeds {
    public:
        Feeds();

        // Read the rows with `read` and make them ready on this thread in two steps, handing each over as it is
        // done: the rows sorted (for the shared half, only those that may expand), then their nested contents.
        // What `read` throws reaches every step of the build that waits for the rows.
        void supplyLocal(const std::function<std::vector<SnippetIndexRow>()>& read);
        void supplyShared(const std::function<std::vector<SnippetIndexRow>()>& read);

    private:
        friend class ExpansionIndexBuilder;
        struct Half;
        struct State;
        std::shared_ptr<State> state_;
    };

    // Builds the index from what `feeds` hands over; throws what a read threw, once every step has ended. The rows
    // stay with the feeds, to be freed when that costs nobody a wait.
    static ExpansionIndex build(const Feeds& feeds);
};

} // namespace quillmark
