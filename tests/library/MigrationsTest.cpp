#include "library/Migrations.h"
#include "support/StorageForms.h"

#include "support/TestDatabase.h"

#include <gtest/gtest.h>

using namespace quillmark;

namespace {

QStringList strings(DatabaseQueue& queue, const std::string& sql) {
    return queue.read([&](SQLite::Database& db) {
        QStringList result;
        SQLite::Statement q(db, sql);
        while (q.executeStep())
            result.append(QString::fromStdString(q.getColumn(0).getString()));
        return result;
    });
}

QStringList columns(DatabaseQueue& queue, const std::string& table) {
    return strings(queue, "SELECT name FROM pragma_table_info('" + table + "')");
}

QString schema(DatabaseQueue& queue) {
    return strings(queue, "SELECT type || ' ' || name || ' ' || IFNULL(sql, '') FROM sqlite_schema ORDER BY name")
        .join('\n');
}

// Quoted as an SQL text. Built as a QString: GCC 12 at -O3 takes `"'" + std::string` for an overlapping
// copy and stops the Release build with a false -Wrestrict warning.
std::string id() {
    return QStringLiteral("'%1'").arg(storage::uuidText(QUuid::createUuid())).toStdString();
}

} // namespace

TEST(Migrations, FreshDatabaseHasEveryTableColumnAndBookkeepingRow) {
    TestDatabase db;
    EXPECT_EQ(strings(*db.queue(), "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                                   "AND name != 'schemaMigrations' ORDER BY name"),
              (QStringList{"sharedLibraryMetadata", "sharedSnippetGroups", "sharedSnippetsCache", "sharedSyncStaging",
                           "snippetGroups", "snippetVersions", "snippets"}));
    EXPECT_EQ(strings(*db.queue(), "SELECT name FROM sqlite_schema WHERE type = 'index' AND sql IS NOT NULL"),
              QStringList{"idx_shared_sync_staging_session"});
    EXPECT_EQ(Migrations::applied(*db.queue()).size(), Migrations::identifiers().size());
    EXPECT_EQ(columns(*db.queue(), "snippets"),
              (QStringList{"id", "title", "abbreviation", "contentType", "content", "richContent", "scriptType",
                           "fillInFieldsData", "groupId", "isEnabled", "usageCount", "isDeleted", "createdAt",
                           "updatedAt", "caseSensitive", "allowedBundleIds", "keepDelimiter", "expandImmediately",
                           "editorContentRevision"}));
    EXPECT_EQ(columns(*db.queue(), "sharedSnippetsCache"),
              (QStringList{"id", "groupId", "title", "abbreviation", "contentType", "content", "caseSensitive",
                           "updatedBy", "isDeleted", "updatedAt", "source", "isEnabled", "blockedApps"}));
    EXPECT_EQ(columns(*db.queue(), "sharedLibraryMetadata"), (QStringList{"id", "payload"}));
}

TEST(Migrations, OlderDatabaseIsBroughtUpToDateOnceAndExistingRowsTakeDefaults) {
    TestDatabase db(QStringLiteral("v4"));
    EXPECT_EQ(Migrations::applied(*db.queue()), (QStringList{"v1", "v2", "v3", "v4"}));
    db.exec("INSERT INTO snippets (id, createdAt, updatedAt) VALUES (" + id() + ", '2026-01-01', '2026-01-01')");

    Migrations::apply(*db.queue());
    EXPECT_EQ(strings(*db.queue(), "SELECT identifier FROM schemaMigrations ORDER BY rowid"),
              Migrations::identifiers());
    EXPECT_EQ(strings(*db.queue(), "SELECT keepDelimiter || expandImmediately || editorContentRevision || "
                                   "contentType || isEnabled FROM snippets"),
              QStringList{"010plainText1"});

    const QString before = schema(*db.queue());
    Migrations::apply(*db.queue());
    EXPECT_EQ(schema(*db.queue()), before);
    EXPECT_EQ(Migrations::applied(*db.queue()).size(), Migrations::identifiers().size());
}

TEST(Migrations, ForeignKeysAndKeysBehave) {
    TestDatabase db;
    const std::string group = id(), snippet = id();
    db.exec("INSERT INTO snippetGroups (id, name) VALUES (" + group + ", 'g')");
    db.exec("INSERT INTO snippets (id, groupId, createdAt, updatedAt) VALUES (" + snippet + ", " + group +
            ", '2026-01-01', '2026-01-01')");
    db.exec("INSERT INTO snippetVersions (id, snippetId, createdAt) VALUES (" + id() + ", " + snippet +
            ", '2026-01-01')");

    db.exec("DELETE FROM snippetGroups");
    EXPECT_EQ(strings(*db.queue(), "SELECT IFNULL(groupId, 'null') FROM snippets"), QStringList{"null"});
    db.exec("DELETE FROM snippets");
    EXPECT_EQ(strings(*db.queue(), "SELECT COUNT(*) FROM snippetVersions"), QStringList{"0"});

    EXPECT_THROW(db.exec("INSERT INTO snippets (id, groupId, createdAt, updatedAt) VALUES (" + id() + ", " + id() +
                         ", '2026-01-01', '2026-01-01')"),
                 DatabaseError);
    EXPECT_THROW(db.exec("INSERT INTO snippetVersions (id, snippetId, createdAt) VALUES (" + id() + ", " + id() +
                         ", '2026-01-01')"),
                 DatabaseError);

    const std::string shared = id();
    db.exec("INSERT INTO sharedSyncStaging (sessionId, id, groupId, source) VALUES ('a', " + shared +
            ", 'g', 'member')");
    db.exec("INSERT INTO sharedSyncStaging (sessionId, id, groupId, source) VALUES ('b', " + shared +
            ", 'g', 'member')");
    EXPECT_THROW(db.exec("INSERT INTO sharedSyncStaging (sessionId, id, groupId, source) VALUES ('a', " + shared +
                         ", 'g', 'member')"),
                 DatabaseError);
}

TEST(Migrations, FailingMigrationStopsTheRunAndKeepsEarlierOnes) {
    TestDatabase db(QStringLiteral("v_editor_content_revision"));
    // A table the last migration creates without IF NOT EXISTS makes that migration fail.
    db.exec("CREATE TABLE sharedLibraryMetadata (x)");
    try {
        Migrations::apply(*db.queue());
        FAIL() << "expected the migration to fail";
    } catch (const DatabaseError& e) {
        EXPECT_NE(QString::fromUtf8(e.what()).indexOf("already exists"), -1) << e.what();
    }
    EXPECT_EQ(Migrations::applied(*db.queue()).size(), Migrations::identifiers().size() - 1);
    // Foreign-key enforcement is back on after the failure.
    EXPECT_THROW(db.exec("INSERT INTO snippets (id, groupId, createdAt, updatedAt) VALUES (" + id() + ", " + id() +
                         ", '2026-01-01', '2026-01-01')"),
                 DatabaseError);
}

TEST(Migrations, ForeignKeyViolationFailsTheMigration) {
    TestDatabase db(QStringLiteral("v3"));
    // A dangling group reference written while enforcement was off is caught when the next migration ends.
    db.queue()->inDatabase([](SQLite::Database& d) {
        d.exec("PRAGMA foreign_keys = OFF");
        d.exec("INSERT INTO snippets (id, groupId, createdAt, updatedAt) VALUES ('" +
               storage::uuidText(QUuid::createUuid()).toStdString() + "', 'missing', '2026-01-01', '2026-01-01')");
        d.exec("PRAGMA foreign_keys = ON");
    });
    EXPECT_THROW(Migrations::apply(*db.queue()), DatabaseError);
    EXPECT_EQ(Migrations::applied(*db.queue()), (QStringList{"v1", "v2", "v3"}));
}
