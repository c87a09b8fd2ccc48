#pragma once

#include "library/Row.h"

#include <QString>
#include <QUuid>

#include <SQLiteCpp/Database.h>

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillmark {

// The cells of a result set, copied out of SQLite so that they can be decoded after the database is free for
// others, and on several threads at once. Decoding follows Row's rules (the same values, the same RecordError
// for a NULL or a value of the wrong kind). For the wide reads whose speed matters: a reload of the expansion
// index reads every enabled snippet.
class IndexRowCells {
public:
    // Runs `sql` and copies every cell of every row. Errors are thrown as SQLite::Exception.
    static IndexRowCells read(SQLite::Database& db, const char* sql);

    size_t rowCount() const { return columns_ ? cells_.size() / size_t(columns_) : 0; }

    bool isNull(size_t row, int column) const;
    QString text(size_t row, int column) const;
    // The same text, as `known` itself when that is equal to it (no new string).
    QString text(size_t row, int column, const QString& known) const;
    bool boolean(size_t row, int column) const;
    std::optional<bool> optionalBoolean(size_t row, int column) const;
    qint64 timeMs(size_t row, int column) const; // milliseconds since the epoch
    std::optional<qint64> optionalTimeMs(size_t row, int column) const;
    QUuid uuid(size_t row, int column) const;

    // Calls decode(row) for every row, spread over a few threads; returns after all rows, rethrowing the first
    // exception a call threw.
    void forEachRowInParallel(const std::function<void(size_t row)>& decode) const;

private:
    struct Cell {
        int type = 0;
        int size = 0;
        size_t offset = 0;
        qint64 integer = 0;
        double real = 0;
    };

    const Cell& cell(size_t row, int column) const { return cells_[row * size_t(columns_) + size_t(column)]; }
    const Cell& require(size_t row, int column) const;
    const char* data(const Cell& c) const { return bytes_.data() + c.offset; }

    int columns_ = 0;
    std::vector<std::string> names_;
    std::vector<Cell> cells_;
    std::string bytes_;
};

} // namespace quillmark
