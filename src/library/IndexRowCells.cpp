#include "library/IndexRowCells.h"

#include "library/SnippetIndexRow.h"
#include "support/StorageForms.h"

#include <QDateTime>

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <thread>

namespace quillmark {

namespace {

// Runs `use` with the text of a cell as UTF-16: short ASCII texts (ids, times) from a buffer on the stack.
template <class Use> auto withShortText(const char* data, int size, Use use) {
    std::array<char16_t, 64> buffer;
    bool ascii = size <= int(buffer.size());
    for (int k = 0; ascii && k < size; ++k) {
        ascii = static_cast<unsigned char>(data[k]) < 0x80;
        buffer[size_t(k)] = char16_t(data[k]);
    }
    if (ascii)
        return use(QStringView(buffer.data(), size));
    const QString decoded = QString::fromUtf8(data, size);
    return use(QStringView(decoded));
}

// The value of each hexadecimal digit, in either case; 0xff for every other byte.
constexpr std::array<uchar, 256> hexDigits = [] {
    std::array<uchar, 256> digits{};
    digits.fill(0xff);
    for (int c = '0'; c <= '9'; ++c)
        digits[size_t(c)] = uchar(c - '0');
    for (int c = 'a'; c <= 'f'; ++c)
        digits[size_t(c)] = digits[size_t(c - 'a' + 'A')] = uchar(c - 'a' + 10);
    return digits;
}();

// The stored form of an id, "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" in either case, read straight from its
// bytes; none for anything else (which the general reader then refuses as well). Every reload reads each id, so
// this takes one table look-up per digit and tests them all at once.
std::optional<QUuid> uuidFromStoredText(const char* text, int size) {
    if (size != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return std::nullopt;
    static constexpr std::array<uchar, 16> at = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
    std::array<uchar, 16> bytes;
    uchar invalid = 0;
    for (size_t i = 0; i < 16; ++i) {
        const uchar high = hexDigits[static_cast<uchar>(text[at[i]])];
        const uchar low = hexDigits[static_cast<uchar>(text[at[i] + 1])];
        invalid |= uchar(high | low);
        bytes[i] = uchar(high << 4 | (low & 0x0f));
    }
    if (invalid & 0xf0)
        return std::nullopt;
    const auto word = [&](size_t from, size_t count) {
        quint64 value = 0;
        for (size_t i = from; i < from + count; ++i)
            value = value << 8 | bytes[i];
        return value;
    };
    QUuid id;
    id.data1 = uint(word(0, 4));
    id.data2 = ushort(word(4, 2));
    id.data3 = ushort(word(6, 2));
    std::memcpy(id.data4, bytes.data() + 8, 8);
    return id;
}

// Days from 1970-01-01 to a proleptic Gregorian date.
qint64 daysFromCivil(qint64 y, unsigned m, unsigned d) {
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + qint64(doe) - 719468;
}

// The form times are stored in, "yyyy-MM-dd HH:mm:ss.zzz" (UTC), read straight from its bytes; none for any
// other form, which the general reader handles.
std::optional<qint64> canonicalTimeMs(const char* text, int size) {
    if (size != 23 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' || text[16] != ':' ||
        text[19] != '.')
        return std::nullopt;
    const auto number = [&](int at, int count) {
        int value = 0;
        for (int i = at; i < at + count; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return -1;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2), msec = number(20, 3);
    if (year < 1 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59 || msec < 0)
        return std::nullopt;
    static constexpr int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > monthDays[month - 1] + (month == 2 && leap ? 1 : 0))
        return std::nullopt;
    const qint64 days = daysFromCivil(year, unsigned(month), unsigned(day));
    return ((days * 24 + hour) * 60 + minute) * 60000 + qint64(second) * 1000 + msec;
}

} // namespace

void IndexRowCells::forEachRow(SQLite::Database& db, const char* sql,
                               const std::function<void(const IndexRowCells& row)>& decode,
                               const std::vector<qint64>& parameters) {
    sqlite3* handle = db.getHandle();
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(handle, sql, -1, &statement, nullptr);
    if (rc != SQLITE_OK)
        throw SQLite::Exception(handle, rc);
    try {
        for (size_t i = 0; i < parameters.size(); ++i)
            if ((rc = sqlite3_bind_int64(statement, int(i + 1), parameters[i])) != SQLITE_OK)
                throw SQLite::Exception(handle, rc);
        IndexRowCells row;
        row.columns_ = sqlite3_column_count(statement);
        for (int i = 0; i < row.columns_; ++i)
            row.names_.emplace_back(sqlite3_column_name(statement, i));
        row.cells_.resize(size_t(row.columns_));
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            for (int i = 0; i < row.columns_; ++i) {
                Cell& c = row.cells_[size_t(i)];
                c = Cell();
                c.type = sqlite3_column_type(statement, i);
                switch (c.type) {
                case SQLITE_INTEGER:
                    c.integer = sqlite3_column_int64(statement, i);
                    break;
                case SQLITE_FLOAT:
                    c.real = sqlite3_column_double(statement, i);
                    break;
                case SQLITE_TEXT:
                case SQLITE_BLOB:
                    c.data = static_cast<const char*>(sqlite3_column_blob(statement, i));
                    c.size = sqlite3_column_bytes(statement, i);
                    break;
                default:
                    break;
                }
            }
            decode(row);
        }
        if (rc != SQLITE_DONE)
            throw SQLite::Exception(handle, rc);
    } catch (...) {
        sqlite3_finalize(statement);
        throw;
    }
    sqlite3_finalize(statement);
}

IndexRowCells::RowidRange IndexRowCells::rowidPart(SQLite::Database& db, const char* table, int part, int parts) {
    // Each bound on its own: SQLite finds a lone min() or max() at one end of the table, but scans the whole
    // table (or an index of it) for both in one query.
    const std::string quoted = std::string("\"") + table + "\"";
    SQLite::Statement bounds(db, "SELECT (SELECT min(rowid) FROM " + quoted + "), (SELECT max(rowid) FROM " + quoted + ")");
    if (!bounds.executeStep() || bounds.getColumn(0).isNull())
        return {};
    const qint64 least = bounds.getColumn(0).getInt64();
    const qint64 greatest = bounds.getColumn(1).getInt64();
    // In 128 bits: the span of 64-bit rowids does not fit in 64.
    const __int128 span = __int128(greatest) - least + 1;
    const auto start = [&](int p) { return qint64(least + span * p / parts); };
    return {start(part), part + 1 == parts ? greatest : start(part + 1) - 1};
}

int IndexRowCells::readLanes() {
    static const unsigned cores = std::thread::hardware_concurrency();
    return cores >= 8 ? 3 : cores >= 4 ? 2 : 1;
}

size_t IndexRowCells::partCapacity(SQLite::Database& db, const char* table, int part, RowidRange range,
                                   std::optional<size_t> earlierRows) {
    if (part == 0 && earlierRows)
        return *earlierRows + 16;
    const RowidRange reserved = part == 0 ? rowidPart(db, table, 0, 1) : range;
    return size_t(std::clamp<qint64>(reserved.last - reserved.first + 1, 0, 1 << 17));
}

const IndexRowCells::Cell& IndexRowCells::require(size_t row, int column) const {
    const Cell& c = cell(row, column);
    if (c.type == SQLITE_NULL)
        throw RecordError("NULL in required column " + names_[size_t(column)]);
    return c;
}

bool IndexRowCells::isNull(size_t row, int column) const {
    return cell(row, column).type == SQLITE_NULL;
}

QString IndexRowCells::text(size_t row, int column) const {
    const Cell& c = require(row, column);
    switch (c.type) {
    case SQLITE_TEXT:
    case SQLITE_BLOB:
        return QString::fromUtf8(data(c), c.size);
    default:
        // Row reads a number's text as SQLite renders it.
        return c.type == SQLITE_INTEGER ? QString::number(c.integer)
                                        : QString::fromUtf8(QByteArray::number(c.real, 'g', 15));
    }
}

QString IndexRowCells::text(size_t row, int column, const QString& known) const {
    const Cell& c = require(row, column);
    if ((c.type == SQLITE_TEXT || c.type == SQLITE_BLOB) &&
        QAnyStringView::equal(known, QUtf8StringView(data(c), c.size)))
        return known;
    return text(row, column);
}

qint64 IndexRowCells::integer(size_t row, int column) const {
    const Cell& c = require(row, column);
    if (c.type != SQLITE_INTEGER)
        throw RecordError("not an integer in column " + names_[size_t(column)]);
    return c.integer;
}

bool IndexRowCells::boolean(size_t row, int column) const {
    const Cell& c = require(row, column);
    if (c.type == SQLITE_INTEGER)
        return c.integer != 0;
    if (c.type == SQLITE_FLOAT)
        return c.real != 0.0;
    throw RecordError("not a switch in column " + names_[size_t(column)]);
}

std::optional<bool> IndexRowCells::optionalBoolean(size_t row, int column) const {
    return isNull(row, column) ? std::nullopt : std::optional(boolean(row, column));
}

qint64 IndexRowCells::timeMs(size_t row, int column) const {
    const Cell& c = require(row, column);
    std::optional<QDateTime> time;
    if (c.type == SQLITE_INTEGER)
        time = storage::timeFromEpochSeconds(double(c.integer));
    else if (c.type == SQLITE_FLOAT)
        time = storage::timeFromEpochSeconds(c.real);
    else if (c.type == SQLITE_TEXT) {
        if (const std::optional<qint64> ms = canonicalTimeMs(data(c), c.size))
            return *ms;
        time = withShortText(data(c), c.size, [](QStringView text) { return storage::timeFromText(text); });
    }
    if (!time)
        throw RecordError("not a point in time in column " + names_[size_t(column)]);
    return time->toMSecsSinceEpoch();
}

std::optional<qint64> IndexRowCells::optionalTimeMs(size_t row, int column) const {
    return isNull(row, column) ? std::nullopt : std::optional(timeMs(row, column));
}

QUuid IndexRowCells::uuid(size_t row, int column) const {
    const Cell& c = require(row, column);
    std::optional<QUuid> id;
    if (c.type == SQLITE_TEXT)
        id = uuidFromStoredText(data(c), c.size);
    else if (c.type == SQLITE_BLOB)
        id = storage::uuidFromBytes(QByteArray(data(c), c.size));
    if (!id)
        throw RecordError("not a UUID in column " + names_[size_t(column)]);
    return *id;
}

std::optional<QUuid> IndexRowCells::canonicalUuid(size_t row, int column) const {
    const Cell& c = cell(row, column);
    if (c.type != SQLITE_TEXT && c.type != SQLITE_BLOB)
        return std::nullopt;
    return uuidFromStoredText(data(c), c.size);
}

bool IndexRowCells::readTexts(SnippetIndexRow& entry, const RememberedIndexRows::Row* known) const {
    if (!known) {
        entry.title = text(0, 1);
        entry.abbreviation = text(0, 2);
        entry.content = text(0, 3);
        return false;
    }
    entry.title = text(0, 1, known->title);
    entry.abbreviation = text(0, 2, known->abbreviation);
    entry.content = text(0, 3, known->content);
    return entry.title.isSharedWith(known->title) && entry.abbreviation.isSharedWith(known->abbreviation) &&
           entry.content.isSharedWith(known->content);
}

} // namespace quillmark
