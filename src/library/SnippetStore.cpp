#include "library/SnippetStore.h"

#include "library/IndexRowCells.h"
#include "library/SharedSnippetCache.h"
#include "library/SnippetVersion.h"
#include "support/Clock.h"
#include "support/StorageForms.h"

#include <QSet>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

namespace quillmark {

namespace {

// The parts the usage read of the snippets table is split into (see DatabaseQueue::readInParts).
constexpr int usageReadParts = 3;

using RowidRange = IndexRowCells::RowidRange;

RowidRange snippetRowidPart(SQLite::Database& db, int part, int parts) {
    return IndexRowCells::rowidPart(db, "snippets", part, parts);
}

std::string selectSnippets(const char* tail) {
    return std::string("SELECT ") + snippetColumnList() + " FROM snippets " + tail;
}

std::vector<Snippet> readSnippets(SQLite::Statement& statement) {
    std::vector<Snippet> result;
    Row row(statement);
    while (statement.executeStep())
        result.push_back(Snippet::fromRow(row));
    return result;
}

// A list of ids as one bound JSON array of their stored text, so a set of any size is one parameter.
// The stored id text is hex digits and dashes only, so it needs no escaping; written directly, a list of ten
// thousand ids takes a fraction of the time a JSON document would.
QString idArray(const std::vector<QUuid>& ids) {
    QString text;
    text.reserve(qsizetype(ids.size()) * 39 + 2);
    text += QLatin1Char('[');
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i > 0)
            text += QLatin1Char(',');
        text += QLatin1Char('"');
        text += storage::uuidText(ids[i]);
        text += QLatin1Char('"');
    }
    text += QLatin1Char(']');
    return text;
}

// Keeps the last occurrence of every id, in the order in which those last occurrences stand.
template <class T> std::vector<T> lastOccurrences(const std::vector<T>& items) {
    std::vector<T> kept;
    QSet<QUuid> seen;
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        if (seen.contains(it->id))
            continue;
        seen.insert(it->id);
        kept.push_back(*it);
    }
    std::reverse(kept.begin(), kept.end());
    return kept;
}

// The stored id texts of those snippets that have a row, deleted or not: exactly the ids a lookup by
// "id = ?" finds.
QSet<QString> storedSnippetIds(SQLite::Database& db, const std::vector<Snippet>& snippets) {
    std::vector<QUuid> ids;
    ids.reserve(snippets.size());
    for (const Snippet& snippet : snippets)
        ids.push_back(snippet.id);
    std::sort(ids.begin(), ids.end());
    SQLite::Statement query(db, "SELECT id FROM snippets WHERE id IN (SELECT value FROM json_each(?))");
    sql::bind(query, 1, sql::value(idArray(ids)));
    QSet<QString> stored;
    while (query.executeStep())
        stored.insert(QString::fromUtf8(query.getColumn(0).getText()));
    return stored;
}

} // namespace

SnippetStore::SnippetStore(std::shared_ptr<DatabaseQueue> db, std::shared_ptr<Clock> clock)
    : db_(std::move(db)), clock_(std::move(clock)) {}

SnippetStore::SnippetStore(std::shared_ptr<DatabaseQueue> db, std::shared_ptr<Clock> clock,
                           SharedSnippetCache& sharedCache)
    : db_(std::move(db)), clock_(std::move(clock)), sharedCache_(&sharedCache) {}

QDateTime SnippetStore::now() const {
    return clock_->now();
}

// ---------------------------------------------------------------------------------------------------------------
// Steps inside a transaction

std::optional<SnippetStore::StoredRow> SnippetStore::fetchStoredRow(SQLite::Database& db, const QUuid& id) {
    // SELECT * so that a database whose revision column is missing still reads (the revision is then 0).
    SQLite::Statement query(db, "SELECT * FROM snippets WHERE id = ?");
    sql::bind(query, 1, sql::value(id));
    Row row(query);
    if (!query.executeStep())
        return std::nullopt;
    return StoredRow{Snippet::fromRow(row), row.optionalInteger("editorContentRevision").value_or(0)};
}

std::optional<Snippet> SnippetStore::fetchStoredSnippet(SQLite::Database& db, const QUuid& id) {
    SQLite::Statement query(db, selectSnippets("WHERE id = ?"));
    sql::bind(query, 1, sql::value(id));
    Row row(query);
    if (!query.executeStep())
        return std::nullopt;
    return Snippet::fromRow(row);
}

