#include "expansion/ExpansionIndex.h"

#include "support/Text.h"

#include <algorithm>
#include <limits>

namespace quillmark {

namespace {

struct Keyed {
    SnippetIndexRow* row;
    qint64 updatedAt;
    QString lowerId;
    QUuid id; // null when the id text is not a UUID
};

// Later updatedAt first; equal times by lower-cased id text.
std::vector<Keyed> sortedRows(std::vector<SnippetIndexRow>& rows) {
    std::vector<Keyed> keyed;
    keyed.reserve(rows.size());
    for (auto& row : rows) {
        QString lowerId = row.id.toLower(); // ids are ASCII when they are UUIDs; any other text sorts as given
        const QUuid id = QUuid::fromString(row.id);
        keyed.push_back({&row, row.updatedAtMs.value_or(std::numeric_limits<qint64>::min()), std::move(lowerId), id});
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.updatedAt != b.updatedAt)
            return a.updatedAt > b.updatedAt;
        return a.lowerId < b.lowerId;
    });
    return keyed;
}

} // namespace

bool sharedSnippetMayExpand(const SnippetIndexRow& row) {
    if (row.contentType != QLatin1String("plainText"))
        return false;
    // Every macro starts with "%": most contents have none, and need no lower-casing.
    if (!row.content.contains(QLatin1Char('%')))
        return true;
    const QString lowered = text::lowerDefault(row.content);
    return !(lowered.contains(QLatin1String("%snippet:")) || lowered.contains(QLatin1String("%key:")) ||
             lowered.contains(QLatin1String("%clipboard")));
}

ExpansionIndex buildExpansionIndex(std::vector<SnippetIndexRow> local, std::vector<SnippetIndexRow> shared) {
    std::erase_if(shared, [](const SnippetIndexRow& row) { return !sharedSnippetMayExpand(row); });

    const std::vector<Keyed> locals = sortedRows(local);
    const std::vector<Keyed> shareds = sortedRows(shared);

    ExpansionIndex index;

    QList<TrieMatcher::Entry> entries;
    entries.reserve(qsizetype(locals.size()));
    for (const Keyed& k : locals)
        if (!k.id.isNull())
            entries.push_back({k.row->abbreviation, k.id, k.row->caseSensitive});
    index.trie->rebuild(entries);
    entries = {};
    for (const Keyed& k : shareds)
        if (!k.id.isNull())
            index.trie->insertShared(k.row->abbreviation, k.id, k.row->caseSensitive);

    QList<Suggestion> suggestions;
    suggestions.reserve(qsizetype(locals.size() + shareds.size()));
    for (const Keyed& k : locals)
        suggestions.push_back({k.row->abbreviation, k.row->title});
    for (const Keyed& k : shareds)
        suggestions.push_back({k.row->abbreviation, k.row->title});
    index.suggestions->updateAbbreviations(std::move(suggestions));

    auto& map = index.nestedContents;
    map.reserve(qsizetype(2 * (locals.size() + shareds.size())));
    for (const Keyed& k : shareds) {
        const QString& abbreviation = k.row->abbreviation;
        if (map.contains(abbreviation))
            continue;
        const NestedSnippetContent content{k.row->content, true};
        map.insert(abbreviation, content);
        map.insert(text::lowerDefault(abbreviation), content);
    }
    for (const Keyed& k : locals) {
        const NestedSnippetContent content{k.row->content, false};
        map.insert(k.row->abbreviation, content);
        map.insert(text::lowerDefault(k.row->abbreviation), content);
    }

    index.loadedIds.reserve(qsizetype(locals.size() + shareds.size()));
    for (const Keyed& k : locals)
        if (!k.id.isNull())
            index.loadedIds.insert(k.id);
    for (const Keyed& k : shareds)
        if (!k.id.isNull())
            index.loadedIds.insert(k.id);
    return index;
}

} // namespace quillmark
