#pragma once

#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace SQLite {
class Database;
}

namespace quillmark {

// Tells whether the library database changed between two moments: a number that differs from the one it gave
// before whenever another connection committed in between. It has a connection of its own, which never reads a
// table, so the number moves with every commit the process's database queue makes.
//
// Cheap enough for the main thread (a look at the write-ahead log's index and the file's first page, both
// normally in memory): it never waits for a lock, and answers none instead when the file is locked at that
// instant or cannot be opened.
class DatabaseVersionProbe {
public:
    // `path` names an existing database; nothing is opened until the first version().
    explicit DatabaseVersionProbe(QString path);
    ~DatabaseVersionProbe();

    DatabaseVersionProbe(const DatabaseVersionProbe&) = delete;
    DatabaseVersionProbe& operator=(const DatabaseVersionProbe&) = delete;

    // Any thread.
    std::optional<quint64> version();

private:
    QString path_;
    std::mutex mutex_; // guards the two below
    std::unique_ptr<SQLite::Database> db_;
    bool openFailed_ = false;
};

} // namespace quillmark
