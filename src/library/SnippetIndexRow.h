#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace quillmark {

// The few fields of a snippet that the expansion index (trie, suggestions, nested contents, loaded ids) is
// built from. Reading only these keeps a reload of a large library cheap: rich data and fill-in data stay on
// disk.
struct SnippetIndexRow {
    QString id; // the stored id text (local snippets: upper-case UUID text; shared ones: as the service sent it)
    QString title;
    QString abbreviation;
    QString contentType; // raw text ("plainText", "richText", ...); shared snippets need it to be filtered
    QString content;
    std::optional<qint64> updatedAtMs; // milliseconds since the epoch; none when not stored
    bool caseSensitive = true;

    bool operator==(const SnippetIndexRow&) const = default;
};

} // namespace quillmark