std::optional<CachedSharedSnippet> SnippetStore::fetchStoredSharedSnippet(SQLite::Database& db, const QString& id) {
    SQLite::Statement query(db, "SELECT * FROM sharedSnippetsCache WHERE id = ?");
    sql::bind(query, 1, sql::value(id));
    Row row(query);
    if (!query.executeStep())
        return std::nullopt;
    return CachedSharedSnippet::fromRow(row);
}

void SnippetStore::pruneVersions(SQLite::Database& db, const QUuid& snippetId) {
    // The version table has no index on snippetId, so every lookup by snippet is a scan of the whole table:
    // find and delete the surplus in one statement (one scan) rather than a select and a delete per row.
    SQLite::Statement statement(db, "DELETE FROM snippetVersions WHERE rowid IN ("
                                    "SELECT rowid FROM snippetVersions WHERE snippetId = ? "
                                    "ORDER BY createdAt DESC LIMIT 100 OFFSET 20)");
    sql::bind(statement, 1, sql::value(snippetId));
    statement.exec();
}

void SnippetStore::pruneVersions(SQLite::Database& db, const std::vector<QUuid>& snippetIds) {
    if (snippetIds.empty())
        return;
    // The same pruning as above for many snippets at once, in a single scan of the version table. Each
    // snippet gets at most one new version per commit, so pruning them all at the end leaves exactly the rows
    // that pruning each one right after its own version would leave.
    SQLite::Statement statement(db, "DELETE FROM snippetVersions WHERE rowid IN ("
                                    "SELECT rid FROM ("
                                    "SELECT rowid AS rid, row_number() OVER ("
                                    "PARTITION BY snippetId ORDER BY createdAt DESC) AS position "
                                    "FROM snippetVersions WHERE snippetId IN (SELECT value FROM json_each(?))) "
                                    "WHERE position > 20 AND position <= 120)");
    sql::bind(statement, 1, sql::value(idArray(snippetIds)));
    statement.exec();
}

bool SnippetStore::persist(const Snippet& snippet, const std::optional<StoredRow>& stored, SQLite::Database& db,
                           bool trackContentChanges, Pruning pruning) {
    std::optional<qint64> newRevision;
    if (stored && trackContentChanges &&
        (stored->snippet.hasContentChanges(snippet) || stored->snippet.isDeleted != snippet.isDeleted))
        newRevision = stored->editorContentRevision + 1;

    bool versioned = false;
    if (stored && !stored->snippet.isDeleted) {
        SnippetVersion version;
        version.id = QUuid::createUuid();
        version.snippetId = snippet.id;
        version.title = stored->snippet.title;
        version.abbreviation = stored->snippet.abbreviation;
        version.content = stored->snippet.content;
        version.contentType = stored->snippet.contentType;
        version.createdAt = now();
        version.insert(db);
        if (pruning == Pruning::now)
            pruneVersions(db, snippet.id);
        versioned = true;
    }

    // Update-or-insert. The row was read in this same transaction, so its presence decides which one applies.
    if (stored)
        updateSnippet(db, snippet);
    else
        insertSnippet(db, snippet);

    if (newRevision) {
        SQLite::Statement statement(db, "UPDATE snippets SET editorContentRevision = ? WHERE id = ?");
        sql::bind(statement, 1, sql::value(*newRevision));
        sql::bind(statement, 2, sql::value(snippet.id));
        statement.exec();
    }
    return versioned;
}

void SnippetStore::persistSnippet(const Snippet& snippet, SQLite::Database& db, bool trackContentChanges) {
    persist(snippet, fetchStoredRow(db, snippet.id), db, trackContentChanges, Pruning::now);
}

void SnippetStore::writeActivation(const Snippet& snippet, SQLite::Database& db) {
    SQLite::Statement statement(db, "UPDATE snippets SET isEnabled = ?, updatedAt = ? WHERE id = ? AND isDeleted = 0");
    sql::bind(statement, 1, sql::value(snippet.isEnabled));
    sql::bind(statement, 2, sql::value(snippet.updatedAt));
    sql::bind(statement, 3, sql::value(snippet.id));
    statement.exec();
}

void SnippetStore::writeSharedActivation(const CachedSharedSnippet& snippet, SQLite::Database& db) {
    SQLite::Statement statement(db, "UPDATE sharedSnippetsCache SET isEnabled = ? WHERE id = ? AND isDeleted = 0");
    sql::bind(statement, 1, sql::value(snippet.isEnabled));
    sql::bind(statement, 2, sql::value(snippet.id));
    statement.exec();
}

