#include "library/DatabaseVersionProbe.h"

#include "support/TestDatabase.h"

#include <gtest/gtest.h>

using namespace quillmark;

namespace {

// A reload trusts the probe to tell whether the library may have changed since its reads began: every commit
// of the queue must move the number, and reads must not.
TEST(DatabaseVersionProbe, MovesWithEveryCommitAndWithNothingElse) {
    TestDatabase db;
    DatabaseVersionProbe probe(db.path());
    const std::optional<quint64> first = probe.version();
    ASSERT_TRUE(first);
    db.queue()->read([](SQLite::Database& d) { d.execAndGet("SELECT count(*) FROM snippets"); });
    EXPECT_EQ(probe.version(), first);

    db.exec("INSERT INTO snippetGroups (id, name) VALUES ('g1', 'One')");
    const std::optional<quint64> second = probe.version();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    db.exec("INSERT INTO snippetGroups (id, name) VALUES ('g2', 'Two')");
    EXPECT_NE(probe.version(), second);
}

TEST(DatabaseVersionProbe, AMissingFileIsUnknown) {
    QTemporaryDir dir;
    DatabaseVersionProbe probe(dir.filePath(QStringLiteral("missing.sqlite")));
    EXPECT_FALSE(probe.version());
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing.sqlite")))) << "the probe never creates the file";
}

} // namespace
