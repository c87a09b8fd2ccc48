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

        static Row of(const SnippetIndexRow& row) {
            return {row.uuid, row.idText, row.title, row.abbreviation, row.content};
        }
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

// The rows a read remembers, as the parts of the read made them: put together into one RememberedIndexRows by
// join(), which needs nothing of the read and so may run after it, on another thread.
struct RememberedIndexRowParts {
    std::vector<qint64> rowids;
    std::vector<std::vector<RememberedIndexRows::Row>> parts;

    RememberedIndexRows join() && {
        RememberedIndexRows joined{std::move(rowids), {}};
        if (parts.size() == 1) {
            joined.rows = std::move(parts.front());
            return joined;
        }
        joined.rows.reserve(joined.rowids.size());
        for (std::vector<RememberedIndexRows::Row>& part : parts)
            std::move(part.begin(), part.end(), std::back_inserter(joined.rows));
        return joined;
    }
};

// One read of index rows.
struct IndexRowsRead {
    std::vector<SnippetIndexRow> rows;
    std::vector<qint64> rowids; // one for each row
    // Every row is the remembered row at its rowid, with the same id and each text handed out as the remembered
    // string, and no remembered row is missing: remembering this read would remember the same.
    bool sameAsRemembered = false;
    // What remember() gives, in the parts the read was made in (see IndexRowsPart); none for a read that is the
    // same as the remembered one.
    std::optional<RememberedIndexRowParts> rememberedParts;

    // What the next read is given.
    RememberedIndexRows remember() const {
        if (rememberedParts)
            return RememberedIndexRowParts(*rememberedParts).join();
        RememberedIndexRows made{rowids, {}};
        made.rows.reserve(rows.size());
        for (const SnippetIndexRow& row : rows)
            made.rows.push_back(RememberedIndexRows::Row::of(row));
        return made;
    }
    // The same in parts, taken from the read where it made them; otherwise copied from its rows.
    RememberedIndexRowParts takeRememberedParts() {
        if (!rememberedParts) {
            RememberedIndexRows made = remember();
            return {std::move(made.rowids), {std::move(made.rows)}};
        }
        RememberedIndexRowParts taken = std::move(*rememberedParts);
        rememberedParts.reset();
        return taken;
    }
};

// One part of a read made in parts of the table: its rows, and how many are the remembered row at their rowid.
struct IndexRowsPart {
    IndexRowsRead read;
    size_t sameRows = 0;
    // The part's rows as the next read is to be given them, made where the part was read when some of them are
    // not the remembered ones (a first read: all of them), so that the copies are made side by side rather than
    // after the last part; empty otherwise.
    std::vector<RememberedIndexRows::Row> rememberedRows;

    void rememberUnlessSame() {
        if (sameRows == read.rows.size())
            return;
        rememberedRows.reserve(read.rows.size());
        for (const SnippetIndexRow& row : read.rows)
            rememberedRows.push_back(RememberedIndexRows::Row::of(row));
    }
};

// The parts of one read joined in their order, and whether they are exactly the `earlier` rows.
inline IndexRowsRead joinIndexRowParts(std::vector<IndexRowsPart> parts, const RememberedIndexRows* earlier) {
    size_t rows = 0;
    size_t sameRows = 0;
    for (const IndexRowsPart& part : parts) {
        rows += part.read.rows.size();
        sameRows += part.sameRows;
    }
    const bool same = earlier && sameRows == rows && sameRows == earlier->rows.size();
    // What to remember, before the rows move: what the parts made, and copies of the rest.
    std::optional<RememberedIndexRowParts> remembered;
    if (!same) {
        remembered.emplace();
        remembered->parts.reserve(parts.size());
        for (IndexRowsPart& part : parts) {
            if (part.rememberedRows.size() == part.read.rows.size()) {
                remembered->parts.push_back(std::move(part.rememberedRows));
                continue;
            }
            std::vector<RememberedIndexRows::Row>& copies = remembered->parts.emplace_back();
            copies.reserve(part.read.rows.size());
            for (const SnippetIndexRow& row : part.read.rows)
                copies.push_back(RememberedIndexRows::Row::of(row));
        }
    }
    IndexRowsRead read = std::move(parts.front().read);
    for (size_t part = 1; part < parts.size(); ++part) {
        IndexRowsRead& more = parts[part].read;
        std::move(more.rows.begin(), more.rows.end(), std::back_inserter(read.rows));
        read.rowids.insert(read.rowids.end(), more.rowids.begin(), more.rowids.end());
    }
    read.sameAsRemembered = same;
    if (remembered) {
        remembered->rowids = read.rowids;
        read.rememberedParts = std::move(remembered);
    }
    return read;
}

} // namespace quillmark