ImportedSnippetStatus SnippetStore::importedSnippetStatus(SQLite::Database& db, const std::vector<QUuid>& ids) {
    // The ids are looked up in the primary key's index alone, in sorted order, and the rows they name are then
    // visited in table order: each page is read once. Visiting rows in the order of the asked ids jumped across
    // the table and read pages again and again through a reader's small cache. IN treats both lists as sets,
    // so duplicates count once.
    std::vector<QUuid> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    SQLite::Statement query(db, "SELECT count(*), coalesce(sum(isEnabled <> 0), 0) FROM snippets "
                                "WHERE isDeleted = 0 AND rowid IN ("
                                "SELECT rowid FROM snippets WHERE id IN (SELECT value FROM json_each(?)))");
    sql::bind(query, 1, sql::value(idArray(sorted)));
    query.executeStep();
    return {query.getColumn(0).getInt64(), query.getColumn(1).getInt64()};
}

void SnippetStore::saveGroup(SQLite::Database& db, const SnippetGroup& group) {
    SQLite::Statement update(db, "UPDATE snippetGroups SET name = ?, icon = ?, sortOrder = ?, isEnabled = ? "
                                 "WHERE id = ?");
    sql::bind(update, 1, sql::value(group.name));
    sql::bind(update, 2, sql::value(group.icon));
    sql::bind(update, 3, sql::value(group.sortOrder));
    sql::bind(update, 4, sql::value(group.isEnabled));
    sql::bind(update, 5, sql::value(group.id));
    if (update.exec() > 0)
        return;
    SQLite::Statement insert(db, "INSERT INTO snippetGroups (id, name, icon, sortOrder, isEnabled) "
                                 "VALUES (?, ?, ?, ?, ?)");
    int index = 1;
    for (const auto& [name, value] : group.columnValues())
        sql::bind(insert, index++, value);
    insert.exec();
}

// ---------------------------------------------------------------------------------------------------------------
// Saving

void SnippetStore::createSnippet(const Snippet& snippet) {
    std::lock_guard lock(mutex_);
    Snippet copy = snippet;
    copy.updatedAt = now();
    db_->write([&](SQLite::Database& db) { persistSnippet(copy, db, true); });
}

EditableSnippetSaveResult SnippetStore::saveEditableSnippet(const Snippet& snippet, qint64 baseRevision) {
    std::lock_guard lock(mutex_);
    return db_->write([&](SQLite::Database& db) {
        const auto stored = fetchStoredRow(db, snippet.id);
        if (!stored || stored->snippet.isDeleted)
            return EditableSnippetSaveResult::missing();
        if (stored->editorContentRevision != baseRevision)
            return EditableSnippetSaveResult::conflict(stored->snippet, stored->editorContentRevision);

        const bool becomesScript =
            stored->snippet.contentType != ContentType::script && snippet.contentType == ContentType::script;

        // Only the editable fields come from the editor; identity, group, switch, counter, deletion and
        // creation time stay as stored.
        Snippet merged = stored->snippet;
        merged.title = snippet.title;
        merged.abbreviation = snippet.abbreviation;
        merged.contentType = snippet.contentType;
        merged.content = snippet.content;
        merged.richContent = snippet.richContent;
        merged.scriptType = snippet.scriptType;
        merged.fillInFieldsData = snippet.fillInFieldsData;
        merged.caseSensitive = snippet.caseSensitive;
        merged.allowedBundleIds = snippet.allowedBundleIds;
        merged.keepDelimiter = snippet.keepDelimiter;
        merged.expandImmediately = snippet.expandImmediately;
        if (becomesScript)
            merged.isEnabled = false; // a script is never enabled implicitly
        merged.updatedAt = now();

        persist(merged, stored, db, false, Pruning::now);
        return EditableSnippetSaveResult::saved(*fetchStoredSnippet(db, merged.id));
    });
}

SnippetActivationResult SnippetStore::addSnippet(const Snippet& snippet, bool startDisabled) {
    std::lock_guard lock(mutex_);
    Snippet copy = snippet;
    copy.isDeleted = false;
    copy.updatedAt = now();
    copy.isEnabled = !(startDisabled || copy.contentType == ContentType::script);
    return db_->write([&](SQLite::Database& db) {
        insertSnippet(db, copy);
        return SnippetActivationResult{fetchStoredSnippet(db, copy.id), std::nullopt};
    });
}

