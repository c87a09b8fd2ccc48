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

// The one connection of the process to the library database. Work is submitted as transactions that run one
// at a time, in submission order, on the submitting thread while it holds the queue's lock.
//   read:  a transaction in which no statement can change the database;
//   write: a transaction that commits when the work returns and rolls back when it throws.
// Not reentrant: work running on the queue must not submit more work to it (that throws instead of
// deadlocking).
class DatabaseQueue {
public:
    enum class Mode { readWrite, readOnly };

    // Opens the connection (read-write creates the file; read-only never does) and switches foreign-key
    // enforcement on. Throws DatabaseError.
    DatabaseQueue(const QString& path, Mode mode);
    ~DatabaseQueue();

    DatabaseQueue(const DatabaseQueue&) = delete;
    DatabaseQueue& operator=(const DatabaseQueue&) = delete;

    Mode mode() const { return mode_; }
    bool isReadOnly() const { return mode_ == Mode::readOnly; }
    const QString& path() const { return path_; }

    template <class Work> auto read(Work&& work) -> std::invoke_result_t<Work, SQLite::Database&> {
        Guard guard(*this);
        return transaction(work, Kind::read);
    }

    template <class Work> auto write(Work&& work) -> std::invoke_result_t<Work, SQLite::Database&> {
        Guard guard(*this);
        return transaction(work, Kind::write);
    }

    // Runs work on the connection outside any transaction (the migrator manages its own).
    template <class Work> auto inDatabase(Work&& work) -> std::invoke_result_t<Work, SQLite::Database&> {
        Guard guard(*this);
        return translate([&] { return work(*db_); });
    }

private:
    enum class Kind { read, write };

    class Guard {
    public:
        explicit Guard(DatabaseQueue& queue);
        ~Guard();

    private:
        DatabaseQueue& queue_;
    };

    void begin(Kind kind);
    void commit(Kind kind);
    void rollback(Kind kind) noexcept;

    template <class F> static auto translate(F&& f) -> decltype(f()) {
        try {
            return f();
        } catch (const SQLite::Exception& e) {
            throw DatabaseError(e.what(), e.getErrorCode());
        }
    }

    template <class Work> auto transaction(Work& work, Kind kind) -> std::invoke_result_t<Work, SQLite::Database&> {
        using Result = std::invoke_result_t<Work, SQLite::Database&>;
        translate([&] { begin(kind); });
        try {
            if constexpr (std::is_void_v<Result>) {
                translate([&] { work(*db_); });
                translate([&] { commit(kind); });
            } else {
                Result result = translate([&] { return work(*db_); });
                translate([&] { commit(kind); });
                return result;
            }
        } catch (...) {
            rollback(kind);
            throw;
        }
    }

    QString path_;
    Mode mode_;
    std::unique_ptr<SQLite::Database> db_;
    std::mutex mutex_;
    std::atomic<std::thread::id> owner_{};
};

} // namespace quillmark
