#include "library/Migrations.h"

#include <SQLiteCpp/Statement.h>

#include <sqlite3.h>

#include <vector>

namespace quillmark {
namespace {

struct Migration {
    const char* identifier;
    std::vector<const char*> statements;
};

const std::vector<Migration>& registry() {
    static const std::vector<Migration> migrations = {
        {"v1",
         {R"(CREATE TABLE "snippetGroups" (
                "id" TEXT PRIMARY KEY,
                "name" TEXT NOT NULL,
                "icon" TEXT,
                "sortOrder" INTEGER NOT NULL DEFAULT 0,
                "isEnabled" BOOLEAN NOT NULL DEFAULT 1))",
          R"(CREATE TABLE "snippets" (
                "id" TEXT PRIMARY KEY,
                "title" TEXT NOT NULL DEFAULT '',
                "abbreviation" TEXT NOT NULL DEFAULT '',
                "contentType" TEXT NOT NULL DEFAULT 'plainText',
                "content" TEXT NOT NULL DEFAULT '',
                "richContent" BLOB,
                "scriptType" TEXT,
                "fillInFieldsData" BLOB,
                "groupId" TEXT REFERENCES "snippetGroups"("id") ON DELETE SET NULL,
                "isEnabled" BOOLEAN NOT NULL DEFAULT 1,
                "usageCount" INTEGER NOT NULL DEFAULT 0,
                "isDeleted" BOOLEAN NOT NULL DEFAULT 0,
                "createdAt" DATETIME NOT NULL,
                "updatedAt" DATETIME NOT NULL))"}},
        {"v2", {R"(ALTER TABLE "snippets" ADD COLUMN "caseSensitive" BOOLEAN NOT NULL DEFAULT 1)"}},
        {"v3", {R"(ALTER TABLE "snippets" ADD COLUMN "allowedBundleIds" TEXT)"}},
        {"v4", {R"(CREATE TABLE IF NOT EXISTS "snippetVersions" (
                "id" TEXT PRIMARY KEY,
                "snippetId" TEXT NOT NULL REFERENCES "snippets"("id") ON DELETE CASCADE,
                "title" TEXT DEFAULT '',
                "abbreviation" TEXT DEFAULT '',
                "content" TEXT DEFAULT '',
                "contentType" TEXT DEFAULT 'plainText',
                "createdAt" DATETIME NOT NULL))"}},
        {"v_shared_groups", {R"(CREATE TABLE IF NOT EXISTS "sharedSnippetGroups" (
                "id" TEXT PRIMARY KEY,
                "name" TEXT NOT NULL,
                "description" TEXT DEFAULT '',
                "ownerEmail" TEXT DEFAULT '',
                "isReadOnly" BOOLEAN DEFAULT 1,
                "shareCode" TEXT UNIQUE DEFAULT '',
                "lastSyncedAt" DATETIME,
                "createdAt" DATETIME NOT NULL))"}},
        {"v_shared_snippets_cache", {R"(CREATE TABLE IF NOT EXISTS "sharedSnippetsCache" (
                "id" TEXT PRIMARY KEY,
                "groupId" TEXT NOT NULL,
                "title" TEXT NOT NULL DEFAULT '',
                "abbreviation" TEXT NOT NULL DEFAULT '',
                "contentType" TEXT NOT NULL DEFAULT 'plainText',
                "content" TEXT NOT NULL DEFAULT '',
                "caseSensitive" BOOLEAN NOT NULL DEFAULT 1,
                "updatedBy" TEXT DEFAULT '',
                "isDeleted" BOOLEAN NOT NULL DEFAULT 0,
                "updatedAt" DATETIME))"}},
        {"v_snippet_options",
         {R"(ALTER TABLE "snippets" ADD COLUMN "keepDelimiter" BOOLEAN NOT NULL DEFAULT 0)",
          R"(ALTER TABLE "snippets" ADD COLUMN "expandImmediately" BOOLEAN NOT NULL DEFAULT 1)"}},
        {"v_shared_snippets_source",
         {R"(ALTER TABLE "sharedSnippetsCache" ADD COLUMN "source" TEXT NOT NULL DEFAULT 'member')"}},
        {"v_shared_snippets_user_prefs",
         {R"(ALTER TABLE "sharedSnippetsCache" ADD COLUMN "isEnabled" BOOLEAN NOT NULL DEFAULT 1)",
          R"(ALTER TABLE "sharedSnippetsCache" ADD COLUMN "blockedApps" TEXT NOT NULL DEFAULT '')"}},
        {"v_shared_sync_staging",
         {R"(CREATE TABLE IF NOT EXISTS "sharedSyncStaging" (
                "sessionId" TEXT NOT NULL,
                "id" TEXT NOT NULL,
                "groupId" TEXT NOT NULL,
                "title" TEXT NOT NULL DEFAULT '',
                "abbreviation" TEXT NOT NULL DEFAULT '',
                "contentType" TEXT NOT NULL DEFAULT 'plainText',
                "content" TEXT NOT NULL DEFAULT '',
                "caseSensitive" BOOLEAN NOT NULL DEFAULT 1,
                "updatedBy" TEXT DEFAULT '',
                "isDeleted" BOOLEAN NOT NULL DEFAULT 0,
                "updatedAt" DATETIME,
                "source" TEXT NOT NULL,
                PRIMARY KEY ("sessionId", "id")))",
          R"(CREATE INDEX IF NOT EXISTS "idx_shared_sync_staging_session" ON "sharedSyncStaging"("sessionId"))"}},
        {"v_editor_content_revision",
         {R"(ALTER TABLE "snippets" ADD COLUMN "editorContentRevision" INTEGER NOT NULL DEFAULT 0)"}},
        {"v_shared_library_metadata", {R"(CREATE TABLE "sharedLibraryMetadata" (
                "id" INTEGER PRIMARY KEY,
                "payload" BLOB NOT NULL))"}},
    };
    return migrations;
}

