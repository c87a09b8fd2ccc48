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
    // Abbreviation as written and lower-cased → content.
    QHash<QString, NestedSnippetContent> nestedContents;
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

// The same build in steps, so that the local part can be built while the shared snippets are still being read,
// and the shared rows made ready on the thread that read them: construct it with the local rows, then finish it
// with the shared ones (as read, or made ready by prepareShared).
class ExpansionIndexBuilder {
public:
    // The shared rows that may expand, sorted, and their nested contents as if alone. Any thread.
    class SharedRows {
        friend class ExpansionIndexBuilder;
        std::vector<SnippetIndexRow> rows_;
        std::vector<const SnippetIndexRow*> sorted_; // into rows_, whose elements a move keeps in place
        QHash<QString, NestedSnippetContent> contents_;
    };
    static SharedRows prepareShared(std::vector<SnippetIndexRow> shared);

    explicit ExpansionIndexBuilder(std::vector<SnippetIndexRow> local);
    ExpansionIndex finish(SharedRows shared) &&;
    ExpansionIndex finish(std::vector<SnippetIndexRow> shared) && {
        return std::move(*this).finish(prepareShared(std::move(shared)));
    }

private:
    std::vector<SnippetIndexRow> localRows_;
    std::vector<const SnippetIndexRow*> locals_; // sorted, into localRows_
    QHash<QString, NestedSnippetContent> localContents_;
    ExpansionIndex index_;
};

} // namespace quillmark