// ---------------------------------------------------------------------------------------------------------------
// Enabling

SnippetActivationResult SnippetStore::setSnippetEnabled(const QUuid& id, bool enabled, qint64 baseRevision) {
    std::lock_guard lock(mutex_);
    return db_->write([&](SQLite::Database& db) -> SnippetActivationResult {
        const auto stored = fetchStoredRow(db, id);
        if (!stored || stored->snippet.isDeleted)
            return {};
        if (enabled && stored->editorContentRevision != baseRevision)
            return {stored->snippet, SnippetActivationDenial::contentChanged};
        Snippet changed = stored->snippet;
        changed.isEnabled = enabled;
        changed.updatedAt = now();
        writeActivation(changed, db);
        return {fetchStoredSnippet(db, id), std::nullopt};
    });
}

SharedSnippetActivationResult SnippetStore::setSharedSnippetEnabled(const QString& id, bool enabled) {
    std::lock_guard lock(mutex_);
    return db_->write([&](SQLite::Database& db) -> SharedSnippetActivationResult {
        auto cached = fetchStoredSharedSnippet(db, id);
        if (!cached || cached->isDeleted)
            return {};
        // Other people's snippets may expand only as plain, static text: a refused enable is written as off.
        cached->isEnabled = enabled && cached->mayExpand();
        writeSharedActivation(*cached, db);
        return {cached};
    });
}

// ---------------------------------------------------------------------------------------------------------------
// Import

