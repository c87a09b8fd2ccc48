#pragma once

#include "library/Snippet.h"

#include <optional>

namespace quillmark {

// Why a request to enable a snippet was not carried out.
enum class SnippetActivationDenial {
    contentChanged, // the stored editorContentRevision differs from the caller's
};

// What an add, enable or disable call did.
struct SnippetActivationResult {
    std::optional<Snippet> snippet;                // the row as stored afterwards; none when there is no such row
    std::optional<SnippetActivationDenial> denial; // none when the operation took effect

    bool operator==(const SnippetActivationResult&) const = default;
};

} // namespace quillmark