std::string bookkeepingDDL() {
    return std::string("CREATE TABLE IF NOT EXISTS \"") + Migrations::bookkeepingTable +
           "\" (\"identifier\" TEXT NOT NULL PRIMARY KEY)";
}

QStringList readApplied(SQLite::Database& db) {
    QStringList result;
    SQLite::Statement query(db, std::string("SELECT identifier FROM \"") + Migrations::bookkeepingTable + "\"");
    while (query.executeStep())
        result.append(QString::fromStdString(query.getColumn(0).getString()));
    return result;
}

} // namespace

QStringList Migrations::identifiers() {
    QStringList ids;
    for (const Migration& m : registry())
        ids.append(QString::fromLatin1(m.identifier));
    return ids;
}

QStringList Migrations::applied(DatabaseQueue& queue) {
    return queue.read([](SQLite::Database& db) {
        if (!db.tableExists(bookkeepingTable))
            return QStringList();
        return readApplied(db);
    });
}

void Migrations::apply(DatabaseQueue& queue, const std::optional<QString>& upTo) {
    queue.inDatabase([&](SQLite::Database& db) {
        db.exec(bookkeepingDDL());
        const QStringList done = readApplied(db);
        for (const Migration& migration : registry()) {
            const QString identifier = QString::fromLatin1(migration.identifier);
            if (!done.contains(identifier)) {
                db.exec("PRAGMA foreign_keys = OFF");
                try {
                    db.exec("BEGIN IMMEDIATE TRANSACTION");
                    for (const char* statement : migration.statements)
                        db.exec(statement);
                    SQLite::Statement record(db, std::string("INSERT INTO \"") + bookkeepingTable +
                                                     "\" (identifier) VALUES (?)");
                    record.bind(1, migration.identifier);
                    record.exec();
                    SQLite::Statement check(db, "PRAGMA foreign_key_check");
                    if (check.executeStep()) {
                        throw DatabaseError(std::string("Foreign key violation in table ") +
                                                check.getColumn(0).getString() + " after migration " +
                                                migration.identifier,
                                            SQLITE_CONSTRAINT_FOREIGNKEY);
                    }
                    db.exec("COMMIT TRANSACTION");
                } catch (...) {
                    try {
                        if (sqlite3_get_autocommit(db.getHandle()) == 0)
                            db.exec("ROLLBACK TRANSACTION");
                    } catch (...) {
                    }
                    try {
                        db.exec("PRAGMA foreign_keys = ON");
                    } catch (...) {
                    }
                    throw;
                }
                db.exec("PRAGMA foreign_keys = ON");
            }
            if (upTo && identifier == *upTo)
                break;
        }
    });
}

} // namespace quillmark
