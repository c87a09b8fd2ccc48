#pragma once

#include <QtGlobal>

namespace quillmark {

// Of a list of snippet ids: how many name a live (not soft-deleted) snippet, and how many of those are enabled.
struct ImportedSnippetStatus {
    qint64 existingSnippetCount = 0;
    qint64 activeSnippetCount = 0;

    bool operator==(const ImportedSnippetStatus&) const = default;
};

} // namespace quillmark