ImportCommitResult SnippetStore::commitImport(const std::vector<SnippetGroup>& groups,
                                              const std::vector<Snippet>& snippets) {
    const std::vector<SnippetGroup> keptGroups = lastOccurrences(groups);
    const std::vector<Snippet> keptSnippets = lastOccurrences(snippets);

    ImportCommitResult result;
    if (keptGroups.empty() && keptSnippets.empty())
        return result;

    std::lock_guard lock(mutex_);
    return db_->write([&](SQLite::Database& db) {
        // Groups are written before snippets: a snippet's group may arrive in this very import.
        for (const SnippetGroup& group : keptGroups)
            saveGroup(db, group);

        // Thousands of rows: the lookup and the insert are prepared once and reused for every snippet (preparing
        // them per row took most of a large import's time). A snippet already stored takes the general path; which
        // ones are stored is asked once, of the key's index alone, so that the new ones (most of a large import)
        // are not each looked up in vain.
        const QSet<QString> storedIds = storedSnippetIds(db, keptSnippets);
        SQLite::Statement lookup(db, "SELECT * FROM snippets WHERE id = ?");
        const Row lookupRow(lookup);
        SQLite::Statement insert(db, std::string("INSERT INTO snippets (") + snippetColumnList() +
                                         ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");

        const QDateTime commitTime = now();
        std::vector<QUuid> versioned;
        result.savedSnippetIDs.reserve(keptSnippets.size());
        for (const Snippet& snippet : keptSnippets) {
            Snippet copy = snippet;
            copy.updatedAt = commitTime;
            if (copy.contentType == ContentType::script)
                copy.isEnabled = false;
            lookup.reset();
            const QString idText = storage::uuidText(copy.id);
            bool found = false;
            if (storedIds.contains(idText)) {
                sql::bind(lookup, 1, sql::value(idText));
                found = lookup.executeStep();
            }
            if (found) {
                const StoredRow stored{Snippet::fromRow(lookupRow),
                                       lookupRow.optionalInteger("editorContentRevision").value_or(0)};
                lookup.reset();
                if (persist(copy, stored, db, true, Pruning::deferred))
                    versioned.push_back(copy.id);
            } else {
                insert.reset();
                int index = 1;
                for (const auto& [name, value] : copy.columnValues())
                    sql::bind(insert, index++, value);
                insert.exec();
            }
            result.savedSnippetIDs.push_back(copy.id);
        }
        pruneVersions(db, versioned);

        result.savedSnippetCount = static_cast<qint64>(result.savedSnippetIDs.size());
        result.savedGroupCount = static_cast<qint64>(keptGroups.size());
        // Counted inside the commit's own transaction: once the rows are stored the caller must hear so.
        if (!result.savedSnippetIDs.empty())
            result.enabledSnippetCount = importedSnippetStatus(db, result.savedSnippetIDs).activeSnippetCount;
        result.disabledSnippetCount = std::max<qint64>(0, result.savedSnippetCount - result.enabledSnippetCount);
        return result;
    });
}

// ---------------------------------------------------------------------------------------------------------------
// Reads

ImportedSnippetStatus SnippetStore::importedSnippetStatus(const std::vector<QUuid>& ids) {
    if (ids.empty())
        return {};
    return db_->read([&](SQLite::Database& db) { return importedSnippetStatus(db, ids); });
}

std::optional<Snippet> SnippetStore::fetchSnippet(const QUuid& id) {
    // Read at every expansion, right when it matters how soon the text comes: compiled once per connection.
    static const std::string byId = selectSnippets("WHERE id = ? AND isDeleted = 0");
    return db_->read([&](SQLite::Database& db) -> std::optional<Snippet> {
        DatabaseQueue::KeptStatement query = DatabaseQueue::keptStatement(db, byId);
        sql::bind(*query, 1, sql::value(id));
        Row row(*query);
        if (!query->executeStep())
            return std::nullopt;
        return Snippet::fromRow(row);
    });
}

std::vector<Snippet> SnippetStore::fetchAllSnippets() {
    return db_->read([&](SQLite::Database& db) {
        SQLite::Statement query(db, selectSnippets("WHERE isDeleted = 0 ORDER BY updatedAt DESC"));
        return readSnippets(query);
    });
}

namespace {

// A column value as SQLite's ORDER BY sees it: storage class first (NULL, then numbers, then text, then blobs),
// then numbers by value and texts and blobs byte by byte (the BINARY collation).
struct SortValue {
    int rank = 0;
    bool isInteger = false;
    qint64 integer = 0;
    double real = 0;
    QByteArray bytes;

    explicit SortValue(const SQLite::Column& column) {
        switch (column.getType()) {
        case SQLITE_INTEGER:
            rank = 1;
            isInteger = true;
            integer = column.getInt64();
            break;
        case SQLITE_FLOAT:
            rank = 1;
            real = column.getDouble();
            break;
        case SQLITE_TEXT:
        case SQLITE_BLOB:
            rank = column.getType() == SQLITE_TEXT ? 2 : 3;
            bytes = QByteArray(static_cast<const char*>(column.getBlob()), column.getBytes());
            break;
        default:
            break;
        }
    }

    static int compare(const SortValue& a, const SortValue& b) {
        if (a.rank != b.rank)
            return a.rank < b.rank ? -1 : 1;
        if (a.rank == 1) {
            if (a.isInteger && b.isInteger)
                return a.integer < b.integer ? -1 : (a.integer > b.integer ? 1 : 0);
            const long double x = a.isInteger ? static_cast<long double>(a.integer) : a.real;
            const long double y = b.isInteger ? static_cast<long double>(b.integer) : b.real;
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        if (a.rank >= 2) {
            const int c = std::memcmp(a.bytes.constData(), b.bytes.constData(),
                                      static_cast<size_t>(std::min(a.bytes.size(), b.bytes.size())));
            if (c != 0)
                return c < 0 ? -1 : 1;
            return a.bytes.size() < b.bytes.size() ? -1 : (a.bytes.size() > b.bytes.size() ? 1 : 0);
        }
        return 0;
    }
};

} // namespace

std::vector<Snippet> SnippetStore::fetchUsageSnippets() {
    // isEnabled, usageCount and updatedAt lie behind the rich data, so a row with an image has its image's pages
    // walked to reach them: the table is read in parts at once, in table order, and sorted here as
    // ORDER BY updatedAt DESC sorts (equal times stay in table order).
    struct Entry {
        SortValue updatedAt;
        Snippet snippet;
    };
    std::vector<std::vector<Entry>> parts = db_->readInParts(usageReadParts, [](SQLite::Database& db, int part,
                                                                                int parts) {
        const RowidRange range = snippetRowidPart(db, part, parts);
        SQLite::Statement query(db, "SELECT updatedAt, id, title, abbreviation, isEnabled, usageCount FROM snippets "
                                    "WHERE rowid BETWEEN ? AND ? AND isDeleted = 0");
        sql::bind(query, 1, sql::value(range.first));
        sql::bind(query, 2, sql::value(range.last));
        std::vector<Entry> entries;
        entries.reserve(size_t(std::clamp<qint64>(range.last - range.first + 1, 0, 1 << 16)));
        Row row(query);
        while (query.executeStep()) {
            // The key first: a storage class is only reliable before a value has been read in another form.
            SortValue updatedAt(query.getColumn(0));
            Snippet s;
            s.id = row.uuid("id");
            s.title = row.text("title");
            s.abbreviation = row.text("abbreviation");
            s.isEnabled = row.boolean("isEnabled");
            s.usageCount = row.integer("usageCount");
            entries.push_back({std::move(updatedAt), std::move(s)});
        }
        return entries;
    });
    // Sorted by reference: moving the snippets themselves would copy megabytes, into memory just allocated.
    std::vector<Entry*> order;
    for (auto& part : parts)
        for (Entry& entry : part)
            order.push_back(&entry);
    std::stable_sort(order.begin(), order.end(),
                     [](const Entry* a, const Entry* b) { return SortValue::compare(a->updatedAt, b->updatedAt) > 0; });
    std::vector<Snippet> result;
    result.reserve(order.size());
    for (Entry* entry : order)
        result.push_back(std::move(entry->snippet));
    return result;
}

SnippetCollectionSnapshot SnippetStore::fetchCollection() {
    return db_->read([&](SQLite::Database& db) {
        // One pass in table order, sorted here as ORDER BY updatedAt DESC sorts (equal times stay in table
        // order). Sorting whole rows in SQLite would copy every image into its sorter; sorting the row ids first
        // and then reading each row by id reads every image twice, since updatedAt lies behind the image in the
        // record and reaching it walks the image's pages. SELECT * lets a database that was opened before its
        // revision column was added still answer (every revision is then 0).
        SQLite::Statement query(db, "SELECT * FROM snippets WHERE isDeleted = 0");
        Row row(query);
        const bool hasRevisions = row.hasColumn("editorContentRevision");
        struct Entry {
            SortValue updatedAt;
            Snippet snippet;
            std::optional<qint64> revision;
        };
        std::vector<Entry> entries;
        while (query.executeStep()) {
            // The key first: a storage class is only reliable before a value has been read in another form.
            SortValue updatedAt(query.getColumn("updatedAt"));
            Snippet snippet = Snippet::fromRow(row);
            std::optional<qint64> revision = 0;
            if (hasRevisions)
                revision = row.optionalInteger("editorContentRevision");
            entries.push_back({std::move(updatedAt), std::move(snippet), revision});
        }
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            return SortValue::compare(a.updatedAt, b.updatedAt) > 0;
        });
        SnippetCollectionSnapshot snapshot;
        snapshot.snippets.reserve(entries.size());
        snapshot.editorContentRevisions.reserve(qsizetype(entries.size()));
        for (Entry& entry : entries) {
            if (entry.revision)
                snapshot.editorContentRevisions.insert(entry.snippet.id, *entry.revision);
            snapshot.snippets.push_back(std::move(entry.snippet));
        }
        return snapshot;
    });
}

