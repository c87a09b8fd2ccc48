#pragma once

#include <QString>
#include <QUuid>
#include <QtGlobal>

#include <algorithm>
#include <iterator>
#include <optional>
#include <vector>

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

// The rows of an earlier read in the order it read them, each beside the rowid it was read at (ascending). A read
// given them walks them alongside its own rows and hands out their strings again wherever a row kept its rowid,
// its id and a text: a repeated read of a library that hardly changed allocates almost nothing and looks nothing
// up in a table.
struct RememberedIndexRows {
    // What a later read compares a row with and hands out again: its id and texts.
    struct Row {
        QUuid uuid;
        QString idText;
        QString title;
        QString abbreviation;
        QString content;
    };
    std::vector<qint64> rowids;
    std::vector<Row> rows; // one for each rowid

    // The row remembered at `rowid`, if any. `walk` is where the search starts and is left there for the next
    // one: rowids asked in ascending order cost one step each.
    const Row* at(qint64 rowid, size_t& walk) const {
        while (walk < rowids.size() && rowids[walk] < rowid)
            ++walk;
        return walk < rowids.size() && rowids[walk] == rowid ? &rows[walk] : nullptr;
    }
    // Where a walk over the rowids from `rowid` on starts.
    size_t walkFrom(qint64 rowid) const {
        return size_t(std::lower_bound(rowids.begin(), rowids.end(), rowid) - rowids.begin());
    }
};

// One read of index rows.
struct IndexRowsRead {
    std::vector<SnippetIndexRow> rows;
    std::vector<qint64> rowids; // one for each row
    // Every row is the remembered row at its rowid, with the same id and each text handed out as the remembered
    // string, and no remembered row is missing: remembering this read would remember the same.
    bool sameAsRemembered = false;

    // What the next read is given.
    RememberedIndexRows remember() const {
        RememberedIndexRows remembered{rowids, {}};
        remembered.rows.reserve(rows.size());
        for (const SnippetIndexRow& row : rows)
            remembered.rows.push_back({row.uuid, row.idText, row.title, row.abbreviation, row.content});
        return remembered;
    }
};

// One part of a read made in parts of the table: its rows, and how many are the remembered row at their rowid.
struct IndexRowsPart {
    IndexRowsRead read;
    size_t sameRows = 0;
};

// The parts of one read joined in their order, and whether they are exactly the `earlier` rows.
inline IndexRowsRead joinIndexRowParts(std::vector<IndexRowsPart> parts, const RememberedIndexRows* earlier) {
    IndexRowsRead read = std::move(parts.front().read);
    size_t sameRows = parts.front().sameRows;
    for (size_t part = 1; part < parts.size(); ++part) {
        IndexRowsRead& more = parts[part].read;
        std::move(more.rows.begin(), more.rows.end(), std::back_inserter(read.rows));
        read.rowids.insert(read.rowids.end(), more.rowids.begin(), more.rowids.end());
        sameRows += parts[part].sameRows;
    }
    read.sameAsRemembered = earlier && sameRows == read.rows.size() && sameRows == earlier->rows.size();
    return read;
}

} // namespace quillmark
