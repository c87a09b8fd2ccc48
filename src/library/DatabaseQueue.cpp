#include "library/DatabaseQueue.h"

#include <sqlite3.h>

namespace quillmark {

DatabaseQueue::DatabaseQueue(const QString& path, Mode mode) : path_(path), mode_(mode) {
    const int flags = mode == Mode::readOnly ? SQLite::OPEN_READONLY : (SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    try {
        db_ = std::make_unique<SQLite::Database>(path.toStdString(), flags, 5000);
        db_->exec("PRAGMA foreign_keys = ON");
        // Reads through a memory map instead of copying pages: the version table has no index on its snippet
        // id, so every editor save scans it, and mapped reads make that scan about four times faster. Writes
        // still go through the journal as before. The read-only recovery connection keeps plain reads, since
        // it exists for files that may be damaged.
        if (mode == Mode::readWrite)
            db_->exec("PRAGMA mmap_size = 268435456");
    } catch (const SQLite::Exception& e) {
        throw DatabaseError(e.what(), e.getErrorCode());
    }
}

DatabaseQueue::~DatabaseQueue() = default;

DatabaseQueue::Guard::Guard(DatabaseQueue& queue) : queue_(queue) {
    if (queue_.owner_.load() == std::this_thread::get_id())
        throw DatabaseError("Database queue used reentrantly from work already running on it");
    queue_.mutex_.lock();
    queue_.owner_.store(std::this_thread::get_id());
}

DatabaseQueue::Guard::~Guard() {
    queue_.owner_.store(std::thread::id());
    queue_.mutex_.unlock();
}

void DatabaseQueue::begin(Kind kind) {
    if (kind == Kind::read) {
        db_->exec("PRAGMA query_only = ON");
        try {
            db_->exec("BEGIN DEFERRED TRANSACTION");
        } catch (...) {
            db_->exec("PRAGMA query_only = OFF");
            throw;
        }
    } else {
        db_->exec("BEGIN IMMEDIATE TRANSACTION");
    }
}

void DatabaseQueue::commit(Kind kind) {
    db_->exec("COMMIT TRANSACTION");
    if (kind == Kind::read)
        db_->exec("PRAGMA query_only = OFF");
}

void DatabaseQueue::rollback(Kind kind) noexcept {
    try {
        // After a failed COMMIT SQLite may already have rolled back; a second rollback then fails harmlessly.
        if (sqlite3_get_autocommit(db_->getHandle()) == 0)
            db_->exec("ROLLBACK TRANSACTION");
    } catch (...) {
    }
    if (kind == Kind::read) {
        try {
            db_->exec("PRAGMA query_only = OFF");
        } catch (...) {
        }
    }
}

} // namespace quillmark
