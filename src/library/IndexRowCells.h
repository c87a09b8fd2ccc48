#pragma once

#include "library/Row.h"
#include "library/SnippetIndexRow.h"

#include <QString>
#include <QUuid>

#include <SQLiteCpp/Database.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillmark {


// The cells of one row of a result set, read straight from SQLite's buffers and decoded by Row's rules (the
// same values, the same RecordError for a NULL or a value of the wrong kind). For the wide reads whose speed
// matters: a reload of the expansion index reads every enabled snippet.
class IndexRowCells {
public:
    // Runs `sql` and hands every row, as soon as it is read, to `decode` as cells of one row (row 0). Nothing is
    // copied: texts point into SQLite's own buffers and are valid during the call only. Errors are thrown as
    // SQLite::Exception; an exception from `decode` ends the read and is passed on. `parameters` are bound to
    // the statement's parameters in order.
    static void forEachRow(SQLite::Database& db, const char* sql,
                           const std::function<void(const IndexRowCells& row)>& decode,
                           const std::vector<qint64>& parameters = {});

    // Part `part` of `parts` of a table's rowids, as an inclusive range (empty when first > last): the parts divide
    // the range from the least to the greatest rowid evenly and together cover every row.
    struct RowidRange {
        qint64 first = 0;
        qint64 last = -1;
    };
    static RowidRange rowidPart(SQLite::Database& db, const char* table, int part, int parts);
    // How many rows part `part` (reading `range`) makes room for. The first part makes room for all the rows, so
    // that the others join it without a second array: as many as `earlierRows` when a read before found those,
    // otherwise one for every rowid of the table (pages of the array never written stay untouched).
    static size_t partCapacity(SQLite::Database& db, const char* table, int part, RowidRange range,
                               std::optional<size_t> earlierRows);
    // The snippets' read in parts gives each of its lanes this many pieces of the table to take in turn, so that
    // one lane held up (by a piece of large rows, or by waiting for a core) leaves the rest to the others.
    static constexpr int piecesPerLane = 3;
    // The lanes of a read of a whole table that runs beside the other table's read and the index build: two where
    // there are cores for them, three where there are cores for the build's threads as well. On fewer, the lanes
    // would only take turns with the other work, and they cost more time in all than one read.
    static int readLanes();

    bool isNull(size_t row, int column) const;
    QString text(size_t row, int column) const;
    // The same text, as `known` itself when that is equal to it (no new string).
    QString text(size_t row, int column, const QString& known) const;
    bool boolean(size_t row, int column) const;
    qint64 integer(size_t row, int column) const; // an integer cell (a rowid); RecordError for any other

    std::optional<bool> optionalBoolean(size_t row, int column) const;
    qint64 timeMs(size_t row, int column) const; // milliseconds since the epoch
    std::optional<qint64> optionalTimeMs(size_t row, int column) const;
    QUuid uuid(size_t row, int column) const;
    // The id a text or blob cell spells in the stored form, "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" in either case
    // (what storage::uuidFromText reads from its text); none for anything else.
    std::optional<QUuid> canonicalUuid(size_t row, int column) const;

    // Columns 1 to 3 of row 0 as an index row's title, abbreviation and content. Given the same row from an
    // earlier read (`known`), each text equal to its earlier one is handed out as that same string; true when
    // all three were.
    bool readTexts(SnippetIndexRow& entry, const RememberedIndexRows::Row* known) const;

private:
    struct Cell {
        const char* data = nullptr; // text and blob bytes, in SQLite's buffers
        union {
            qint64 integer = 0;
            double real;
        };
        int type = 0;
        int size = 0;
    };

    const Cell& cell(size_t row, int column) const { return cells_[row * size_t(columns_) + size_t(column)]; }
    const Cell& require(size_t row, int column) const;
    const char* data(const Cell& c) const { return c.data; }

    int columns_ = 0;
    std::vector<std::string> names_;
    std::vector<Cell> cells_;
};

} // namespace quillmark
