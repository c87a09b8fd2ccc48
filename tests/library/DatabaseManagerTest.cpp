#include "library/DatabaseManager.h"
#include "library/Migrations.h"
#include "support/Clock.h"
#include "support/FileSizeLimit.h"
#include "support/LogCapture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <SQLiteCpp/Statement.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include <sys/stat.h>

using namespace quillmark;

namespace {

class DatabaseManagerTest : public ::testing::Test {
protected:
    QString folder() const { return dir.path() + QStringLiteral("/quillmark"); }
    QString dbPath() const { return folder() + QStringLiteral("/quillmark.sqlite"); }

    QStringList backups() const {
        return QDir(folder() + QStringLiteral("/Backups")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Content hashes of every file in the database folder (not the backups).
    // Every file's hash; SQLite's shared-memory index and an empty log, which a read-only connection to a
    // write-ahead-log database creates while it is open, hold no data and are left out.
    std::map<QString, QByteArray> fingerprint() const {
        std::map<QString, QByteArray> result;
        for (const QString& name : QDir(folder()).entryList(QDir::Files)) {
            QFile f(folder() + QLatin1Char('/') + name);
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            if (name.endsWith(QLatin1String("-shm")) || (name.endsWith(QLatin1String("-wal")) && f.size() == 0))
                continue;
            result[name] = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
        }
        return result;
    }

    // Every file in the database folder (not the backups) with a digest of its exact bytes.
    std::map<std::string, std::string> everyFile() const {
        std::map<std::string, std::string> result;
        for (const QString& name : QDir(folder()).entryList(QDir::Files)) {
            QFile f(folder() + QLatin1Char('/') + name);
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            result[name.toStdString()] =
                QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex().toStdString();
        }
        return result;
    }

    // Creates a database at the older schema `upTo`, closed again when this returns.
    void makeDatabase(const QString& upTo, const std::string& extraSql = {}) {
        QDir().mkpath(folder());
        DatabaseQueue queue(dbPath(), DatabaseQueue::Mode::readWrite);
        Migrations::apply(queue, upTo);
        queue.write([&](SQLite::Database& db) {
            db.exec("INSERT INTO snippets (id, title, createdAt, updatedAt) VALUES "
                    "('0F8FAD5B-D9CB-469F-A165-70867728950E', 'kept', '2026-01-01', '2026-01-01')");
            if (!extraSql.empty())
                db.exec(extraSql);
        });
    }

    QTemporaryDir dir;
    TestClock clock;
};

} // namespace

TEST_F(DatabaseManagerTest, FirstOpenCreatesAndMigratesWithoutBackup) {
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    const QString url = DatabaseManager::databaseURL();
    qunsetenv("XDG_DATA_HOME");
    EXPECT_EQ(url, dbPath());
    EXPECT_TRUE(QDir(folder()).exists());

    const auto opened = DatabaseManager::openDatabase(url, clock);
    EXPECT_EQ(opened.recoveryState, DatabaseManager::RecoveryState::normal());
    EXPECT_FALSE(QDir(folder() + QStringLiteral("/Backups")).exists());
    EXPECT_EQ(Migrations::applied(*opened.queue).size(), Migrations::identifiers().size());
}

TEST_F(DatabaseManagerTest, EachLaterOpenAddsOneBackupWithCompanionsOnlyWhenPresent) {
    makeDatabase(QStringLiteral("v_shared_library_metadata"));
    {
        const auto opened = DatabaseManager::openDatabase(dbPath(), clock);
        EXPECT_FALSE(opened.recoveryState.isReadOnly());
    }
    ASSERT_EQ(backups().size(), 1);
    EXPECT_EQ(QDir(folder() + "/Backups/" + backups()[0]).entryList(QDir::Files), QStringList{"quillmark.sqlite"});
    // Named by the local time of the open, to the millisecond.
    EXPECT_EQ(backups()[0], QLocale::c().toString(clock.now().toLocalTime(), "yyyyMMdd-HHmmss-zzz"));

    // A stale -shm companion beside the file is copied too (SQLite ignores it outside WAL mode).
    {
        QFile shm(dbPath() + "-shm");
        ASSERT_TRUE(shm.open(QIODevice::WriteOnly));
        shm.write("companion");
    }
    clock.advance(1.234);
    { const auto opened = DatabaseManager::openDatabase(dbPath(), clock); }
    ASSERT_EQ(backups().size(), 2);
    EXPECT_EQ(QDir(folder() + "/Backups/" + backups()[1]).entryList(QDir::Files, QDir::Name),
              (QStringList{"quillmark.sqlite", "quillmark.sqlite-shm"}));
}

TEST_F(DatabaseManagerTest, FailingMigrationOpensReadOnlyAndTouchesNoFile) {
    // The column v2 adds exists already, so v2 fails on the next open.
    makeDatabase(QStringLiteral("v1"), "ALTER TABLE snippets ADD COLUMN caseSensitive BOOLEAN NOT NULL DEFAULT 1");
    const auto before = fingerprint();

    const auto opened = DatabaseManager::openDatabase(dbPath(), clock);
    ASSERT_TRUE(opened.recoveryState.isReadOnly());
    EXPECT_NE(opened.recoveryState.reason.indexOf("duplicate column name"), -1)
        << opened.recoveryState.reason.toStdString();
    ASSERT_EQ(backups().size(), 1);
    EXPECT_EQ(opened.recoveryState.backupPath, folder() + "/Backups/" + backups()[0]);

    const QString title = opened.queue->read([](SQLite::Database& db) {
        SQLite::Statement q(db, "SELECT title FROM snippets");
        q.executeStep();
        return QString::fromStdString(q.getColumn(0).getString());
    });
    EXPECT_EQ(title, "kept");
    EXPECT_THROW(opened.queue->write([](SQLite::Database& db) { db.exec("DELETE FROM snippets"); }), DatabaseError);
    EXPECT_EQ(fingerprint(), before);
}

TEST_F(DatabaseManagerTest, UnreadableDatabaseFailsWithoutTouchingIt) {
    QDir().mkpath(folder());
    {
        QFile f(dbPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(8192, 'x'));
    }
    const auto before = fingerprint();
    EXPECT_THROW(DatabaseManager::openDatabase(dbPath(), clock), DatabaseError);
    EXPECT_EQ(fingerprint(), before);
    EXPECT_EQ(backups().size(), 1); // the backup was still made first
}

// The backups exist for the library: one that cannot be made (no room for its folder, a full disk) is said in
// the log, and a sound library opens as always.
TEST_F(DatabaseManagerTest, ABackupThatCannotBeMadeLeavesASoundLibraryOpeningWithAWarning) {
    const struct {
        const char* name;
        std::function<void(const QString& root)> block;
    } cases[] = {
        {"a file stands where the backup root goes",
         [](const QString& root) {
             QFile blocker(root);
             ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
         }},
        // Permissions would not stop the root user that CI runs as.
        {"a file stands where the new backup folder goes",
         [this](const QString& root) {
             ASSERT_TRUE(QDir().mkpath(root));
             QFile blocker(root + "/" + QLocale::c().toString(clock.now().toLocalTime(), "yyyyMMdd-HHmmss-zzz"));
             ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder()).removeRecursively();
        makeDatabase(QStringLiteral("v_shared_library_metadata"));
        const QString root = folder() + "/Backups";
        c.block(root);
        test::LogCapture log("app.quillmark.DatabaseManager");

        const auto opened = DatabaseManager::openDatabase(dbPath(), clock);
        EXPECT_EQ(opened.recoveryState, DatabaseManager::RecoveryState::normal());
        EXPECT_EQ(Migrations::applied(*opened.queue).size(), Migrations::identifiers().size());
        const std::vector<QString> warnings = log.messages(QtWarningMsg);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_TRUE(warnings[0].startsWith("No backup was made before opening the library: "))
            << warnings[0].toStdString();
        EXPECT_TRUE(backups().isEmpty());
    }
}

// A copy that fails part of the way (the disk is full) is no backup: its folder goes, and the room with it.
TEST_F(DatabaseManagerTest, ACopyThatFailsPartOfTheWayLeavesNoFolderBehind) {
    makeDatabase(QStringLiteral("v_shared_library_metadata"), "CREATE TABLE filler (x BLOB); "
                                                              "INSERT INTO filler VALUES (zeroblob(100000))");
    try {
        const test::FileSizeLimit fullDisk(16 * 1024);
        DatabaseManager::backupDatabaseFiles(dbPath(), clock);
        FAIL() << "expected the copy to fail";
    } catch (const DatabaseManager::BackupError& e) {
        EXPECT_TRUE(e.folder().startsWith(folder() + "/Backups/")) << e.folder().toStdString();
        EXPECT_TRUE(e.detail().startsWith("Could not copy " + dbPath())) << e.detail().toStdString();
    }
    EXPECT_TRUE(backups().isEmpty());
}

// Every launch copies the whole library: the 20 newest copies are kept, counting the one the open makes, also
// when the open ends in read-only recovery, whose notice names that copy. Folders that failed copies left empty
// go; what is not named as a backup is not touched.
TEST_F(DatabaseManagerTest, TheTwentyNewestBackupsAreKeptAndEmptyOnesGo) {
    const struct {
        const char* name;
        QString upTo;
        std::string change;
        bool readOnly;
    } cases[] = {
        {"a sound library", "v_shared_library_metadata", "", false},
        {"a library opened read-only", "v1", "ALTER TABLE snippets ADD COLUMN caseSensitive BOOLEAN", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder()).removeRecursively();
        makeDatabase(c.upTo, c.change);
        const QString root = folder() + "/Backups";
        const QDateTime first(QDate(2025, 1, 1), QTime(0, 0), Qt::LocalTime);
        QStringList made;
        for (int i = 0; i < 25; ++i) {
            const QString name = QLocale::c().toString(first.addDays(i), "yyyyMMdd-HHmmss-zzz");
            ASSERT_TRUE(QDir().mkpath(root + "/" + name));
            QFile copy(root + "/" + name + "/quillmark.sqlite");
            ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
            copy.write("copy");
            made.append(name);
        }
        // Left empty by failed copies: one among the old ones, one newer than all of them.
        ASSERT_TRUE(QDir().mkpath(root + "/20250110-120000-000"));
        ASSERT_TRUE(QDir().mkpath(root + "/20251231-235959-999"));
        ASSERT_TRUE(QDir().mkpath(root + "/my notes"));

        const auto opened = DatabaseManager::openDatabase(dbPath(), clock);
        ASSERT_EQ(opened.recoveryState.isReadOnly(), c.readOnly);
        const QString newest = QLocale::c().toString(clock.now().toLocalTime(), "yyyyMMdd-HHmmss-zzz");
        const QStringList expected = made.mid(6) + QStringList{newest, "my notes"};
        QStringList left = backups();
        std::sort(left.begin(), left.end());
        QStringList sortedExpected = expected;
        std::sort(sortedExpected.begin(), sortedExpected.end());
        EXPECT_EQ(left, sortedExpected);
        if (c.readOnly) {
            EXPECT_EQ(opened.recoveryState.backupPath, root + "/" + newest);
        }
    }
}

TEST_F(DatabaseManagerTest, TheLibraryItsCompanionsAndBackupsAreTheUsersAloneAlsoInAnExistingInstall) {
    const auto mode = [](const QString& path) {
        struct stat status {};
        return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
    };
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "an existing install" : "a new install");
        QDir(folder()).removeRecursively();
        const QString old = folder() + "/Backups/20250101-000000-000";
        if (existing) {
            makeDatabase(QStringLiteral("v_shared_library_metadata"));
            ASSERT_TRUE(QDir().mkpath(old));
            QFile copy(old + "/quillmark.sqlite");
            ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
            copy.close();
            // As an earlier version left them: for everyone to read.
            for (const QString& item : {folder(), folder() + "/Backups", old})
                ::chmod(QFile::encodeName(item).constData(), 0755);
            for (const QString& item : {dbPath(), old + "/quillmark.sqlite"})
                ::chmod(QFile::encodeName(item).constData(), 0644);
        }
        qputenv("XDG_DATA_HOME", dir.path().toUtf8());
        const QString url = DatabaseManager::databaseURL();
        qunsetenv("XDG_DATA_HOME");
        const auto opened = DatabaseManager::openDatabase(url, clock);
        ASSERT_FALSE(opened.recoveryState.isReadOnly());
        opened.queue->write([](SQLite::Database& db) { db.exec("DELETE FROM snippets"); });

        EXPECT_EQ(mode(folder()), 0700);
        for (const char* suffix : {"", "-wal", "-shm"}) {
            ASSERT_TRUE(QFileInfo::exists(dbPath() + suffix)) << suffix;
            EXPECT_EQ(mode(dbPath() + suffix), 0600) << suffix;
        }
        if (!existing)
            continue;
        EXPECT_EQ(mode(folder() + "/Backups"), 0700);
        ASSERT_EQ(backups().size(), 2);
        for (const QString& name : backups()) {
            EXPECT_EQ(mode(folder() + "/Backups/" + name), 0700) << name.toStdString();
            EXPECT_EQ(mode(folder() + "/Backups/" + name + "/quillmark.sqlite"), 0600) << name.toStdString();
        }
    }
}

TEST_F(DatabaseManagerTest, ALibraryTheNormalOpenCannotTakeIsNotWrittenBeforeItOpensReadOnly) {
    // Files in the rollback-journal mode, which the normal open would switch before migrating.
    const struct {
        const char* name;
        QString upTo;
        std::string change;
    } cases[] = {
        {"the next migration fails", "v1", "ALTER TABLE snippets ADD COLUMN caseSensitive BOOLEAN NOT NULL DEFAULT 1"},
        {"the bookkeeping table is missing", "v_shared_library_metadata", "DROP TABLE schemaMigrations"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder()).removeRecursively();
        makeDatabase(c.upTo);
        {
            SQLite::Database db(dbPath().toStdString(), SQLite::OPEN_READWRITE);
            db.exec("PRAGMA journal_mode = DELETE");
            db.exec(c.change);
        }
        const auto before = everyFile();

        const auto opened = DatabaseManager::openDatabase(dbPath(), clock);
        EXPECT_TRUE(opened.recoveryState.isReadOnly());
        EXPECT_EQ(everyFile(), before);
    }
}

TEST_F(DatabaseManagerTest, QuickCheckCarriesTheFirstLineOfDamage) {
    makeDatabase(QStringLiteral("v_shared_library_metadata"),
                 "CREATE TABLE filler (x TEXT); CREATE INDEX filler_x ON filler (x)");
    int rootPage = 0;
    int pageSize = 0;
    {
        DatabaseQueue queue(dbPath(), DatabaseQueue::Mode::readWrite);
        queue.write([](SQLite::Database& db) {
            SQLite::Statement insert(db, "INSERT INTO filler (x) VALUES (hex(randomblob(200)))");
            for (int i = 0; i < 400; ++i) {
                insert.exec();
                insert.reset();
            }
        });
        queue.read([&](SQLite::Database& db) {
            rootPage = db.execAndGet("SELECT rootpage FROM sqlite_schema WHERE name = 'filler_x'").getInt();
            pageSize = db.execAndGet("PRAGMA page_size").getInt();
        });
    }
    {
        // Overwrite the index root page's type byte: the b-tree no longer reads.
        QFile f(dbPath());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.seek(qint64(rootPage - 1) * pageSize));
        f.write(QByteArray(1, '\x7f'));
    }
    DatabaseQueue queue(dbPath(), DatabaseQueue::Mode::readOnly);
    try {
        queue.read([](SQLite::Database& db) { DatabaseManager::quickCheck(db); });
        FAIL() << "expected the quick check to fail";
    } catch (const DatabaseManager::OpenError& e) {
        EXPECT_FALSE(e.detail().isEmpty());
        EXPECT_NE(e.detail(), "ok");
        EXPECT_EQ(QString::fromUtf8(e.what()), "SQLite quick_check failed: " + e.detail());
    }
}
