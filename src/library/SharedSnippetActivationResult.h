#pragma once

#include "library/CachedSharedSnippet.h"

#include <optional>

namespace quillmark {

// The result of switching a shared snippet on or off: the cached row as written, or none when there is no such
// row or it is marked deleted. A refused enable shows as isEnabled false in that row.
struct SharedSnippetActivationResult {
    std::optional<CachedSharedSnippet> snippet;

    bool operator==(const SharedSnippetActivationResult&) const = default;
};

} // namespace quillmark
