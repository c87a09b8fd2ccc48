#pragma once

#include "support/UuidKey.h"

#include <QHash>
#include <QString>
#include <QUuid>
#include <QtGlobal>

#include <optional>

namespace quillmark {

// The few fields of a snippet that the expansion index (trie, suggestions, nested contents, loaded ids) is
// built from. Reading only these keeps a reload of a large library cheap: rich data and fill-in data stay on
// disk.
struct SnippetIndexRow {
    QUuid uuid;     // the id when it is a UUID (always, for a local snippet); null otherwise
    QString idText; // a shared snippet's id as the service sent it; empty for local snippets
    QString title;
    QString abbreviation;
    QString contentType; // shared snippets: the raw type text the expansion filter tests; empty for local ones
    QString content;
    std::optional<qint64> updatedAtMs; // milliseconds since the epoch; none when not stored
    bool caseSensitive = true;

    bool operator==(const SnippetIndexRow&) const = default;
};

// The texts of one row of an earlier read: all that a later read looks up. They are kept between reloads for
// every snippet, so they hold nothing else (a shared row's id text is the key it is kept under).
struct SnippetIndexTexts {
    QString title;
    QString abbreviation;
    QString content;

    static SnippetIndexTexts of(const SnippetIndexRow& row) { return {row.title, row.abbreviation, row.content}; }
};

// The rows of an earlier read by id. A read given them hands out their texts again wherever a text is unchanged,
// so a repeated read of a library that hardly changed allocates almost nothing.
using SnippetIndexRowsByUuid = UuidHash<SnippetIndexTexts>;
using SnippetIndexRowsByIdText = QHash<QString, SnippetIndexTexts>;

} // namespace quillmark
