#include "library/DatabaseQueue.h"

#include "support/TestDatabase.h"

#include <QFile>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>
#include <vector>

using namespace quillmark;
using namespace std::chrono_literals;

namespace {
int count(DatabaseQueue& queue) {
    return queue.read(
        [](SQLite::Database& db) { return db.execAndGet("SELECT COUNT(*) FROM snippetGroups").getInt(); });
}
} // namespace

TEST(DatabaseQueue, ReadsCannotWriteAndFailedWritesRollBack) {
    TestDatabase db;
    auto& queue = *db.queue();
    EXPECT_THROW(
        queue.read([](SQLite::Database& d) { d.exec("INSERT INTO snippetGroups (id, name) VALUES ('a', 'a')"); }),
        DatabaseError);
    EXPECT_EQ(count(queue), 0);

    EXPECT_THROW(queue.write([](SQLite::Database& d) {
        d.exec("INSERT INTO snippetGroups (id, name) VALUES ('a', 'a')");
        throw std::runtime_error("caller failed");
    }),
                 std::runtime_error);
    EXPECT_EQ(count(queue), 0);

    // The queue keeps working after both failures, and writes commit.
    queue.write([](SQLite::Database& d) { d.exec("INSERT INTO snippetGroups (id, name) VALUES ('b', 'b')"); });
    EXPECT_EQ(count(queue), 1);
}

TEST(DatabaseQueue, TransactionsFromManyThreadsNeverInterleave) {
    TestDatabase db;
    auto queue = db.queue();
    queue->write(
        [](SQLite::Database& d) { d.exec("CREATE TABLE counter (n INTEGER); INSERT INTO counter VALUES (0)"); });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([queue] {
            for (int i = 0; i < 25; ++i) {
                queue->write([](SQLite::Database& d) {
                    const int n = d.execAndGet("SELECT n FROM counter").getInt();
                    d.exec("UPDATE counter SET n = " + std::to_string(n + 1));
                });
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(queue->read([](SQLite::Database& d) { return d.execAndGet("SELECT n FROM counter").getInt(); }), 100);
}

TEST(DatabaseQueue, ReadOnlyQueueNeverCreatesOrWrites) {
    QTemporaryDir dir;
    const QString missing = dir.filePath("missing.sqlite");
    EXPECT_THROW(DatabaseQueue(missing, DatabaseQueue::Mode::readOnly), DatabaseError);
    EXPECT_FALSE(QFile::exists(missing));
}

// A read while another thread is inside a write transaction answers at once with the last committed state.
TEST(DatabaseQueue, ReadsDoNotWaitForARunningWrite) {
    TestDatabase db;
    auto queue = db.queue();
    ASSERT_TRUE(queue->readsConcurrently());
    queue->write([](SQLite::Database& d) { d.exec("INSERT INTO snippetGroups (id, name) VALUES ('a', 'a')"); });

    std::promise<void> inside;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::thread writer([&] {
        queue->write([&](SQLite::Database& d) {
            d.exec("INSERT INTO snippetGroups (id, name) VALUES ('b', 'b')");
            inside.set_value();
            released.wait();
        });
    });
    inside.get_future().wait();
    auto reading = std::async(std::launch::async, [&] { return count(*queue); });
    const bool answered = reading.wait_for(60s) == std::future_status::ready;
    release.set_value();
    writer.join();
    ASSERT_TRUE(answered) << "the read waited for the write";
    EXPECT_EQ(reading.get(), 1);
    EXPECT_EQ(count(*queue), 2);
}

// Work running on either connection cannot start more work on the queue: that throws instead of deadlocking
// or reading a state older than the work's own.
TEST(DatabaseQueue, ReentrantUseThrowsInsteadOfDeadlocking) {
    TestDatabase db;
    auto& queue = *db.queue();
    EXPECT_THROW(queue.read([&](SQLite::Database&) { queue.write([](SQLite::Database&) {}); }), DatabaseError);
    EXPECT_THROW(queue.write([&](SQLite::Database&) { count(queue); }), DatabaseError);
    EXPECT_EQ(count(queue), 0);
}

// A long read on one thread does not hold up a read on another.
TEST(DatabaseQueue, ReadsDoNotWaitForEachOther) {
    TestDatabase db;
    auto queue = db.queue();
    std::promise<void> inside;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::thread slowReader([&] {
        queue->read([&](SQLite::Database&) {
            inside.set_value();
            released.wait();
        });
    });
    inside.get_future().wait();
    auto reading = std::async(std::launch::async, [&] { return count(*queue); });
    const bool answered = reading.wait_for(60s) == std::future_status::ready;
    release.set_value();
    slowReader.join();
    ASSERT_TRUE(answered) << "the read waited for another read";
    EXPECT_EQ(reading.get(), 0);
}

// While a writer commits two rows at a time, every read in parts sees one committed state across its parts (an
// even total), results in part order; with no write running, the lanes read side by side on connections of their
// own, and the file is mapped only while a mapped read runs.
TEST(DatabaseQueue, ReadInPartsSeesOneStateAcrossItsParts) {
    TestDatabase db;
    auto queue = db.queue();
    queue->write([](SQLite::Database& d) { d.exec("CREATE TABLE pairs (n INTEGER)"); });
    struct Part {
        int part;
        sqlite3* connection;
        qint64 rows;
    };
    const auto readPairs = [&] {
        return queue->readInParts(3, [](SQLite::Database& d, int part, int parts) {
            SQLite::Statement rows(d, "SELECT COUNT(*) FROM pairs WHERE rowid % ? = ?");
            rows.bind(1, parts);
            rows.bind(2, part);
            rows.executeStep();
            return Part{part, d.getHandle(), rows.getColumn(0).getInt64()};
        });
    };
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        for (int i = 0; writing.load() || i < 20; ++i)
            queue->write(
                [](SQLite::Database& d) { d.exec("INSERT INTO pairs VALUES (1); INSERT INTO pairs VALUES (2)"); });
    });
    for (int read = 0; read < 100; ++read) {
        const std::vector<Part> parts = readPairs();
        ASSERT_EQ(parts.size(), 3u);
        qint64 total = 0;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(parts[size_t(i)].part, i);
            total += parts[size_t(i)].rows;
        }
        EXPECT_EQ(total % 2, 0) << "read " << read;
    }
    writing = false;
    writer.join();
    const std::vector<Part> parts = readPairs();
    EXPECT_EQ(parts[0].rows + parts[1].rows + parts[2].rows,
              queue->read([](SQLite::Database& d) { return d.execAndGet("SELECT COUNT(*) FROM pairs").getInt64(); }));

    // The maps of the file itself (the writing connection keeps one of its own; the log's are other files).
    const auto mapsOfFile = [&] {
        QFile maps(QStringLiteral("/proc/self/maps"));
        int found = 0;
        if (maps.open(QIODevice::ReadOnly))
            for (const QByteArray& line : maps.readAll().split('\n'))
                found += line.endsWith(" " + queue->path().toUtf8()) ? 1 : 0;
        return found;
    };
    // Pages still in the log are read from it, unmapped: they go to the file first.
    queue->inDatabase([](SQLite::Database& d) { d.exec("PRAGMA wal_checkpoint(TRUNCATE)"); });
    const int mapsBefore = mapsOfFile();
    // Six pieces on three lanes, the first held until every other piece is read: the other lanes take them all
    // meanwhile, so the read ends at once rather than after the wait.
    std::atomic<int> othersRead{0};
    std::atomic<int> mapsWhileReading{0};
    const auto started = std::chrono::steady_clock::now();
    const std::vector<sqlite3*> lanes = queue->readInParts(
        6,
        [&](SQLite::Database& d, int part, int) {
            d.execAndGet("SELECT COUNT(*) FROM pairs");
            if (part != 0) {
                ++othersRead;
                return d.getHandle();
            }
            mapsWhileReading = mapsOfFile();
            for (int wait = 0; wait < 500 && othersRead < 5; ++wait)
                std::this_thread::sleep_for(10ms);
            return d.getHandle();
        },
        3, DatabaseQueue::Pages::mapped);
    EXPECT_EQ(othersRead.load(), 5);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
    ASSERT_EQ(lanes.size(), 6u);
    for (size_t part = 1; part < lanes.size(); ++part)
        EXPECT_NE(lanes[part], lanes[0]) << "piece " << part << " waited for the held lane";
    EXPECT_LE(std::set<sqlite3*>(lanes.begin(), lanes.end()).size(), 3u);
    EXPECT_GT(mapsWhileReading.load(), mapsBefore);
    EXPECT_EQ(mapsOfFile(), mapsBefore) << "the map outlived the read";
}

