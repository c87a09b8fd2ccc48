#pragma once

#include "library/CachedSharedSnippet.h"

#include <optional>

namespace quillmark {

// What switching a shared snippet on or off left in the cache: the row as now stored, or none for a row that
// is missing or a tombstone. An enable that was refused leaves isEnabled false in the returned row.
struct SharedSnippetActivationResult {
    std::optional<CachedSharedSnippet> snippet;

    bool operator==(const SharedSnippetActivationResult&) const = default;
};

} // namespace quillmark
