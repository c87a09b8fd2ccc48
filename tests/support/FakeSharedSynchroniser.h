#pragma once

#include "library/Row.h"
#include "library/SharedSnippetCache.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace quillmark {

// One downloaded page of a shared synchronisation, already converted into cache rows.
struct FakeSyncPage {
    std::vector<CachedSharedSnippet> snippets;
    QStringList authorisedGroupIds;
    QList<SyncGroup> memberGroups;
    QList<SyncGroup> subscribedGroups;
    QStringList reconcileGroupIds;
};

// Drives a SharedSnippetCache through one synchronisation the way the shared synchroniser does: a fresh
// session id, the generation read first, staging reset, every page staged in order, one commit with the
// accessible, reconciled and deleted group ids and the metadata; on any failure the session is aborted (its
// error ignored) and the first error rethrown. A cancellation ends the run without a failure log.
class FakeSharedSynchroniser {
public:
    explicit FakeSharedSynchroniser(SharedSnippetCache& cache) : cache_(cache) {}

    QString userId = QStringLiteral("user-1");
    QDateTime serverTime = QDateTime(QDate(2026, 4, 5), QTime(6, 7, 8, 900), Qt::UTC);
    std::vector<FakeSyncPage> pages;
    // Called before each page is staged, with the page's index: lets a test act while the session runs.
    std::function<void(std::size_t)> beforePage;

    // Observations.
    QString lastSessionId;
    int failureLogs = 0;
    int didSyncPosts = 0;
    int abortCalls = 0;
    std::optional<SharedLibraryMetadata> publishedMetadata;

    void performSync() {
        lastSessionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString sessionId = lastSessionId;
        const quint64 generation = cache_.syncGeneration();
        SharedLibraryMetadata metadata;
        try {
            cache_.resetStaging(sessionId, generation);
            QSet<QString> reconciled;
            QSet<QString> deleted;
            for (std::size_t i = 0; i < pages.size(); ++i) {
                if (beforePage)
                    beforePage(i);
                const FakeSyncPage& page = pages[i];
                cache_.stagePage(sessionId, page.snippets);
                for (const QString& id : page.reconcileGroupIds)
                    reconciled.insert(id);
                for (const auto* groups : {&page.memberGroups, &page.subscribedGroups})
                    for (const SyncGroup& group : *groups)
                        if (group.isDeleted())
                            deleted.insert(group.id);
            }
            const FakeSyncPage first = pages.empty() ? FakeSyncPage{} : pages.front();
            QSet<QString> accessible;
            if (!first.authorisedGroupIds.isEmpty()) {
                for (const QString& id : first.authorisedGroupIds)
                    accessible.insert(id);
            } else {
                for (const auto* groups : {&first.memberGroups, &first.subscribedGroups})
                    for (const SyncGroup& group : *groups)
                        accessible.insert(group.id);
            }
            metadata.userID = userId;
            metadata.syncedAt = serverTime;
            for (const SyncGroup& group : first.subscribedGroups)
                if (!group.isDeleted())
                    metadata.subscribedGroups.append(group);
            for (const SyncGroup& group : first.memberGroups)
                if (!group.isDeleted())
                    metadata.memberGroups.append(group);
            cache_.commitStaging(sessionId, accessible, reconciled, deleted, metadata);
        } catch (...) {
            const std::exception_ptr first = std::current_exception();
            ++abortCalls;
            try {
                cache_.abortStaging(sessionId);
            } catch (...) {
            }
            try {
                std::rethrow_exception(first);
            } catch (const CancellationError&) {
                throw;
            } catch (...) {
                ++failureLogs;
                throw;
            }
        }
        publishedMetadata = metadata;
        ++didSyncPosts;
    }

    // A service snippet as the synchroniser converts it: plain text, enabled, nothing blocked.
    static CachedSharedSnippet serviceSnippet(const QString& id, const QString& groupId, const QString& content,
                                              std::optional<QDateTime> updatedAt = std::nullopt) {
        CachedSharedSnippet s;
        s.id = id;
        s.groupId = groupId;
        s.title = QStringLiteral("Title ") + id;
        s.abbreviation = QStringLiteral(";") + id;
        s.contentType = QStringLiteral("plainText");
        s.content = content;
        s.updatedAt = updatedAt;
        return s;
    }

    static CachedSharedSnippet tombstone(const QString& id, const QString& groupId) {
        CachedSharedSnippet s = serviceSnippet(id, groupId, QString());
        s.title.clear();
        s.abbreviation.clear();
        s.isDeleted = true;
        return s;
    }

    static SyncGroup group(const QString& id, const QString& action = QStringLiteral("updated")) {
        return SyncGroup{id, QStringLiteral("Group ") + id, std::nullopt, action, std::nullopt};
    }

private:
    SharedSnippetCache& cache_;
};

// Every row of the three cache tables as text, in a stable order, so a test can show that nothing changed.
inline QStringList sharedCacheSnapshot(DatabaseQueue& queue) {
    return queue.read([](SQLite::Database& db) {
        QStringList lines;
        for (const char* sqlText :
             {"SELECT * FROM sharedSnippetsCache ORDER BY rowid", "SELECT * FROM sharedSyncStaging ORDER BY rowid",
              "SELECT * FROM sharedLibraryMetadata ORDER BY id"}) {
            lines.append(QString::fromLatin1(sqlText));
            SQLite::Statement query(db, sqlText);
            while (query.executeStep()) {
                QStringList cells;
                for (int i = 0; i < query.getColumnCount(); ++i) {
                    const SQLite::Column column = query.getColumn(i);
                    cells.append(column.isNull() ? QStringLiteral("NULL") : QString::fromStdString(column.getString()));
                }
                lines.append(cells.join(QLatin1Char('|')));
            }
        }
        return lines;
    });
}

// Rows changed through the writing connection so far: equal before and after an operation means it wrote
// nothing.
inline qint64 totalChanges(DatabaseQueue& queue) {
    return queue.inDatabase([](SQLite::Database& db) { return db.execAndGet("SELECT total_changes()").getInt64(); });
}

// Every cached shared row, tombstones included, in storage order, read straight from the table.
inline std::vector<CachedSharedSnippet> allCachedRows(DatabaseQueue& queue) {
    return queue.read([](SQLite::Database& db) {
        std::vector<CachedSharedSnippet> result;
        SQLite::Statement query(db, "SELECT * FROM sharedSnippetsCache ORDER BY rowid");
        Row row(query);
        while (query.executeStep())
            result.push_back(CachedSharedSnippet::fromRow(row));
        return result;
    });
}

} // namespace quillmark
