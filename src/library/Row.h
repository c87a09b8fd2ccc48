#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

namespace quillmark {

// A row that does not describe the record it was read as (a required column missing, NULL or unreadable).
class RecordError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the current row of a statement by column name, in the storage forms of the library database.
// Build it once per statement; it follows the statement from step to step, also across the recompilation SQLite
// does by itself when the schema changed since the statement was compiled.
class Row {
public:
    explicit Row(SQLite::Statement& statement);

    bool hasColumn(const char* name) const;
    bool isNull(const char* name) const; // also true when the column is missing

    // Required values: throw RecordError when the column is missing, NULL or not in its storage form.
    QUuid uuid(const char* name) const;
    QString text(const char* name) const;
    QByteArray bytes(const char* name) const;
    qint64 integer(const char* name) const;
    bool boolean(const char* name) const;
    QDateTime time(const char* name) const;

    // Optional values: none when the column is missing or NULL; a present value that is not in its storage
    // form is an error for uuid and time.
    std::optional<QUuid> optionalUuid(const char* name) const;
    std::optional<QString> optionalText(const char* name) const;
    std::optional<QByteArray> optionalBytes(const char* name) const;
    std::optional<qint64> optionalInteger(const char* name) const;
    std::optional<bool> optionalBoolean(const char* name) const;
    std::optional<QDateTime> optionalTime(const char* name) const;

    SQLite::Statement& statement() const { return statement_; }

private:
    int index(const char* name) const; // -1 when missing
    int requireIndex(const char* name) const;
    void resolveColumns() const;
    bool columnsUnchanged() const;

    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
    };

    SQLite::Statement& statement_;
    // The names are copies: SQLite frees its own column names when it recompiles the statement after a schema
    // change, which it does by itself at the step that starts the statement. Looked up as views, so a lookup
    // allocates nothing. A recompiled statement may have its columns elsewhere (SELECT * over a table made anew):
    // every lookup checks that the column found still has the name asked for, and resolves them all again when not.
    mutable std::unordered_map<std::string, int, NameHash, std::equal_to<>> indexes_;
};

// A value to bind into a statement, already in its storage form.
using SqlValue = std::variant<std::monostate, qint64, double, QString, QByteArray>;

namespace sql {
SqlValue value(const QUuid& id);
SqlValue value(const std::optional<QUuid>& id);
SqlValue value(const QString& text);
SqlValue value(const std::optional<QString>& text);
SqlValue value(const QByteArray& bytes);
SqlValue value(const std::optional<QByteArray>& bytes);
SqlValue value(const QDateTime& time);
SqlValue value(const std::optional<QDateTime>& time);
SqlValue value(bool flag);
SqlValue value(qint64 number);
SqlValue value(int number);

void bind(SQLite::Statement& statement, int index, const SqlValue& value);
void bind(SQLite::Statement& statement, const char* name, const SqlValue& value);
} // namespace sql

} // namespace quillmark
