#pragma once

#include "library/Snippet.h"

#include <QHash>
#include <QUuid>

#include <vector>

namespace quillmark {

// Every live snippet, newest updatedAt first, with the stored editorContentRevision of each by id. An editor
// keeps the revision it loaded and sends it back with its saves.
struct SnippetCollectionSnapshot {
    std::vector<Snippet> snippets;
    QHash<QUuid, qint64> editorContentRevisions;
};

} // namespace quillmark