std::vector<std::pair<QString, QString>> SnippetStore::fetchBlockedAbbreviations() {
    return db_->read([&](SQLite::Database& db) {
        SQLite::Statement query(db, "SELECT abbreviation, allowedBundleIds FROM snippets WHERE isEnabled <> 0 AND "
                                    "isDeleted = 0 AND allowedBundleIds IS NOT NULL AND allowedBundleIds <> ''");
        std::vector<std::pair<QString, QString>> rows;
        while (query.executeStep())
            rows.emplace_back(QString::fromUtf8(query.getColumn(0).getText()),
                              QString::fromUtf8(query.getColumn(1).getText()));
        return rows;
    });
}

std::vector<Snippet> SnippetStore::fetchEnabledSnippets(std::optional<qint64> limit) {
    return db_->read([&](SQLite::Database& db) {
        const char* filter = "WHERE isEnabled <> 0 AND isDeleted = 0";
        if (limit && *limit >= 0) {
            // A bounded ORDER BY ... LIMIT keeps only the first rows while sorting; SQLite does that well.
            SQLite::Statement query(db, selectSnippets(filter) + " ORDER BY updatedAt DESC, id ASC LIMIT ?");
            sql::bind(query, 1, sql::value(*limit));
            return readSnippets(query);
        }

        // The whole list, which the expansion pipeline reloads after every change. Sorting whole rows makes
        // SQLite spill them to a temporary file once the library is a few megabytes, so read them in table
        // order and sort here by the same rule as ORDER BY updatedAt DESC, id ASC.
        SQLite::Statement query(db, selectSnippets(filter));
        struct Entry {
            SortValue updatedAt;
            SortValue id;
            Snippet snippet;
        };
        std::vector<Entry> entries;
        Row row(query);
        while (query.executeStep()) {
            // The keys first: a storage class is only reliable before a value has been read in another form.
            SortValue updatedAt(query.getColumn("updatedAt"));
            SortValue id(query.getColumn("id"));
            entries.push_back({std::move(updatedAt), std::move(id), Snippet::fromRow(row)});
        }
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            const int byTime = SortValue::compare(a.updatedAt, b.updatedAt);
            if (byTime != 0)
                return byTime > 0;
            return SortValue::compare(a.id, b.id) < 0;
        });
        std::vector<Snippet> snippets;
        snippets.reserve(entries.size());
        for (Entry& entry : entries)
            snippets.push_back(std::move(entry.snippet));
        return snippets;
    });
}

