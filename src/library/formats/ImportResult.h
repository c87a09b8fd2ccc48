#pragma once

#include "library/Snippet.h"
#include "library/SnippetGroup.h"

#include <QSet>
#include <QUuid>

#include <vector>

namespace quillmark {

// What every library import (JSON, CSV, property list) hands to its caller. Readers never throw: input they
// cannot read gives the empty result (a default-constructed value).
struct ImportResult {
    std::vector<Snippet> snippets;    // in the order of the source
    std::vector<SnippetGroup> groups; // in the order of the source
    bool hasScripts = false;          // scriptCount > 0
    qint64 scriptCount = 0;           // snippets whose content type is script
    // Snippets stored as plain text because their formatting or script information could not be carried
    // over; only ids present in snippets. Always empty for a JSON import.
    QSet<QUuid> plainTextFallbackSnippetIDs;

    bool operator==(const ImportResult&) const = default;

    bool isEmpty() const {
        return snippets.empty() && groups.empty() && !hasScripts && scriptCount == 0 &&
               plainTextFallbackSnippetIDs.isEmpty();
    }

    // Sets scriptCount and hasScripts from the snippets.
    void countScripts() {
        scriptCount = 0;
        for (const Snippet& s : snippets) {
            if (s.contentType == ContentType::script)
                ++scriptCount;
        }
        hasScripts = scriptCount > 0;
    }
};

} // namespace quillmark
