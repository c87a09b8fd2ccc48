#include "library/DatabaseVersionProbe.h"

#include <SQLiteCpp/Database.h>

namespace quillmark {

DatabaseVersionProbe::DatabaseVersionProbe(QString path) : path_(std::move(path)) {}

DatabaseVersionProbe::~DatabaseVersionProbe() = default;

std::optional<quint64> DatabaseVersionProbe::version() {
    std::lock_guard lock(mutex_);
    if (openFailed_)
        return std::nullopt;
    try {
        if (!db_) {
            // Read-write without create, as the queue's own readers open it: a write-ahead-log file needs its
            // shared-memory index writable even to be read. No busy time-out, so a locked file never holds the
            // caller up.
            db_ = std::make_unique<SQLite::Database>(path_.toStdString(), SQLite::OPEN_READWRITE, 0);
            db_->exec("PRAGMA query_only = ON");
        }
        return quint64(db_->execAndGet("PRAGMA data_version").getInt64());
    } catch (const SQLite::Exception&) {
        // A file that cannot be opened stays unknown; a busy one may answer next time.
        if (!db_)
            openFailed_ = true;
        return std::nullopt;
    }
}

} // namespace quillmark