qint64 SnippetStore::countSnippets() {
    return db_->read([&](SQLite::Database& db) {
        SQLite::Statement query(db, "SELECT count(*) FROM snippets WHERE isDeleted = 0");
        query.executeStep();
        return qint64(query.getColumn(0).getInt64());
    });
}

qint64 SnippetStore::activeSnippetCount() {
    if (!sharedCache_)
        throw std::logic_error("SnippetStore::activeSnippetCount needs the shared snippet cache");
    const qint64 local = db_->read([](SQLite::Database& db) {
        SQLite::Statement query(db, "SELECT count(*) FROM snippets WHERE isEnabled <> 0 AND isDeleted = 0");
        query.executeStep();
        return qint64(query.getColumn(0).getInt64());
    });
    return local + static_cast<qint64>(sharedCache_->activeSnippets().size());
}

// ---------------------------------------------------------------------------------------------------------------
// Housekeeping

void SnippetStore::moveSnippet(const QUuid& snippetId, const std::optional<QUuid>& groupId) {
    std::lock_guard lock(mutex_);
    const QDateTime time = now();
    db_->write([&](SQLite::Database& db) {
        SQLite::Statement statement(db, "UPDATE snippets\n   SET groupId = ?, updatedAt = ?\n WHERE id = ? AND "
                                        "isDeleted = 0");
        sql::bind(statement, 1, sql::value(groupId));
        sql::bind(statement, 2, sql::value(time));
        sql::bind(statement, 3, sql::value(snippetId));
        statement.exec();
    });
}

void SnippetStore::deleteSnippet(const QUuid& snippetId) {
    std::lock_guard lock(mutex_);
    const QDateTime time = now();
    db_->write([&](SQLite::Database& db) {
        SQLite::Statement statement(db, "UPDATE snippets SET isDeleted = 1, isEnabled = 0, "
                                        "editorContentRevision = editorContentRevision + 1, updatedAt = ? "
                                        "WHERE id = ? AND isDeleted = 0");
        sql::bind(statement, 1, sql::value(time));
        sql::bind(statement, 2, sql::value(snippetId));
        statement.exec();
    });
}

void SnippetStore::incrementUsageCount(const QUuid& snippetId) {
    std::lock_guard lock(mutex_);
    const QDateTime time = now();
    db_->write([&](SQLite::Database& db) {
        SQLite::Statement statement(db, "UPDATE snippets SET usageCount = usageCount + 1, updatedAt = ? WHERE id = ?");
        sql::bind(statement, 1, sql::value(time));
        sql::bind(statement, 2, sql::value(snippetId));
        statement.exec();
    });
}

// ---------------------------------------------------------------------------------------------------------------
// Groups

void SnippetStore::saveGroup(const SnippetGroup& group) {
    std::lock_guard lock(mutex_);
    db_->write([&](SQLite::Database& db) { saveGroup(db, group); });
}

std::vector<SnippetGroup> SnippetStore::fetchGroups() {
    return db_->read([&](SQLite::Database& db) {
        SQLite::Statement query(db, "SELECT * FROM snippetGroups ORDER BY sortOrder ASC");
        std::vector<SnippetGroup> groups;
        Row row(query);
        while (query.executeStep())
            groups.push_back(SnippetGroup::fromRow(row));
        return groups;
    });
}

bool SnippetStore::deleteGroup(const QUuid& id) {
    std::lock_guard lock(mutex_);
    return db_->write([&](SQLite::Database& db) {
        // The foreign key's ON DELETE SET NULL clears groupId of every member row in the same statement.
        SQLite::Statement statement(db, "DELETE FROM snippetGroups WHERE id = ?");
        sql::bind(statement, 1, sql::value(id));
        return statement.exec() > 0;
    });
}

// ---------------------------------------------------------------------------------------------------------------
// Narrow reads

