#pragma once

#include <QUuid>

#include <vector>

namespace quillmark {

// What an import commit saved. Counts are of distinct ids.
struct ImportCommitResult {
    std::vector<QUuid> savedSnippetIDs; // in saving order (the order of the last occurrences in the input)
    qint64 savedSnippetCount = 0;
    qint64 savedGroupCount = 0;
    qint64 enabledSnippetCount = 0;  // saved snippets stored enabled and not soft-deleted after the commit
    qint64 disabledSnippetCount = 0; // savedSnippetCount - enabledSnippetCount, never below 0

    bool operator==(const ImportCommitResult&) const = default;
};

} // namespace quillmark
