#include "library/Row.h"

#include "support/StorageForms.h"

#include <cstring>

namespace quillmark {

Row::Row(SQLite::Statement& statement) : statement_(statement) {
    resolveColumns();
}

void Row::resolveColumns() const {
    indexes_.clear();
    const int count = statement_.getColumnCount();
    for (int i = 0; i < count; ++i)
        if (const char* name = statement_.getColumnName(i))
            indexes_.emplace(name, i);
}

bool Row::columnsUnchanged() const {
    for (const auto& [name, i] : indexes_) {
        const char* current = statement_.getColumnName(i);
        if (!current || name != current)
            return false;
    }
    return true;
}

int Row::index(const char* name) const {
    const auto it = indexes_.find(std::string_view(name));
    if (it != indexes_.end()) {
        // The statement's names as they stand now, valid until its next step.
        const char* current = statement_.getColumnName(it->second);
        if (current && std::strcmp(current, name) == 0)
            return it->second;
    } else if (columnsUnchanged()) {
        return -1;
    }
    resolveColumns();
    const auto again = indexes_.find(std::string_view(name));
    return again == indexes_.end() ? -1 : again->second;
}

int Row::requireIndex(const char* name) const {
    const int i = index(name);
    if (i < 0)
        throw RecordError(std::string("missing column ") + name);
    if (statement_.isColumnNull(i))
        throw RecordError(std::string("NULL in required column ") + name);
    return i;
}

bool Row::hasColumn(const char* name) const {
    return index(name) >= 0;
}

bool Row::isNull(const char* name) const {
    const int i = index(name);
    return i < 0 || statement_.isColumnNull(i);
}

namespace {
QByteArray blobOrText(const SQLite::Column& column) {
    return QByteArray(static_cast<const char*>(column.getBlob()), column.getBytes());
}

std::optional<QUuid> readUuid(const SQLite::Column& column) {
    if (column.isText())
        return storage::uuidFromText(QString::fromUtf8(blobOrText(column)));
    if (column.isBlob())
        return storage::uuidFromBytes(blobOrText(column));
    return std::nullopt;
}

std::optional<QDateTime> readTime(const SQLite::Column& column) {
    if (column.isInteger())
        return storage::timeFromEpochSeconds(static_cast<double>(column.getInt64()));
    if (column.isFloat())
        return storage::timeFromEpochSeconds(column.getDouble());
    if (column.isText())
        return storage::timeFromText(QString::fromUtf8(blobOrText(column)));
    return std::nullopt;
}
} // namespace

QUuid Row::uuid(const char* name) const {
    const auto id = readUuid(statement_.getColumn(requireIndex(name)));
    if (!id)
        throw RecordError(std::string("not a UUID in column ") + name);
    return *id;
}

QString Row::text(const char* name) const {
    return QString::fromUtf8(blobOrText(statement_.getColumn(requireIndex(name))));
}

QByteArray Row::bytes(const char* name) const {
    return blobOrText(statement_.getColumn(requireIndex(name)));
}

qint64 Row::integer(const char* name) const {
    const SQLite::Column column = statement_.getColumn(requireIndex(name));
    if (!column.isInteger() && !column.isFloat())
        throw RecordError(std::string("not a number in column ") + name);
    return column.getInt64();
}

bool Row::boolean(const char* name) const {
    const SQLite::Column column = statement_.getColumn(requireIndex(name));
    if (column.isInteger())
        return column.getInt64() != 0;
    if (column.isFloat())
        return column.getDouble() != 0.0;
    throw RecordError(std::string("not a switch in column ") + name);
}

QDateTime Row::time(const char* name) const {
    const auto t = readTime(statement_.getColumn(requireIndex(name)));
    if (!t)
        throw RecordError(std::string("not a point in time in column ") + name);
    return *t;
}

std::optional<QUuid> Row::optionalUuid(const char* name) const {
    return isNull(name) ? std::nullopt : std::optional(uuid(name));
}
std::optional<QString> Row::optionalText(const char* name) const {
    return isNull(name) ? std::nullopt : std::optional(text(name));
}
std::optional<QByteArray> Row::optionalBytes(const char* name) const {
    return isNull(name) ? std::nullopt : std::optional(bytes(name));
}
std::optional<qint64> Row::optionalInteger(const char* name) const {
    return isNull(name) ? std::nullopt : std::optional(integer(name));
}
std::optional<bool> Row::optionalBoolean(const char* name) const {
    return isNull(name) ? std::nullopt : std::optional(boolean(name));
}
std::optional<QDateTime> Row::optionalTime(const char* name) const {
    return isNull(name) ? std::nullopt : std::optional(time(name));
}

namespace sql {
SqlValue value(const QUuid& id) {
    return storage::uuidText(id);
}
SqlValue value(const std::optional<QUuid>& id) {
    return id ? value(*id) : SqlValue{};
}
SqlValue value(const QString& text) {
    return text;
}
SqlValue value(const std::optional<QString>& text) {
    return text ? SqlValue{*text} : SqlValue{};
}
SqlValue value(const QByteArray& bytes) {
    return bytes;
}
SqlValue value(const std::optional<QByteArray>& bytes) {
    return bytes ? SqlValue{*bytes} : SqlValue{};
}
SqlValue value(const QDateTime& time) {
    return storage::timeText(time);
}
SqlValue value(const std::optional<QDateTime>& time) {
    return time ? value(*time) : SqlValue{};
}
SqlValue value(bool flag) {
    return qint64(flag ? 1 : 0);
}
SqlValue value(qint64 number) {
    return number;
}
SqlValue value(int number) {
    return qint64(number);
}

namespace {
template <class Key> void bindAt(SQLite::Statement& statement, Key key, const SqlValue& v) {
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                statement.bind(key);
            } else if constexpr (std::is_same_v<T, qint64>) {
                statement.bind(key, static_cast<int64_t>(x));
            } else if constexpr (std::is_same_v<T, double>) {
                statement.bind(key, x);
            } else if constexpr (std::is_same_v<T, QString>) {
                statement.bind(key, x.toStdString());
            } else {
                // A zero-length blob must still be a BLOB, not NULL: SQLiteCpp binds a null pointer as NULL.
                static const char empty = 0;
                statement.bind(key, x.isEmpty() ? static_cast<const void*>(&empty) : x.constData(),
                               static_cast<int>(x.size()));
            }
        },
        v);
}
} // namespace

void bind(SQLite::Statement& statement, int index, const SqlValue& v) {
    bindAt(statement, index, v);
}

void bind(SQLite::Statement& statement, const char* name, const SqlValue& v) {
    bindAt(statement, name, v);
}
} // namespace sql

} // namespace quillmark
