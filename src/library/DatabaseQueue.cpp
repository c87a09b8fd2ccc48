#include "library/DatabaseQueue.h"

#include <sqlite3.h>

#include <algorithm>

namespace quillmark {

namespace {

constexpr int busyTimeoutMs = 5000;

// Idle read connections kept after a read in parts: as many as the lanes of a reload's two reads side by side once
// the library has been read before (three for the snippets where there are cores for them, one for the shared
// ones), so that a reload opens none.
constexpr size_t keptIdleReaders = 4;

// Reads through a memory map instead of copying pages. The writer always: the version table has no index on its
// snippet id, so every editor save scans it, and mapped reads make that scan about four times faster. The readers
// only for the length of a read that walks most of the file (see readInParts).
constexpr const char* mmapPragma = "PRAGMA mmap_size = 268435456";

} // namespace

DatabaseQueue::DatabaseQueue(const QString& path, Mode mode) : path_(path), mode_(mode) {
    const std::string file = path.toStdString();
    try {
        if (mode == Mode::readOnly) {
            // The recovery connection keeps plain reads, since it exists for files that may be damaged.
            writer_.db = std::make_unique<SQLite::Database>(file, SQLite::OPEN_READONLY, busyTimeoutMs);
            writer_.db->exec("PRAGMA foreign_keys = ON");
            return;
        }
        writer_.db =
            std::make_unique<SQLite::Database>(file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, busyTimeoutMs);
        writer_.db->exec("PRAGMA foreign_keys = ON");
        writer_.db->exec(mmapPragma);
        // The write-ahead log lets readers keep reading the last commit while a write runs. The mode is stored
        // in the file; where the file system cannot hold it, SQLite keeps the old journal and reads simply
        // share the writing connection as before.
        const std::string journalMode = writer_.db->execAndGet("PRAGMA journal_mode = WAL").getString();
        if (journalMode != "wal")
            return;
        // Each commit is durable once the log is synced; the main file is synced at checkpoints.
        writer_.db->exec("PRAGMA synchronous = FULL");
        // One read connection now, so that a file that cannot be read that way fails the open, not a read.
        idleReaders_.push_back(openReader());
        separateReaders_ = true;
    } catch (const SQLite::Exception& e) {
        throw DatabaseError(e.what(), e.getErrorCode());
    }
}

// The readers close first, so the writer is the last connection and folds the log back into the file.
DatabaseQueue::~DatabaseQueue() {
    idleReaders_.clear();
    writer_.kept.clear(); // a connection closes only once its statements are gone
    writer_.db.reset();
}

thread_local DatabaseQueue::Connection* DatabaseQueue::workingOn_ = nullptr;

DatabaseQueue::KeptStatement DatabaseQueue::keptStatement(SQLite::Database& db, const std::string& sql) {
    Connection* connection = workingOn_;
    if (!connection || connection->db.get() != &db)
        return KeptStatement(std::make_unique<SQLite::Statement>(db, sql));
    auto it = connection->kept.find(sql);
    if (it == connection->kept.end())
        it = connection->kept.emplace(sql, Kept{std::make_unique<SQLite::Statement>(db, sql), false}).first;
    if (it->second.inUse)
        return KeptStatement(std::make_unique<SQLite::Statement>(db, sql));
    return KeptStatement(it->second.statement.get(), &it->second.inUse);
}

DatabaseQueue::KeptStatement::~KeptStatement() {
    if (!inUse_)
        return;
    // Reset, it holds no snapshot of the database between two uses; its last error was reported when it stepped.
    statement_->tryReset();
    statement_->clearBindings();
    *inUse_ = false;
}

std::unique_ptr<DatabaseQueue::Connection> DatabaseQueue::openReader() const {
    auto connection = std::make_unique<Connection>();
    // Without SQLite's own locking: a read connection serves one lease, and so one thread, at a time, and a wide
    // read makes several calls per cell, each of which would otherwise take and release the connection's lock.
    connection->db = std::make_unique<SQLite::Database>(path_.toStdString(),
                                                        SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX, busyTimeoutMs);
    // No memory map here: a reload reads most of the file, and a map would keep all of it resident for as long
    // as the process runs. Pages are copied into a small cache instead: the reads that matter scan whole tables
    // once, and the system keeps the file's pages anyway.
    connection->db->exec("PRAGMA query_only = ON");
    connection->db->exec("PRAGMA cache_size = -512");
    connection->readOnlyForever = true;
    return connection;
}

namespace {
// The queues whose work runs on this thread right now (rarely more than one).
thread_local std::vector<const void*> queuesInUse;
} // namespace

DatabaseQueue::Reentry::Reentry(const DatabaseQueue& queue) : queue_(queue) {
    for (const void* inUse : queuesInUse)
        if (inUse == &queue_)
            throw DatabaseError("Database queue used reentrantly from work already running on it");
    queuesInUse.push_back(&queue_);
}

DatabaseQueue::Reentry::~Reentry() {
    std::erase(queuesInUse, static_cast<const void*>(&queue_));
}

DatabaseQueue::Guard::Guard(DatabaseQueue& queue, Connection& connection)
    : reentry_(queue), lock_(connection.mutex), queue_(queue) {
    ++queue_.writerTurns_;
}

DatabaseQueue::Guard::~Guard() {
    ++queue_.writerTurns_;
}

DatabaseQueue::ReaderLease::ReaderLease(DatabaseQueue& queue) : reentry_(queue), queue_(queue) {
    {
        std::lock_guard lock(queue_.readersMutex_);
        if (!queue_.idleReaders_.empty()) {
            connection_ = std::move(queue_.idleReaders_.back());
            queue_.idleReaders_.pop_back();
        }
    }
    if (!connection_)
        connection_ = translate([&] { return queue_.openReader(); });
}

DatabaseQueue::ReaderLease::~ReaderLease() {
    std::lock_guard lock(queue_.readersMutex_);
    queue_.idleReaders_.push_back(std::move(connection_));
}

DatabaseQueue::PartLeases::PartLeases(DatabaseQueue& queue, int parts) : reentry_(queue), queue_(queue) {
    {
        std::lock_guard lock(queue_.readersMutex_);
        while (connections_.size() < size_t(parts) && !queue_.idleReaders_.empty()) {
            connections_.push_back(std::move(queue_.idleReaders_.back()));
            queue_.idleReaders_.pop_back();
        }
    }
    try {
        // Opening a connection takes a millisecond or so (the file, its log's shared memory, the pragmas): those
        // missing are opened side by side.
        const size_t missing = size_t(parts) - std::min(size_t(parts), connections_.size());
        std::vector<std::future<std::unique_ptr<Connection>>> opening;
        for (size_t i = 1; i < missing; ++i)
            opening.push_back(std::async(std::launch::async, [this] { return translate([&] { return queue_.openReader(); }); }));
        std::exception_ptr failure;
        const auto keep = [&](const std::function<std::unique_ptr<Connection>()>& open) {
            try {
                connections_.push_back(open());
            } catch (...) {
                if (!failure)
                    failure = std::current_exception();
            }
        };
        if (missing > 0)
            keep([&] { return translate([&] { return queue_.openReader(); }); });
        for (auto& other : opening)
            keep([&] { return other.get(); });
        if (failure)
            std::rethrow_exception(failure);
    } catch (...) {
        std::lock_guard lock(queue_.readersMutex_);
        for (auto& connection : connections_)
            queue_.idleReaders_.push_back(std::move(connection));
        throw;
    }
}

void DatabaseQueue::PartLeases::mapPages() {
    mapped_.assign(connections_.size(), 0);
    for (size_t i = 0; i < connections_.size(); ++i) {
        translate([&] { connections_[i]->db->exec(mmapPragma); });
        mapped_[i] = 1;
    }
}

void DatabaseQueue::PartLeases::unmapPages(int part) noexcept {
    if (size_t(part) >= mapped_.size() || !mapped_[size_t(part)])
        return;
    // SQLite unmaps the file once the size is set back to none and no page of the map is out.
    try {
        connections_[size_t(part)]->db->exec("PRAGMA mmap_size = 0");
        mapped_[size_t(part)] = 0;
    } catch (...) {
    }
}

DatabaseQueue::PartLeases::~PartLeases() {
    // The map goes with the read at the latest. A connection still mapped is closed rather than kept.
    for (size_t i = 0; i < mapped_.size(); ++i) {
        unmapPages(int(i));
        if (mapped_[i])
            connections_[i].reset();
    }
    std::erase(connections_, nullptr);
    // A read in parts is rare (a window opened): the connections it needed beyond what the reads side by side of a
    // reload keep are closed, and those kept give back their page cache, so that nothing of it stays resident.
    std::vector<std::unique_ptr<Connection>> closing;
    {
        std::lock_guard lock(queue_.readersMutex_);
        for (auto& connection : connections_) {
            if (queue_.idleReaders_.size() < keptIdleReaders) {
                sqlite3_db_release_memory(connection->db->getHandle());
                queue_.idleReaders_.push_back(std::move(connection));
            } else {
                closing.push_back(std::move(connection));
            }
        }
    }
}

bool DatabaseQueue::PartLeases::beginTogether() {
    const quint64 before = queue_.writerTurns_.load();
    if (before % 2 != 0)
        return false;
    try {
        for (size_t i = 0; i < connections_.size(); ++i) {
            Connection& connection = *connections_[i];
            translate([&] { begin(connection, Kind::read); });
            begun_ = i + 1;
            // A deferred read takes its snapshot at its first read: this one.
            translate([&] { connection.db->execAndGet("PRAGMA schema_version"); });
        }
    } catch (...) {
        rollbackAll();
        throw;
    }
    if (queue_.writerTurns_.load() != before) {
        rollbackAll();
        return false;
    }
    return true;
}

void DatabaseQueue::PartLeases::commitAll() {
    for (; begun_ > 0; --begun_)
        translate([&] { commit(*connections_[begun_ - 1], Kind::read); });
}

void DatabaseQueue::PartLeases::rollbackAll() noexcept {
    for (; begun_ > 0; --begun_)
        rollback(*connections_[begun_ - 1], Kind::read);
}

void DatabaseQueue::begin(Connection& connection, Kind kind) {
    SQLite::Database& db = *connection.db;
    if (kind == Kind::write) {
        db.exec("BEGIN IMMEDIATE TRANSACTION");
        return;
    }
    if (connection.readOnlyForever) {
        db.exec("BEGIN DEFERRED TRANSACTION");
        return;
    }
    db.exec("PRAGMA query_only = ON");
    try {
        db.exec("BEGIN DEFERRED TRANSACTION");
    } catch (...) {
        db.exec("PRAGMA query_only = OFF");
        throw;
    }
}

void DatabaseQueue::commit(Connection& connection, Kind kind) {
    connection.db->exec("COMMIT TRANSACTION");
    if (kind == Kind::read && !connection.readOnlyForever)
        connection.db->exec("PRAGMA query_only = OFF");
}

void DatabaseQueue::rollback(Connection& connection, Kind kind) noexcept {
    SQLite::Database& db = *connection.db;
    try {
        // After a failed COMMIT SQLite may already have rolled back; a second rollback then fails harmlessly.
        if (sqlite3_get_autocommit(db.getHandle()) == 0)
            db.exec("ROLLBACK TRANSACTION");
    } catch (...) {
    }
    if (kind == Kind::read && !connection.readOnlyForever) {
        try {
            db.exec("PRAGMA query_only = OFF");
        } catch (...) {
        }
    }
}

} // namespace quillmark
