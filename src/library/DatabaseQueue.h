#pragma once

#include "support/ThreadHeap.h"

#include <QString>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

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
// SQLite's write-ahead-log mode and runs reads on read connections of their own (one per reading thread at a
// time, kept for reuse), so a read waits neither for a long write (it sees the state before that write's
// commit) nor for another read. A read-only queue (recovery) has one connection for everything.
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
    // True when reads have connections of their own (the file is in write-ahead-log mode).
    bool readsConcurrently() const { return separateReaders_; }

    template <class Work> auto read(Work&& work) -> std::invoke_result_t<Work, SQLite::Database&> {
        if (!separateReaders_) {
            Guard guard(*this, writer_);
            return transaction(writer_, work, Kind::read);
        }
        ReaderLease lease(*this);
        return transaction(lease.connection(), work, Kind::read);
    }

    // One read in `parts` pieces, run on up to `lanes` read connections at once (all of them when `lanes` is 0),
    // each lane on a thread of its own (the first on the calling thread) taking the next piece as it finishes
    // one, all seeing the same committed state: for scans whose cost is stepping through pages one system call
    // at a time (a row's later columns lie behind the overflow pages of any large value before them). More
    // pieces than lanes keep the lanes busy to the end when some pieces cost more than others or a lane waits for
    // a core. `work(db, part, parts)` reads its share, by rowid range say; the results come back in part order.
    // Where reads share the writing connection, or a write of this queue may have committed while the lanes
    // began, the pieces run one after another in one read instead, which returns the same.
    // With `Pages::mapped` the lanes read the file through a memory map for this read alone, which spares a
    // system call and a copy for every page walked: for reads that walk most of the file. A map kept afterwards
    // would hold all those pages resident for as long as the process runs.
    enum class Pages { copied, mapped };
    template <class Work>
    auto readInParts(int parts, Work&& work, int lanes = 0, Pages pages = Pages::copied)
        -> std::vector<std::invoke_result_t<Work, SQLite::Database&, int, int>> {
        using Result = std::invoke_result_t<Work, SQLite::Database&, int, int>;
        const auto inOneRead = [&](SQLite::Database& db) {
            std::vector<Result> results;
            for (int part = 0; part < parts; ++part)
                results.push_back(work(db, part, parts));
            return results;
        };
        if (lanes <= 0 || lanes > parts)
            lanes = parts;
        if (lanes <= 1 || !separateReaders_)
            return read(inOneRead);
        PartLeases leases(*this, lanes);
        if (pages == Pages::mapped)
            leases.mapPages();
        if (!leases.beginTogether())
            return transaction(leases.connection(0), inOneRead, Kind::read);
        std::vector<std::optional<Result>> pieces(static_cast<size_t>(parts));
        std::atomic<int> next{0};
        // A lane that fails stops the others from taking further pieces.
        const auto runLane = [&](int lane) {
            try {
                for (int part; (part = next.fetch_add(1)) < parts;)
                    pieces[size_t(part)].emplace(translate([&] { return work(*leases.connection(lane).db, part, parts); }));
            } catch (...) {
                next = parts;
                throw;
            }
            // Unmapped by the lane as it ends, while others may still read: unmapping takes a while.
            leases.unmapPages(lane);
        };
        try {
            // Declared after the leases, so that unwinding waits for every lane before the connections go back.
            std::vector<std::future<void>> others;
            for (int lane = 1; lane < lanes; ++lane)
                others.push_back(std::async(std::launch::async, [&, lane] {
                    makeRoomInThreadHeap();
                    runLane(lane);
                }));
            std::exception_ptr failure;
            try {
                runLane(0);
            } catch (...) {
                failure = std::current_exception();
            }
            for (std::future<void>& other : others) {
                try {
                    other.get();
                } catch (...) {
                    if (!failure)
                        failure = std::current_exception();
                }
            }
            if (failure)
                std::rethrow_exception(failure);
            leases.commitAll();
        } catch (...) {
            leases.rollbackAll();
            throw;
        }
        std::vector<Result> results;
        results.reserve(size_t(parts));
        for (std::optional<Result>& piece : pieces)
            results.push_back(std::move(*piece));
        return results;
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

    // A statement compiled once for a connection and kept with it: for small reads that run often, which would
    // take longer to compile than to run. A handle from keptStatement() gives it reset and without bindings, and
    // resets it again when it goes.
    class KeptStatement {
    public:
        ~KeptStatement();
        KeptStatement(const KeptStatement&) = delete;
        KeptStatement& operator=(const KeptStatement&) = delete;
        SQLite::Statement& operator*() { return *statement_; }
        SQLite::Statement* operator->() { return statement_; }

    private:
        friend class DatabaseQueue;
        KeptStatement(SQLite::Statement* kept, bool* inUse) : statement_(kept), inUse_(inUse) { *inUse_ = true; }
        explicit KeptStatement(std::unique_ptr<SQLite::Statement> own) : own_(std::move(own)), statement_(own_.get()) {}

        std::unique_ptr<SQLite::Statement> own_;
        SQLite::Statement* statement_ = nullptr;
        bool* inUse_ = nullptr;
    };

    // `sql` on `db`, kept compiled when `db` is the connection that the calling thread's read() or write() work
    // was given; compiled for this use alone when asked outside such work or while the kept one is still out.
    // Throws SQLite::Exception when `sql` does not compile, as a statement made in place would.
    static KeptStatement keptStatement(SQLite::Database& db, const std::string& sql);

private:
    enum class Kind { read, write };

    struct Kept {
        std::unique_ptr<SQLite::Statement> statement;
        bool inUse = false;
    };

    struct Connection {
        std::unique_ptr<SQLite::Database> db;
        std::mutex mutex;
        // True for a read connection, which is query-only for its whole life.
        bool readOnlyForever = false;
        // Statements kept compiled for it, by their text; declared after `db`, so that they go before it.
        std::map<std::string, Kept, std::less<>> kept;
    };

    // The connection whose transaction work runs on this thread, for keptStatement().
    static thread_local Connection* workingOn_;
    class WorkingOn {
    public:
        explicit WorkingOn(Connection& connection) : previous_(std::exchange(workingOn_, &connection)) {}
        ~WorkingOn() { workingOn_ = previous_; }
        WorkingOn(const WorkingOn&) = delete;
        WorkingOn& operator=(const WorkingOn&) = delete;

    private:
        Connection* previous_;
    };

    // Marks this thread as running work on the queue for its lifetime; throws if it already is.
    class Reentry {
    public:
        explicit Reentry(const DatabaseQueue& queue);
        ~Reentry();
        Reentry(const Reentry&) = delete;
        Reentry& operator=(const Reentry&) = delete;

    private:
        const DatabaseQueue& queue_;
    };

    // The writing connection, held for one piece of work.
    class Guard {
    public:
        Guard(DatabaseQueue& queue, Connection& connection);
        ~Guard();

    private:
        Reentry reentry_;
        std::lock_guard<std::mutex> lock_;
        DatabaseQueue& queue_;
    };

    // An idle read connection (opened when none is idle), held for one read and then given back.
    class ReaderLease {
    public:
        explicit ReaderLease(DatabaseQueue& queue);
        ~ReaderLease();
        Connection& connection() { return *connection_; }

    private:
        Reentry reentry_;
        DatabaseQueue& queue_;
        std::unique_ptr<Connection> connection_;
    };

    // Several read connections for one read in parts, held together and then given back.
    class PartLeases {
    public:
        PartLeases(DatabaseQueue& queue, int parts);
        ~PartLeases();
        PartLeases(const PartLeases&) = delete;
        PartLeases& operator=(const PartLeases&) = delete;

        Connection& connection(int part) { return *connections_[size_t(part)]; }
        // Begins a read on every connection and pins its snapshot; false (and nothing begun) when a write of the
        // queue ran or began meanwhile, so that the snapshots might differ. Throws DatabaseError.
        bool beginTogether();
        void commitAll();
        void rollbackAll() noexcept;
        // Has every connection read the file through a memory map (before any has begun) until unmapPages() or
        // the leases end.
        void mapPages();
        // Ends the map of one connection once its work is done (its statements gone); one that cannot be unmapped
        // is closed when the leases end.
        void unmapPages(int part) noexcept;

    private:
        Reentry reentry_;
        DatabaseQueue& queue_;
        std::vector<std::unique_ptr<Connection>> connections_;
        size_t begun_ = 0;
        std::vector<char> mapped_; // by connection, each set and cleared by its own lane
    };

    std::unique_ptr<Connection> openReader() const;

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
        const WorkingOn workingOn(connection);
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
    bool separateReaders_ = false;
    // Counts the starts and ends of work on the writing connection: odd while some runs. A read in parts begins
    // its pieces between two equal even counts, so no commit of this queue fell between them.
    std::atomic<quint64> writerTurns_{0};
    std::mutex readersMutex_; // guards idleReaders_ only, never held while a read runs
    std::vector<std::unique_ptr<Connection>> idleReaders_;
};

} // namespace quillmark
