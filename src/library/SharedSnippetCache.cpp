#include "library/SharedSnippetCache.h"

#include "library/DatabaseManager.h"
#include "library/IndexRowCells.h"
#include "support/Log.h"
#include "support/StorageForms.h"

#include <SQLiteCpp/Statement.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

namespace quillmark {

namespace {

const char* const upsertSql =
    "INSERT INTO sharedSnippetsCache (id, groupId, title, abbreviation, contentType, content, caseSensitive, "
    "updatedBy, isDeleted, updatedAt, source, isEnabled, blockedApps) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT(id) DO UPDATE SET groupId = excluded.groupId, title = excluded.title, "
    "abbreviation = excluded.abbreviation, contentType = excluded.contentType, content = excluded.content, "
    "caseSensitive = excluded.caseSensitive, updatedBy = excluded.updatedBy, isDeleted = excluded.isDeleted, "
    "updatedAt = excluded.updatedAt, source = excluded.source";

const char* const stageSql =
    "INSERT INTO sharedSyncStaging (sessionId, id, groupId, title, abbreviation, contentType, content, "
    "caseSensitive, updatedBy, isDeleted, updatedAt, source) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT(sessionId, id) DO UPDATE SET groupId = excluded.groupId, title = excluded.title, "
    "abbreviation = excluded.abbreviation, contentType = excluded.contentType, content = excluded.content, "
    "caseSensitive = excluded.caseSensitive, updatedBy = excluded.updatedBy, isDeleted = excluded.isDeleted, "
    "updatedAt = excluded.updatedAt, source = excluded.source";

// Runs a prepared upsert for one row; the statement is reused across rows.
void runUpsert(SQLite::Statement& statement, const CachedSharedSnippet& row) {
    statement.reset();
    int index = 1;
    for (const auto& [name, value] : row.columnValues())
        sql::bind(statement, index++, value);
    statement.exec();
}

// The eleven fields the service owns; local choices are never staged.
void runStage(SQLite::Statement& statement, const QString& sessionId, const CachedSharedSnippet& row) {
    statement.reset();
    int index = 1;
    sql::bind(statement, index++, sql::value(sessionId));
    for (const auto& [name, value] : row.columnValues()) {
        if (index > 12)
            break; // isEnabled and blockedApps
        sql::bind(statement, index++, value);
    }
    statement.exec();
}

void execWithText(SQLite::Database& db, const char* sqlText, const QString& value) {
    SQLite::Statement statement(db, sqlText);
    sql::bind(statement, 1, sql::value(value));
    statement.exec();
}

std::optional<QByteArray> readMetadataPayload(SQLite::Database& db) {
    SQLite::Statement query(db, "SELECT payload FROM sharedLibraryMetadata WHERE id = 1");
    if (!query.executeStep())
        return std::nullopt;
    const SQLite::Column column = query.getColumn(0);
    if (column.isNull())
        return std::nullopt;
    const auto* data = static_cast<const char*>(column.getBlob());
    return QByteArray(data, column.getBytes());
}

} // namespace

SharedSnippetCache& SharedSnippetCache::shared() {
    static SharedSnippetCache instance(DatabaseManager::shared().dbQueue());
    return instance;
}

SharedSnippetCache::SharedSnippetCache(std::shared_ptr<DatabaseQueue> dbQueue) : dbQueue_(std::move(dbQueue)) {}

std::optional<QString> SharedSnippetCache::activeStagingSessionId() const {
    std::lock_guard lock(mutex_);
    return activeStagingSessionId_;
}

quint64 SharedSnippetCache::syncGeneration() const {
    std::lock_guard lock(mutex_);
    return syncGeneration_;
}

void SharedSnippetCache::requireActiveSession(const QString& sessionId) const {
    if (!activeStagingSessionId_ || *activeStagingSessionId_ != sessionId)
        throw CancellationError();
}

void SharedSnippetCache::cancelRunningSession() {
    ++syncGeneration_;
    activeStagingSessionId_.reset();
}

void SharedSnippetCache::resetStaging(const QString& sessionId, quint64 expectedGeneration) {
    std::lock_guard lock(mutex_);
    if (expectedGeneration != syncGeneration_)
        throw CancellationError();
    dbQueue_->write([](SQLite::Database& db) { db.exec("DELETE FROM sharedSyncStaging"); });
    activeStagingSessionId_ = sessionId;
}

void SharedSnippetCache::stagePage(const QString& sessionId, const std::vector<CachedSharedSnippet>& rows) {
    std::lock_guard lock(mutex_);
    requireActiveSession(sessionId);
    if (rows.empty())
        return;
    dbQueue_->write([&](SQLite::Database& db) {
        SQLite::Statement statement(db, stageSql);
        for (const CachedSharedSnippet& row : rows)
            runStage(statement, sessionId, row);
    });
}

void SharedSnippetCache::commitStaging(const QString& sessionId, const QSet<QString>& accessibleGroupIds,
                                       const QSet<QString>& reconciledGroupIds, const QSet<QString>& deletedGroupIds,
                                       const std::optional<SharedLibraryMetadata>& metadata) {
    std::lock_guard lock(mutex_);
    requireActiveSession(sessionId);
    // Encoded before the transaction: a payload that cannot be written fails the commit without holding the
    // queue, and with the same outcome as a failed transaction.
    const std::optional<QByteArray> payload = metadata ? std::optional(metadata->encode()) : std::nullopt;

    dbQueue_->write([&](SQLite::Database& db) {
        // Groups the account may no longer hold.
        QStringList inaccessible;
        {
            SQLite::Statement groups(db, "SELECT DISTINCT groupId FROM sharedSnippetsCache");
            while (groups.executeStep()) {
                const QString groupId = QString::fromStdString(groups.getColumn(0).getString());
                if (!accessibleGroupIds.contains(groupId))
                    inaccessible.append(groupId);
            }
        }
        for (const QString& groupId : inaccessible)
            execWithText(db, "DELETE FROM sharedSnippetsCache WHERE groupId = ?", groupId);

        // The staged rows, oldest change first so new rows enter the cache in the service's order.
        std::vector<CachedSharedSnippet> staged;
        {
            SQLite::Statement query(db, "SELECT id, groupId, title, abbreviation, contentType, content, "
                                        "caseSensitive, updatedBy, isDeleted, updatedAt, source "
                                        "FROM sharedSyncStaging WHERE sessionId = ? ORDER BY updatedAt ASC, id ASC");
            sql::bind(query, 1, sql::value(sessionId));
            Row row(query);
            while (query.executeStep())
                staged.push_back(CachedSharedSnippet::fromRow(row)); // no local columns: enabled, nothing blocked
        }
        SQLite::Statement upsert(db, upsertSql);
        for (const CachedSharedSnippet& row : staged) {
            if (!accessibleGroupIds.contains(row.groupId) || deletedGroupIds.contains(row.groupId))
                continue;
            runUpsert(upsert, row);
        }

        // Reconciled groups: the service sent their complete list, so what this session did not stage is gone.
        // One statement over all of them: the cache has no index on groupId, and a statement per group scanned
        // the whole table once per group (seconds of holding the queue for a few hundred groups).
        if (!reconciledGroupIds.isEmpty()) {
            QJsonArray groupList;
            for (const QString& groupId : reconciledGroupIds)
                groupList.append(groupId);
            SQLite::Statement reconcile(
                db, "DELETE FROM sharedSnippetsCache WHERE groupId IN (SELECT value FROM json_each(?)) AND NOT EXISTS "
                    "(SELECT 1 FROM sharedSyncStaging AS staged WHERE staged.sessionId = ? AND "
                    "staged.groupId = sharedSnippetsCache.groupId AND staged.id = sharedSnippetsCache.id)");
            sql::bind(reconcile, 1,
                      sql::value(QString::fromUtf8(QJsonDocument(groupList).toJson(QJsonDocument::Compact))));
            sql::bind(reconcile, 2, sql::value(sessionId));
            reconcile.exec();
        }

        for (const QString& groupId : deletedGroupIds)
            execWithText(db, "DELETE FROM sharedSnippetsCache WHERE groupId = ?", groupId);

        if (payload) {
            SQLite::Statement store(db, "INSERT INTO sharedLibraryMetadata (id, payload) VALUES (1, ?) "
                                        "ON CONFLICT(id) DO UPDATE SET payload = excluded.payload");
            sql::bind(store, 1, sql::value(*payload));
            store.exec();
        }

        execWithText(db, "DELETE FROM sharedSyncStaging WHERE sessionId = ?", sessionId);
    });
    activeStagingSessionId_.reset();
}

void SharedSnippetCache::abortStaging(const QString& sessionId) {
    std::lock_guard lock(mutex_);
    if (activeStagingSessionId_ == sessionId)
        activeStagingSessionId_.reset();
    dbQueue_->write([&](SQLite::Database& db) {
        execWithText(db, "DELETE FROM sharedSyncStaging WHERE sessionId = ?", sessionId);
    });
}

void SharedSnippetCache::upsertCachedSnippet(SQLite::Database& db, const CachedSharedSnippet& row) {
    SQLite::Statement statement(db, upsertSql);
    runUpsert(statement, row);
}

std::optional<SharedLibraryMetadata> SharedSnippetCache::loadMetadata(const QString& userId) {
    const std::optional<QByteArray> payload = dbQueue_->read([](SQLite::Database& db) -> std::optional<QByteArray> {
        if (!db.tableExists("sharedLibraryMetadata"))
            return std::nullopt;
        return readMetadataPayload(db);
    });
    if (!payload)
        return std::nullopt;
    auto metadata = SharedLibraryMetadata::decode(*payload);
    if (!metadata || metadata->userID != userId)
        return std::nullopt;
    return metadata;
}

std::optional<CachedSharedSnippet> SharedSnippetCache::fetchSnippet(const QString& snippetId) {
    return dbQueue_->read([&](SQLite::Database& db) -> std::optional<CachedSharedSnippet> {
        if (!db.tableExists("sharedSnippetsCache"))
            return std::nullopt;
        SQLite::Statement query(db, "SELECT * FROM sharedSnippetsCache WHERE id = ? AND isDeleted = 0");
        sql::bind(query, 1, sql::value(snippetId));
        if (!query.executeStep())
            return std::nullopt;
        return CachedSharedSnippet::fromRow(Row(query));
    });
}

std::vector<CachedSharedSnippet> SharedSnippetCache::activeSnippets() {
    return readLiveRows(true);
}

std::vector<CachedSharedSnippet> SharedSnippetCache::fetchAllSnippets() {
    return readLiveRows(false);
}

std::vector<std::pair<QString, QString>> SharedSnippetCache::fetchBlockedAbbreviations() {
    return dbQueue_->read([&](SQLite::Database& db) {
        std::vector<std::pair<QString, QString>> rows;
        // The user's columns came with a later migration, which a database opened read-only may not have had.
        SQLite::Statement columns(
            db, "SELECT COUNT(*) FROM pragma_table_info('sharedSnippetsCache') WHERE name IN ('isEnabled', "
                "'blockedApps')");
        if (!columns.executeStep() || columns.getColumn(0).getInt() != 2)
            return rows;
        SQLite::Statement query(db, "SELECT abbreviation, blockedApps FROM sharedSnippetsCache WHERE isDeleted = 0 "
                                    "AND isEnabled <> 0 AND blockedApps <> ''");
        while (query.executeStep())
            rows.emplace_back(QString::fromUtf8(query.getColumn(0).getText()),
                              QString::fromUtf8(query.getColumn(1).getText()));
        return rows;
    });
}

std::vector<CachedSharedSnippet> SharedSnippetCache::readLiveRows(bool expandableOnly) {
    return dbQueue_->read([&](SQLite::Database& db) {
        std::vector<CachedSharedSnippet> result;
        // A database opened read-only before its migrations ran may lack the table or its later columns; the
        // library must still load, so such a cache reads as empty or with the columns' defaults.
        if (!db.tableExists("sharedSnippetsCache"))
            return result;
        SQLite::Statement query(db, "SELECT * FROM sharedSnippetsCache WHERE isDeleted = 0");
        Row row(query);
        while (query.executeStep()) {
            CachedSharedSnippet snippet;
            try {
                snippet = CachedSharedSnippet::fromRow(row);
            } catch (const RecordError& error) {
                qCWarning(lcDatabaseManager, "Skipped an unreadable shared snippet: %s", error.what());
                continue;
            }
            // Enabled is filtered here rather than in SQL so that tables without the column read as enabled.
            if (expandableOnly && !(snippet.isEnabled && snippet.mayExpand()))
                continue;
            result.push_back(std::move(snippet));
        }
        return result;
    });
}

void SharedSnippetCache::removeGroup(const QString& groupId) {
    std::lock_guard lock(mutex_);
    cancelRunningSession();
    dbQueue_->write([&](SQLite::Database& db) {
        db.exec("DELETE FROM sharedSyncStaging");
        execWithText(db, "DELETE FROM sharedSnippetsCache WHERE groupId = ?", groupId);
        const std::optional<QByteArray> payload = readMetadataPayload(db);
        if (!payload)
            return;
        std::optional<SharedLibraryMetadata> metadata = SharedLibraryMetadata::decode(*payload);
        if (!metadata)
            return; // left exactly as it was
        const auto isTheGroup = [&](const SyncGroup& group) { return group.id == groupId; };
        metadata->subscribedGroups.removeIf(isTheGroup);
        metadata->memberGroups.removeIf(isTheGroup);
        SQLite::Statement update(db, "UPDATE sharedLibraryMetadata SET payload = ? WHERE id = 1");
        sql::bind(update, 1, sql::value(metadata->encode()));
        update.exec();
    });
}

void SharedSnippetCache::clearAll() {
    std::lock_guard lock(mutex_);
    cancelRunningSession();
    dbQueue_->write([](SQLite::Database& db) {
        db.exec("DELETE FROM sharedSnippetsCache");
        db.exec("DELETE FROM sharedSyncStaging");
        db.exec("DELETE FROM sharedLibraryMetadata");
    });
}

// ---------------------------------------------------------------------------------------------------------------
// Narrow reads

IndexRowsRead SharedSnippetCache::fetchEnabledPlainTextIndexRows(const RememberedIndexRows* earlier) {
    // Decoded as each row is read, straight from SQLite's buffers (see SnippetStore::fetchEnabledSnippetIndexRows).
    // A read with nothing remembered makes a string of every text, which costs some three times a repeated read:
    // that one goes in lanes as the snippets' read does, each taking pieces of the table in turn. Two pieces a lane
    // rather than three: the arrays of smaller pieces, freed once joined, raised the heap's peak in a first reload by
    // about a megabyte, and the lanes ended no sooner.
    const int lanes = earlier ? 1 : IndexRowCells::readLanes();
    const int pieces = lanes > 1 ? lanes * 2 : 1;
    const QString plainText = QStringLiteral("plainText");
    std::lock_guard lock(mutex_);
    std::vector<IndexRowsPart> read = dbQueue_->readInParts(pieces, [&](SQLite::Database& db, int part, int parts) {
        IndexRowsPart result;
        if (!db.tableExists("sharedSnippetsCache"))
            return result;
        // A table from before the later migrations has no isEnabled column: its rows read as enabled.
        bool hasEnabledColumn = false;
        {
            SQLite::Statement columns(db, "SELECT 1 FROM pragma_table_info('sharedSnippetsCache') "
                                          "WHERE name = 'isEnabled'");
            hasEnabledColumn = columns.executeStep();
        }
        std::string sql = "SELECT id, title, abbreviation, content, caseSensitive, updatedAt, rowid "
                          "FROM sharedSnippetsCache WHERE rowid BETWEEN ? AND ? AND isDeleted = 0 AND "
                          "contentType = 'plainText'";
        if (hasEnabledColumn)
            sql += " AND isEnabled <> 0";
        const IndexRowCells::RowidRange range = IndexRowCells::rowidPart(db, "sharedSnippetsCache", part, parts);
        const size_t capacity = IndexRowCells::partCapacity(
            db, "sharedSnippetsCache", part, range, earlier ? std::optional(earlier->rows.size()) : std::nullopt);
        result.read.rows.reserve(capacity);
        result.read.rowids.reserve(capacity);
        size_t walk = earlier ? earlier->walkFrom(range.first) : 0;
        IndexRowCells::forEachRow(
            db, sql.c_str(),
            [&](const IndexRowCells& cells) {
                SnippetIndexRow entry;
                const qint64 rowid = cells.integer(0, 6);
                try {
                    // The row remembered at this rowid is this one if its id text is unchanged: its id text and id
                    // are then taken as they are.
                    const RememberedIndexRows::Row* known = earlier ? earlier->at(rowid, walk) : nullptr;
                    if (known && cells.text(0, 0, known->idText).isSharedWith(known->idText)) {
                        entry.idText = known->idText;
                        entry.uuid = known->uuid;
                    } else {
                        known = nullptr;
                        entry.idText = cells.text(0, 0);
                        entry.uuid = cells.canonicalUuid(0, 0).value_or(QUuid());
                    }
                    if (cells.readTexts(entry, known))
                        ++result.sameRows;
                    entry.caseSensitive = cells.boolean(0, 4);
                    entry.updatedAtMs = cells.optionalTimeMs(0, 5);
                } catch (const RecordError& error) {
                    qCWarning(lcDatabaseManager, "Skipped an unreadable shared snippet: %s", error.what());
                    return;
                }
                entry.contentType = plainText;
                result.read.rows.push_back(std::move(entry));
                result.read.rowids.push_back(rowid);
            },
            {range.first, range.last});
        result.rememberUnlessSame();
        return result;
    }, lanes, DatabaseQueue::Pages::mapped);
    return joinIndexRowParts(std::move(read), earlier);
}

} // namespace quillmark
