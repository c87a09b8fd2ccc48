#pragma once

#include "library/CachedSharedSnippet.h"
#include "library/DatabaseQueue.h"
#include "library/SharedLibraryMetadata.h"
#include "library/SnippetIndexRow.h"

#include <QSet>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

namespace quillmark {

// A synchronisation session that is no longer current: its generation was overtaken by a removal or a clearing,
// or another session replaced it. Raised before anything is written; the synchroniser ends quietly on it.
// Deliberately not a DatabaseError, so callers can tell the two apart.
class CancellationError : public std::runtime_error {
public:
    CancellationError() : std::runtime_error("the shared synchronisation session is no longer current") {}
};

// The local copy of the shared libraries: cached snippets ("sharedSnippetsCache"), the staging area of a running
// synchronisation ("sharedSyncStaging") and the stored synchronisation metadata ("sharedLibraryMetadata").
//
// A synchronisation stages its pages under its session id and folds them into the cache in one transaction at
// the end, so a failed or overtaken synchronisation never leaves a half-updated cache, and the user's own
// choices on a cached snippet (isEnabled, blockedApps) survive every refresh.
//
// Writing operations run one at a time (a lock held for the whole operation), each as one transaction on the
// database queue. Reads take no lock and see the last committed state, so a reload never waits for a long
// commit. Lock order: this object's lock, then the queue's; nothing here calls back into other stores.
// Every operation may throw DatabaseError; the staging operations also throw CancellationError.
class SharedSnippetCache {
public:
    // The instance of the process, over DatabaseManager::shared()'s queue, created on first use.
    static SharedSnippetCache& shared();

    explicit SharedSnippetCache(std::shared_ptr<DatabaseQueue> dbQueue);

    const std::shared_ptr<DatabaseQueue>& db() const { return dbQueue_; }

    SharedSnippetCache(const SharedSnippetCache&) = delete;
    SharedSnippetCache& operator=(const SharedSnippetCache&) = delete;

    // The session whose staging is current; none when idle.
    std::optional<QString> activeStagingSessionId() const;
    // Raised by one by every removeGroup and clearAll. A synchroniser reads it before resetStaging.
    quint64 syncGeneration() const;

    // --- one synchronisation, in call order ---

    // Starts a session: throws CancellationError when expectedGeneration is not the current generation;
    // otherwise empties the whole staging table and makes the session the active one (overtaking any other).
    void resetStaging(const QString& sessionId, quint64 expectedGeneration);

    // Stages one page (the rows' service fields only; local choices are never staged). A snippet staged twice in
    // a session keeps its last values. All rows or none. Throws CancellationError unless the session is active.
    void stagePage(const QString& sessionId, const std::vector<CachedSharedSnippet>& rows);

    // Ends the session: in one transaction drops the groups that are no longer accessible, folds in the staged
    // rows of accessible, not deleted groups (oldest change first), removes from reconciled groups what was not
    // staged, removes deleted groups, stores the metadata when given and empties the session's staging rows.
    // Throws CancellationError unless the session is active. On any failure nothing changes and the session
    // stays active until abortStaging.
    void commitStaging(const QString& sessionId, const QSet<QString>& accessibleGroupIds,
                       const QSet<QString>& reconciledGroupIds, const QSet<QString>& deletedGroupIds,
                       const std::optional<SharedLibraryMetadata>& metadata);

    // Ends the session if it is the active one, and in any case deletes its staging rows.
    void abortStaging(const QString& sessionId);

    // Adds the row, or, for a row already cached, overwrites only what the service owns: the user's own
    // isEnabled and blockedApps stay as they were, whatever the incoming row says. Runs inside the caller's
    // transaction; the commit is its only user.
    static void upsertCachedSnippet(SQLite::Database& db, const CachedSharedSnippet& row);

    // --- reads and removal ---

    // The stored metadata of this account; none when the table or the row is missing, the payload does not
    // decode, or it belongs to another account.
    std::optional<SharedLibraryMetadata> loadMetadata(const QString& userId);

    // The live (not deleted) row whose id equals the text exactly, in whatever state and of whatever type: the
    // caller decides with CachedSharedSnippet::mayExpand.
    std::optional<CachedSharedSnippet> fetchSnippet(const QString& snippetId);

    // The shared snippets that may expand: live, enabled, plain text, no dynamic macro. No defined order.
    std::vector<CachedSharedSnippet> activeSnippets();

    // Every live row, enabled or not, of every content type. No defined order.
    std::vector<CachedSharedSnippet> fetchAllSnippets();

    // The abbreviations of the live, enabled rows that the user blocked in some applications, each with its
    // stored list (comma-joined). No defined order; empty for a cache without those columns yet.
    std::vector<std::pair<QString, QString>> fetchBlockedAbbreviations();

    // Forgets one group: cancels a running synchronisation, drops all staging rows and the group's cached rows,
    // and rewrites the stored metadata without the group (an undecodable payload is left as it is).
    void removeGroup(const QString& groupId);

    // Forgets everything (sign-out): cancels a running synchronisation and empties all three tables.
    void clearAll();

private:
    // Raises the generation and ends any session; stands even when the following transaction fails.
    void cancelRunningSession();
    void requireActiveSession(const QString& sessionId) const;
    std::vector<CachedSharedSnippet> readLiveRows(bool expandableOnly);

    std::shared_ptr<DatabaseQueue> dbQueue_;
    mutable std::mutex mutex_;
    std::optional<QString> activeStagingSessionId_;
    quint64 syncGeneration_ = 0;

public:
    // --- Narrow reads for the expansion index ------------------------------------------------------------
    // The live, enabled, plain-text rows with only the fields the expansion index is built from, in no defined
    // order. Unlike activeSnippets it leaves the dynamic-macro test to the caller, which applies it anyway. Texts
    // equal to those of the `earlier` row at the same rowid with the same id text are handed out as those same
    // strings.
    IndexRowsRead fetchEnabledPlainTextIndexRows(const RememberedIndexRows* earlier = nullptr);
};

} // namespace quillmark