IndexRowsRead SnippetStore::fetchEnabledSnippetIndexRows(const RememberedIndexRows* earlier) {
    // Decoded as each row is read, as fromRow decodes them (a row it would refuse fails this read the same way),
    // straight from SQLite's buffers: the texts of a row read before are compared where they lie, so a repeated
    // read of an unchanged library copies and allocates almost nothing besides the rows themselves. isEnabled,
    // isDeleted, updatedAt and caseSensitive lie behind the rich data, whose pages are walked to reach them: the
    // table is read through a memory map, in pieces on several lanes at once where there are cores for them.
    std::lock_guard lock(mutex_);
    const int lanes = IndexRowCells::readLanes();
    const int pieces = lanes > 1 ? lanes * IndexRowCells::piecesPerLane : 1;
    std::vector<IndexRowsPart> parts = db_->readInParts(pieces, [&](SQLite::Database& db, int part, int parts) {
        const RowidRange range = snippetRowidPart(db, part, parts);
        const size_t capacity = IndexRowCells::partCapacity(
            db, "snippets", part, range, earlier ? std::optional(earlier->rows.size()) : std::nullopt);
        IndexRowsPart result;
        result.read.rows.reserve(capacity);
        result.read.rowids.reserve(capacity);
        size_t walk = earlier ? earlier->walkFrom(range.first) : 0;
        IndexRowCells::forEachRow(
            db,
            "SELECT id, title, abbreviation, content, updatedAt, caseSensitive, rowid FROM snippets "
            "WHERE rowid BETWEEN ? AND ? AND isEnabled <> 0 AND isDeleted = 0",
            [&](const IndexRowCells& cells) {
                SnippetIndexRow& entry = result.read.rows.emplace_back();
                const qint64 rowid = cells.integer(0, 6);
                result.read.rowids.push_back(rowid);
                entry.uuid = cells.uuid(0, 0);
                const RememberedIndexRows::Row* known = earlier ? earlier->at(rowid, walk) : nullptr;
                if (known && known->uuid != entry.uuid)
                    known = nullptr;
                if (cells.readTexts(entry, known))
                    ++result.sameRows;
                entry.updatedAtMs = cells.timeMs(0, 4);
                entry.caseSensitive = cells.optionalBoolean(0, 5).value_or(true);
            },
            {range.first, range.last});
        result.rememberUnlessSame();
        return result;
    }, lanes, DatabaseQueue::Pages::mapped);
    return joinIndexRowParts(std::move(parts), earlier);
}

// ---------------------------------------------------------------------------------------------------------------
// The whole library, one snippet at a time

bool SnippetStore::visitLibrary(
    const std::function<bool(std::vector<SnippetGroup> groups, qsizetype snippetCount)>& begin,
    const std::function<bool(const Snippet& snippet)>& visit) {
    return db_->read([&](SQLite::Database& db) {
        std::vector<SnippetGroup> groups;
        {
            SQLite::Statement query(db, "SELECT * FROM snippetGroups ORDER BY sortOrder ASC");
            Row row(query);
            while (query.executeStep())
                groups.push_back(SnippetGroup::fromRow(row));
        }
        // The order first, as fetchCollection sorts (ORDER BY updatedAt DESC, equal times in table order), from
        // the row ids and times alone; then each row by its id. Reaching a time that lies behind an image walks
        // the image's pages without copying them, which costs far less than holding every image at once.
        struct Entry {
            SortValue updatedAt;
            qint64 rowid = 0;
        };
        std::vector<Entry> order;
        {
            SQLite::Statement query(db, "SELECT rowid, updatedAt FROM snippets WHERE isDeleted = 0 ORDER BY rowid");
            while (query.executeStep())
                order.push_back({SortValue(query.getColumn(1)), query.getColumn(0).getInt64()});
        }
        std::stable_sort(order.begin(), order.end(), [](const Entry& a, const Entry& b) {
            return SortValue::compare(a.updatedAt, b.updatedAt) > 0;
        });
        if (!begin(std::move(groups), qsizetype(order.size())))
            return false;
        SQLite::Statement query(db, selectSnippets("WHERE rowid = ?"));
        Row row(query);
        for (const Entry& entry : order) {
            query.reset();
            query.bind(1, static_cast<int64_t>(entry.rowid));
            if (!query.executeStep())
                throw RecordError("a snippet vanished inside its read transaction");
            if (!visit(Snippet::fromRow(row)))
                return false;
        }
        return true;
    });
}

} // namespace quillmark
