#include "library/DatabaseManager.h"

#include "library/Migrations.h"
#include "support/Clock.h"
#include "support/Log.h"
#include "support/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStandardPaths>

#include <SQLiteCpp/Backup.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <string>

namespace quillmark {

DatabaseManager::OpenError::OpenError(const QString& detail)
    : std::runtime_error(("SQLite quick_check failed: " + detail).toStdString()), detail_(detail) {}

DatabaseManager::BackupError::BackupError(const QString& folder, const QString& detail)
    : std::runtime_error(detail.toStdString()), folder_(folder), detail_(detail) {}

DatabaseManager::DatabaseManager(std::shared_ptr<DatabaseQueue> queue, RecoveryState state)
    : dbQueue_(std::move(queue)), recoveryState_(std::move(state)) {}

DatabaseManager& DatabaseManager::shared() {
    static DatabaseManager* instance = [] {
        try {
            Opened opened = openDatabase(databaseURL(), *Clock::system());
            return new DatabaseManager(std::move(opened.queue), std::move(opened.recoveryState));
        } catch (const std::exception& e) {
            qFatal("DatabaseManager: database could not be opened without risking user data: %s", e.what());
        }
        return static_cast<DatabaseManager*>(nullptr);
    }();
    return *instance;
}

QString DatabaseManager::databaseURL() {
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    const QString folder = base + QStringLiteral("/quillmark");
    privateFiles::makePrivateFolder(folder); // a failure surfaces when the open fails
    return folder + QStringLiteral("/quillmark.sqlite");
}

namespace {

// The database file and the companions SQLite keeps beside it. The companions hold what the main file alone
// does not: the log's committed transactions, or the original pages that a crash in the middle of a
// rollback-journal commit left the file without.
const QStringList& fileSuffixes() {
    static const QStringList suffixes{QString(), QStringLiteral("-wal"), QStringLiteral("-shm"),
                                      QStringLiteral("-journal")};
    return suffixes;
}

QString backupRoot(const QString& path) {
    return QFileInfo(path).absolutePath() + QStringLiteral("/Backups");
}

// The folders of the backup root named as backups ("yyyyMMdd-HHmmss-SSS"), oldest first.
QStringList backupFolders(const QString& root) {
    static const QRegularExpression name(QStringLiteral("^\\d{8}-\\d{6}-\\d{3}$"));
    QStringList folders = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    folders.removeIf([](const QString& folder) { return !name.match(folder).hasMatch(); });
    return folders;
}

// The library's files and backups for the user alone, also those made before they were made so.
void makeLibraryFilesPrivate(const QString& path) {
    for (const QString& suffix : fileSuffixes())
        privateFiles::makePrivate(path + suffix);
    const QString root = backupRoot(path);
    if (!QFileInfo(root).isDir())
        return;
    privateFiles::makePrivate(root);
    for (const QString& name : backupFolders(root)) {
        const QString folder = root + QLatin1Char('/') + name;
        privateFiles::makePrivate(folder);
        for (const QString& file : QDir(folder).entryList(QDir::Files | QDir::NoSymLinks | QDir::Hidden))
            privateFiles::makePrivate(folder + QLatin1Char('/') + file);
    }
}

} // namespace

void DatabaseManager::pruneBackups(const QString& root, int keep) {
    QStringList kept;
    for (const QString& name : backupFolders(root)) {
        QDir folder(root + QLatin1Char('/') + name);
        if (folder.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
            if (!QDir(root).rmdir(name))
                qCWarning(lcDatabaseManager).noquote()
                    << QStringLiteral("Could not remove the empty backup folder %1").arg(log::privateValue(name));
            continue;
        }
        kept.append(name);
    }
    for (qsizetype i = 0; i + keep < kept.size(); ++i) {
        if (!QDir(root + QLatin1Char('/') + kept[i]).removeRecursively())
            qCWarning(lcDatabaseManager).noquote()
                << QStringLiteral("Could not remove the old backup folder %1").arg(log::privateValue(kept[i]));
    }
}

std::optional<QString> DatabaseManager::backupDatabaseFiles(const QString& path, const Clock& clock) {
    if (!QFileInfo::exists(path))
        return std::nullopt;
    const QFileInfo info(path);
    const QString root = backupRoot(path);
    // Before the copy, so that a disk that is almost full has the room of the old ones for it; the new folder is
    // never among those removed.
    if (QFileInfo(root).isDir())
        pruneBackups(root, keptBackups - 1);
    const QString stamp = QLocale::c().toString(clock.now().toLocalTime(), QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    const QString folder = root + QLatin1Char('/') + stamp;
    const bool existed = QFileInfo::exists(folder);
    if (!privateFiles::makePrivateFolder(root) || !privateFiles::makePrivateFolder(folder))
        throw BackupError(folder, QStringLiteral("Could not create backup folder ") + folder);
    // The copy opens as the library stood only with the companions.
    for (const QString& suffix : fileSuffixes()) {
        const QString source = path + suffix;
        if (!QFileInfo::exists(source))
            continue;
        const QString target = folder + QLatin1Char('/') + info.fileName() + suffix;
        QFile file(source);
        if (!file.copy(target)) {
            const QString error = file.errorString();
            // A part of a copy is no backup, and it would take the room the next launch needs for a whole one.
            if (!existed)
                QDir(folder).removeRecursively();
            throw BackupError(folder, QStringLiteral("Could not copy %1 to %2: %3").arg(source, target, error));
        }
        privateFiles::makePrivate(target);
    }
    return folder;
}

void DatabaseManager::migrate(DatabaseQueue& queue) {
    Migrations::apply(queue);
}

void DatabaseManager::rehearseMigrations(const QString& path) {
    std::unique_ptr<DatabaseQueue> copy;
    try {
        DatabaseQueue original(path, DatabaseQueue::Mode::readOnly);
        const QStringList applied = Migrations::applied(original);
        const QStringList identifiers = Migrations::identifiers();
        if (std::all_of(identifiers.begin(), identifiers.end(),
                        [&](const QString& id) { return applied.contains(id); }))
            return;
        copy = std::make_unique<DatabaseQueue>(QStringLiteral(":memory:"), DatabaseQueue::Mode::readWrite);
        copy->inDatabase([&](SQLite::Database& target) {
            original.inDatabase([&](SQLite::Database& source) {
                // A copy into memory keeps the source's page size only when it is set before the first page.
                target.exec("PRAGMA page_size = " + std::to_string(source.execAndGet("PRAGMA page_size").getInt()));
                SQLite::Backup backup(target, source);
                backup.executeStep();
            });
        });
    } catch (const std::exception&) {
        // A file that cannot be read as it stands, such as one whose interrupted commit left a journal to roll
        // back first, is for the normal open to recover or to reject, as before.
        return;
    }
    Migrations::apply(*copy);
}

void DatabaseManager::quickCheck(SQLite::Database& db) {
    SQLite::Statement check(db, "PRAGMA quick_check");
    QString detail = QStringLiteral("unknown");
    if (check.executeStep() && !check.getColumn(0).isNull()) {
        const QString text = QString::fromStdString(check.getColumn(0).getString());
        if (text == QLatin1String("ok"))
            return;
        detail = text;
    }
    throw OpenError(detail);
}

DatabaseManager::Opened DatabaseManager::openDatabase(const QString& path, const Clock& clock) {
    // Before anything is copied or opened: SQLite gives the companions it creates the main file's permissions.
    makeLibraryFilesPrivate(path);
    const bool existed = QFileInfo::exists(path);
    std::optional<QString> backupPath;
    try {
        backupPath = backupDatabaseFiles(path, clock);
    } catch (const BackupError& e) {
        // The backups exist for the library; a full disk must not keep a sound library from opening.
        qCWarning(lcDatabaseManager).noquote() << QStringLiteral("No backup was made before opening the library: %1")
                                                      .arg(log::privateValue(QString::fromUtf8(e.what())));
    }

    QString firstError;
    try {
        // The normal open changes the file before a migration can fail (the journal mode, the bookkeeping table):
        // a file it cannot take must reach the read-only open exactly as it was.
        if (existed)
            rehearseMigrations(path);
        auto queue = std::make_shared<DatabaseQueue>(path, DatabaseQueue::Mode::readWrite);
        // A new file, and the log SQLite made beside it, as the user's alone.
        for (const QString& suffix : fileSuffixes())
            privateFiles::makePrivate(path + suffix);
        migrate(*queue);
        return {std::move(queue), RecoveryState::normal()};
    } catch (const std::exception& e) {
        firstError = QString::fromUtf8(e.what());
        qCCritical(lcDatabaseManager).noquote() << QStringLiteral("Failed to open or migrate database at %1: %2")
                                                       .arg(log::privateValue(path), log::privateValue(firstError));
    }

    try {
        auto queue = std::make_shared<DatabaseQueue>(path, DatabaseQueue::Mode::readOnly);
        queue->read([](SQLite::Database& db) { quickCheck(db); });
        qCCritical(lcDatabaseManager).noquote()
            << QStringLiteral("Opened original database in read-only recovery mode; no files were deleted");
        return {std::move(queue), RecoveryState::readOnly(backupPath, firstError)};
    } catch (const std::exception& e) {
        qCCritical(lcDatabaseManager).noquote()
            << QStringLiteral("Read-only recovery also failed: %1. Original files were preserved")
                   .arg(log::privateValue(QString::fromUtf8(e.what())));
        throw;
    }
}

} // namespace quillmark
