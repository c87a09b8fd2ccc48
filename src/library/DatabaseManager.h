#pragma once

#include "library/DatabaseQueue.h"

#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

namespace quillmark {

class Clock;

// Opens the library database for the process. Before every open it copies the file aside, keeping the newest
// copies; when the file cannot be opened for writing or its schema cannot be brought up to date, it falls back to
// reading it as it is, so the user's data stays untouched and visible. It never deletes, renames or replaces a
// file of the library itself; only old or empty backup folders are removed. The library's folder, its files and
// its backups are the user's alone.
class DatabaseManager {
public:
    struct RecoveryState {
        enum class Kind { normal, readOnly };
        Kind kind = Kind::normal;
        std::optional<QString> backupPath; // readOnly only: the backup folder this open made
        QString reason;                    // readOnly only: why the normal open failed

        static RecoveryState normal() { return {}; }
        static RecoveryState readOnly(std::optional<QString> backupPath, QString reason) {
            return {Kind::readOnly, std::move(backupPath), std::move(reason)};
        }
        bool isReadOnly() const { return kind == Kind::readOnly; }
        bool operator==(const RecoveryState&) const = default;
    };

    // The integrity check's error.
    class OpenError : public std::runtime_error {
    public:
        explicit OpenError(const QString& detail);
        const QString& detail() const { return detail_; }

    private:
        QString detail_;
    };

    // The copy made before the open could not be made: the backup folder could not be created, or a file could
    // not be copied into it. The database itself was not looked at. The open goes on without the copy.
    class BackupError : public std::runtime_error {
    public:
        BackupError(const QString& folder, const QString& detail);
        const QString& folder() const { return folder_; }
        const QString& detail() const { return detail_; }

    private:
        QString folder_;
        QString detail_;
    };

    struct Opened {
        std::shared_ptr<DatabaseQueue> queue;
        RecoveryState recoveryState;
    };

    // The instance of the process, created on first use (thread-safe). Stops the process with a fatal
    // message when the database cannot be opened without risking the user's data.
    static DatabaseManager& shared();

    DatabaseManager(std::shared_ptr<DatabaseQueue> queue, RecoveryState state);

    const std::shared_ptr<DatabaseQueue>& dbQueue() const { return dbQueue_; }
    const RecoveryState& recoveryState() const { return recoveryState_; }

    // How many backup folders are kept: the newest, counting the one an open makes.
    static constexpr int keptBackups = 20;

    // "$XDG_DATA_HOME/quillmark/quillmark.sqlite" (default ~/.local/share); creates the folder, or makes an
    // existing one, for the user alone (a failure is left for the open to report).
    static QString databaseURL();

    // Copies the database file with whichever of its companions exist ("-wal", "-shm", and "-journal", which a
    // crash in the middle of a rollback-journal commit leaves behind) into a new folder
    // "Backups/yyyyMMdd-HHmmss-SSS" (local time) beside it, so the copy opens as the library stood. First removes
    // the backup folders beyond the keptBackups - 1 newest and every empty one (see pruneBackups). Returns the
    // folder, or none when there is no file yet. Throws BackupError on any failure, having removed the new folder
    // with what it had copied so far.
    static std::optional<QString> backupDatabaseFiles(const QString& path, const Clock& clock);

    // In the backup root: removes every empty backup folder (what a copy that failed early left) and all but
    // the `keep` newest of the others, newest by their names, which are the times they were made. Touches
    // nothing that is not named as a backup folder. A folder that cannot be removed is logged and left.
    static void pruneBackups(const QString& backupRoot, int keep);

    // Backup, then the read-write open with migrations; on failure the read-only open with an integrity
    // check. A backup that cannot be made (a full disk) is logged as a warning and the open goes on without
    // one. The pending migrations are tried first on a copy in memory, so a file the normal open cannot take
    // is never written to: it goes straight to the read-only open. Throws when even that fails. Makes the
    // library's files and backups readable and writable by the user alone, also those an earlier version left.
    static Opened openDatabase(const QString& path, const Clock& clock);

    // Applies the migrations the file lacks to an in-memory copy of it, read through a read-only connection;
    // throws what the real migration would throw. Writes nothing to the file. A file it cannot read as it stands
    // (an interrupted commit left a journal to roll back) is left to the normal open: nothing is thrown.
    static void rehearseMigrations(const QString& path);

    static void migrate(DatabaseQueue& queue);

    // "PRAGMA quick_check": anything but "ok" throws OpenError with the first line as detail.
    static void quickCheck(SQLite::Database& db);

private:
    std::shared_ptr<DatabaseQueue> dbQueue_;
    RecoveryState recoveryState_;
};

} // namespace quillmark
