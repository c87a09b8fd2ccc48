#pragma once

#include "library/Snippet.h"

#include <optional>

namespace quillmark {

// What an editor save did. `saved` carries the row exactly as stored; `conflict` carries the stored row,
// untouched, with its current editorContentRevision (somebody replaced the content since the editor loaded
// it); `missing` means there is no live row with that id.
struct EditableSnippetSaveResult {
    enum class Kind { saved, conflict, missing };

    Kind kind = Kind::missing;
    std::optional<Snippet> snippet;   // saved: the stored row; conflict: the authoritative stored row
    qint64 editorContentRevision = 0; // conflict: the stored revision

    static EditableSnippetSaveResult saved(Snippet stored) { return {Kind::saved, std::move(stored), 0}; }
    static EditableSnippetSaveResult conflict(Snippet authoritative, qint64 revision) {
        return {Kind::conflict, std::move(authoritative), revision};
    }
    static EditableSnippetSaveResult missing() { return {}; }

    bool operator==(const EditableSnippetSaveResult&) const = default;
};

} // namespace quillmark
