// A writer killed in the middle of a large commit: the next open must keep the library whole and take a backup
// that opens as the library stood. The writer is this test program started again with QUILLMARK_CRASH_WRITER
// set; it never reaches main (see crashWriterRequested below).
#include "library/DatabaseManager.h"
#include "library/Migrations.h"
#include "support/Clock.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <SQLiteCpp/Statement.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>

using namespace quillmark;

namespace {

constexpr int acknowledgedRows = 200;
constexpr int interruptedRows = 4000;

void insertRows(SQLite::Database& db, const char* prefix, int count) {
    SQLite::Statement insert(db, "INSERT INTO snippets (id, title, content, createdAt, updatedAt) "
                                 "VALUES (?, 'crash', ?, '2026-01-01', '2026-01-01')");
    const std::string content(1024, 'x');
    for (int i = 0; i < count; ++i) {
        insert.bind(1, std::string(prefix) + std::to_string(i));
        insert.bind(2, content);
        insert.exec();
        insert.reset();
    }
}

void say(const char* line) {
    std::fputs(line, stdout);
    std::fflush(stdout);
}

// The writer: commits a first batch (acknowledged by a line on stdout), then starts a second one large enough
// to spill pages to disk, says so and waits to be killed. A small page cache makes the spill certain. "journal"
// writes as a library file from before the write-ahead log did (rollback journal); "wal" writes through the
// queue as the application does.
// Says it is inside the commit and waits to be killed; the pipe closing means the test went away first.
[[noreturn]] void waitInsideTheCommit() {
    say("inside\n");
    char c;
    while (::read(STDIN_FILENO, &c, 1) > 0) {
    }
    ::_exit(3);
}

[[noreturn]] void runCrashWriter(const std::string& path, const std::string& mode) {
    try {
        if (mode == "journal") {
            SQLite::Database db(path, SQLite::OPEN_READWRITE);
            db.exec("PRAGMA journal_mode = DELETE");
            db.exec("PRAGMA cache_size = 16");
            db.exec("BEGIN IMMEDIATE");
            insertRows(db, "acknowledged-", acknowledgedRows);
            db.exec("COMMIT");
            say("committed\n");
            db.exec("BEGIN IMMEDIATE");
            insertRows(db, "interrupted-", interruptedRows);
            waitInsideTheCommit();
        }
        DatabaseQueue queue(QString::fromStdString(path), DatabaseQueue::Mode::readWrite);
        queue.write([](SQLite::Database& db) { insertRows(db, "acknowledged-", acknowledgedRows); });
        say("committed\n");
        queue.write([](SQLite::Database& db) {
            db.exec("PRAGMA cache_size = 16");
            insertRows(db, "interrupted-", interruptedRows);
            waitInsideTheCommit();
        });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "crash writer failed: %s\n", e.what());
    }
    ::_exit(2);
}

// Runs before main when this program was started as the writer.
const bool crashWriterRequested = [] {
    const char* path = std::getenv("QUILLMARK_CRASH_WRITER");
    const char* mode = std::getenv("QUILLMARK_CRASH_MODE");
    if (path && mode)
        runCrashWriter(path, mode);
    return false;
}();

QByteArray digest(SQLite::Database& db) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    SQLite::Statement rows(db, "SELECT id, content FROM snippets ORDER BY id");
    while (rows.executeStep()) {
        hash.addData(QByteArray::fromStdString(rows.getColumn(0).getString()));
        hash.addData(QByteArray::fromStdString(rows.getColumn(1).getString()));
    }
    return hash.result();
}

int countLike(SQLite::Database& db, const char* pattern) {
    SQLite::Statement count(db, "SELECT COUNT(*) FROM snippets WHERE id LIKE ?");
    count.bind(1, pattern);
    count.executeStep();
    return count.getColumn(0).getInt();
}

class DatabaseCrash : public ::testing::TestWithParam<const char*> {};

TEST_P(DatabaseCrash, BackupAfterAKilledCommitOpensAsTheLibraryStood) {
    ASSERT_FALSE(crashWriterRequested);
    const std::string mode = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quillmark.sqlite"));
    {
        DatabaseQueue queue(path, DatabaseQueue::Mode::readWrite);
        Migrations::apply(queue);
    }

    QProcess writer;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUILLMARK_CRASH_WRITER"), path);
    environment.insert(QStringLiteral("QUILLMARK_CRASH_MODE"), QString::fromStdString(mode));
    writer.setProcessEnvironment(environment);
    writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    writer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=-*")});
    ASSERT_TRUE(writer.waitForStarted(30000));
    QByteArray said;
    while (!said.contains("inside\n") && writer.state() == QProcess::Running)
        if (writer.waitForReadyRead(120000))
            said += writer.readAllStandardOutput();
    ASSERT_TRUE(said.contains("committed\ninside\n")) << said.toStdString();
    ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
    ASSERT_TRUE(writer.waitForFinished(30000));

    // What the crash left behind beside the file.
    EXPECT_TRUE(QFile::exists(path + (mode == "journal" ? QStringLiteral("-journal") : QStringLiteral("-wal"))));

    TestClock clock;
    const DatabaseManager::Opened opened = DatabaseManager::openDatabase(path, clock);
    ASSERT_FALSE(opened.recoveryState.isReadOnly()) << opened.recoveryState.reason.toStdString();
    const QStringList backups =
        QDir(dir.filePath(QStringLiteral("Backups"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(backups.size(), 1);

    const QByteArray library = opened.queue->read([](SQLite::Database& db) {
        EXPECT_EQ(countLike(db, "acknowledged-%"), acknowledgedRows);
        EXPECT_EQ(countLike(db, "interrupted-%"), 0);
        return digest(db);
    });

    SQLite::Database backup(
        dir.filePath(QStringLiteral("Backups/") + backups[0] + QStringLiteral("/quillmark.sqlite")).toStdString(),
        SQLite::OPEN_READWRITE);
    EXPECT_EQ(backup.execAndGet("PRAGMA integrity_check").getString(), "ok");
    EXPECT_EQ(countLike(backup, "acknowledged-%"), acknowledgedRows);
    EXPECT_EQ(digest(backup), library);
}

INSTANTIATE_TEST_SUITE_P(JournalModes, DatabaseCrash, ::testing::Values("journal", "wal"));

} // namespace
