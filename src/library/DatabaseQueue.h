#pragma once

#include <QString>

#include <SQLiteCpp/Database.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <type_traits>

namespace quillmark {

// An error reported by SQLite (or by the queue itself), with SQLite's result code when there is one.
class DatabaseError : public std::runtime_error {
public:
    explicit DatabaseError(const std::string& message, int code = -1) : std::runtime_error(message), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

// The process's access to the library database. Work is submitted as whole transactions:
//   read:  sees one committed state of the database from start to end and can change nothing;
//   write: commits when the work returns and rolls back when it throws.
// Writes run one at a time, in lock order, on the writing connection. A read-write queue keeps the file in
// SQLite's write-ahead-log mode and gives reads a connection of their own, so a read never waits for a
// long write to finish (it sees the state before that write's commit). Reads run one at a time among
// themselves. A read-only queue (recovery) has one connection for everything.
// Work runs on the submitting thread. Not reentrant: work running on the queue must not submit more work to
// it (that throws instead of deadlocking, or instead of reading a state older than its own uncommitted one).
class DatabaseQueue {
public:
    enum class Mode { readWrite, readOnly };

    // Opens the connection(s) (read-write creates the file; read-only never does) and switches foreign-key
    // enforcement on. Throws DatabaseError.
    DatabaseQueue(const QString& path, Mode mode);
    ~DatabaseQueue();

    DatabaseQueue(const DatabaseQueue&) = delete;
    DatabaseQueue& operator=(const DatabaseQueue&) = delete;

    Mode mode() const { return mode_; }
    bool isReadOnly() const { return mode_ == Mode::readOnly; }
    const QString& path() const { return path_; }
    // True when reads have their own connection (the file is in write-ahead-log mode).
    bool readsConcurrently() const { return reader_.db != nullptr; }

    template <class Work> auto read(Work&& work) -> std::invoke_result_t<Work, SQLite::Database&> {
        Connection& connection = reader_.db ? reader_ : writer_;
        Guard guard(*this, connection);
        return transaction(connection, work, Kind::read);
    }

    template <class Work> auto write(Work&& work) -> std::invoke_result_t<Work, SQLite::Database&> {
        Guard guard(*this, writer_);
        return transaction(writer_, work, Kind::write);
    }

    // Runs work on the writing connection outside any transaction (the migrator manages its own).
    template <class Work> auto inDatabase(Work&& work) -> std::invoke_result_t<Work, SQLite::Database&> {
        Guard guard(*this, writer_);
        return translate([&] { return work(*writer_.db); });
    }

private:
    enum class Kind { read, write };

    struct Connection {
        std::unique_ptr<SQLite::Database> db;
        std::mutex mutex;
        std::atomic<std::thread::id> owner{};
        // True for the dedicated read connection, which is query-only for its whole life.
        bool readOnlyForever = false;
    };

    class Guard {
    public:
        Guard(DatabaseQueue& queue, Connection& connection);
        ~Guard();

    private:
        Connection& connection_;
    };

    static void begin(Connection& connection, Kind kind);
    static void commit(Connection& connection, Kind kind);
    static void rollback(Connection& connection, Kind kind) noexcept;

    template <class F> static auto translate(F&& f) -> decltype(f()) {
        try {
            return f();
        } catch (const SQLite::Exception& e) {
            throw DatabaseError(e.what(), e.getErrorCode());
        }
    }

    template <class Work>
    static auto transaction(Connection& connection, Work& work, Kind kind)
        -> std::invoke_result_t<Work, SQLite::Database&> {
        using Result = std::invoke_result_t<Work, SQLite::Database&>;
        translate([&] { begin(connection, kind); });
        try {
            if constexpr (std::is_void_v<Result>) {
                translate([&] { work(*connection.db); });
                translate([&] { commit(connection, kind); });
            } else {
                Result result = translate([&] { return work(*connection.db); });
                translate([&] { commit(connection, kind); });
                return result;
            }
        } catch (...) {
            rollback(connection, kind);
            throw;
        }
    }

    QString path_;
    Mode mode_;
    Connection writer_;
    Connection reader_; // no database when reads share the writing connection
};

} // namespace quillmark