TEST(DatabaseQueue, KeptStatementsAreCompiledOncePerConnectionAndComeBackReset) {
    TestDatabase db;
    auto& queue = *db.queue();
    queue.write([](SQLite::Database& d) {
        d.exec("INSERT INTO snippetGroups (id, name) VALUES ('a', 'first'), ('b', 'second'), ('c', 'third')");
    });
    const std::string byId = "SELECT name FROM snippetGroups WHERE id = ?1 OR ?1 IS NULL ORDER BY id";
    const SQLite::Statement* kept = nullptr;
    // Left after one row of three, with its parameters bound.
    queue.read([&](SQLite::Database& d) {
        auto query = DatabaseQueue::keptStatement(d, byId);
        kept = &*query;
        query->bind(1, "b");
        ASSERT_TRUE(query->executeStep());
        EXPECT_EQ(query->getColumn(0).getString(), "second");
    });
    // It holds on to nothing: a write goes through and the next read sees it.
    queue.write([](SQLite::Database& d) { d.exec("INSERT INTO snippetGroups (id, name) VALUES ('d', 'fourth')"); });
    const auto names = [&](SQLite::Database& d) {
        auto query = DatabaseQueue::keptStatement(d, byId);
        EXPECT_EQ(&*query, kept) << "the same connection's statement, not a new one";
        std::vector<std::string> result;
        while (query->executeStep()) // no parameter bound: the last read's are gone
            result.push_back(query->getColumn(0).getString());
        return result;
    };
    EXPECT_EQ(queue.read(names), (std::vector<std::string>{"first", "second", "third", "fourth"}));

    // Asked again while out, or outside the queue's work, it is compiled for that use alone.
    queue.read([&](SQLite::Database& d) {
        auto outer = DatabaseQueue::keptStatement(d, byId);
        outer->bind(1, "a");
        ASSERT_TRUE(outer->executeStep());
        auto inner = DatabaseQueue::keptStatement(d, byId);
        EXPECT_NE(&*inner, &*outer);
        inner->bind(1, "c");
        ASSERT_TRUE(inner->executeStep());
        EXPECT_EQ(inner->getColumn(0).getString(), "third");
        EXPECT_EQ(outer->getColumn(0).getString(), "first");
    });
    SQLite::Database direct(db.path().toStdString(), SQLite::OPEN_READONLY);
    auto outside = DatabaseQueue::keptStatement(direct, byId);
    outside->bind(1, "d");
    ASSERT_TRUE(outside->executeStep());
    EXPECT_EQ(outside->getColumn(0).getString(), "fourth");
    EXPECT_THROW(
        queue.read([](SQLite::Database& d) { DatabaseQueue::keptStatement(d, "SELECT nothing FROM nowhere"); }),
        DatabaseError);
}
