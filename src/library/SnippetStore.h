#pragma once

#include "library/DatabaseQueue.h"
#include "library/EditableSnippetSaveResult.h"
#include "library/ImportCommitResult.h"
#include "library/ImportedSnippetStatus.h"
#include "library/SharedSnippetActivationResult.h"
#include "library/Snippet.h"
#include "library/SnippetActivationResult.h"
#include "library/SnippetCollectionSnapshot.h"
#include "library/SnippetGroup.h"
#include "library/SnippetIndexRow.h"
#include "library/formats/ImportResult.h"

#include <QUuid>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quillmark {

class Clock;
class SharedSnippetCache;

// All access to the local library (snippets, groups, versions) goes through a store, and each call is one
// transaction on the database queue, so a failed call leaves nothing behind. Writes of one store run one at a
// time; reads take no store lock and see the last committed state, so a long import never holds up a reload.
// Several stores may share a queue; the queue keeps their transactions apart. Nothing is cached here. Database
// and decoding errors reach the caller as they are (DatabaseError, RecordError).
class SnippetStore {
public:
    // Versions kept per snippet, newest createdAt first.
    static constexpr int retainedVersionCount = 20;

    // The shared cache is asked only by activeSnippetCount; a store built without one cannot answer that.
    SnippetStore(std::shared_ptr<DatabaseQueue> db, std::shared_ptr<Clock> clock);
    SnippetStore(std::shared_ptr<DatabaseQueue> db, std::shared_ptr<Clock> clock, SharedSnippetCache& sharedCache);

    SnippetStore(const SnippetStore&) = delete;
    SnippetStore& operator=(const SnippetStore&) = delete;

    const std::shared_ptr<DatabaseQueue>& db() const { return db_; }

    // --- Saving ----------------------------------------------------------------------------------------

    // Stores the snippet with updatedAt set to now. A new id is a plain insert; an existing id is replaced
    // like an import replaces it (a version of the old state, the revision raised when the content changed).
    void createSnippet(const Snippet& snippet);

    // An editor save: writes the fields the editor owns, and only when the stored revision is still the one
    // the editor started from (baseRevision); otherwise reports the conflict. Group, enabled state, usage and
    // deletion are untouched and the revision stays; a snippet turned into a script is stored disabled.
    EditableSnippetSaveResult saveEditableSnippet(const Snippet& snippet, qint64 baseRevision);

    // Inserts a new snippet, live, with updatedAt now; disabled when startDisabled or it is a script, enabled
    // otherwise. An existing id fails with the database's constraint error.
    SnippetActivationResult addSnippet(const Snippet& snippet, bool startDisabled);

    // --- Enabling --------------------------------------------------------------------------------------

    // Enables or disables a live snippet and moves its updatedAt. Enabling is refused (denial contentChanged,
    // nothing written) when the stored editorContentRevision differs from baseRevision; disabling is not.
    SnippetActivationResult setSnippetEnabled(const QUuid& id, bool enabled, qint64 baseRevision);

    // Switches the local choice on a cached shared snippet. Enabling takes effect only for plain text without
    // dynamic macros; otherwise the row is written disabled. The service's updatedAt is left alone.
    SharedSnippetActivationResult setSharedSnippetEnabled(const QString& id, bool enabled);

    // --- Import ----------------------------------------------------------------------------------------

    // Stores the groups, then the snippets, under the ids they carry (last occurrence of an id wins), in one
    // write transaction: scripts are stored disabled, replaced snippets keep a version of their previous
    // state. The counts are taken inside the same transaction, so a commit that succeeded always returns.
    ImportCommitResult commitImport(const std::vector<SnippetGroup>& groups, const std::vector<Snippet>& snippets);
    // The groups and snippets a library reader produced.
    ImportCommitResult commitImport(const ImportResult& imported) {
        return commitImport(imported.groups, imported.snippets);
    }

    // --- Reads -----------------------------------------------------------------------------------------

    // Duplicates count once; soft-deleted and unknown ids count nowhere. An empty list does not touch the
    // database.
    ImportedSnippetStatus importedSnippetStatus(const std::vector<QUuid>& ids);

    // The live snippet with that id, or none (a soft-deleted one is none).
    std::optional<Snippet> fetchSnippet(const QUuid& id);

    // Every live snippet, newest updatedAt first.
    std::vector<Snippet> fetchAllSnippets();

    // Every live snippet in the order of fetchAllSnippets, with only id, title, abbreviation, isEnabled and
    // usageCount read: what a usage summary shows. Content and images are never copied; their pages are still
    // stepped over to reach the later columns, which is why the table is read in parts at once.
    std::vector<Snippet> fetchUsageSnippets();

    // fetchAllSnippets with the editorContentRevision of each (0 for all on a database that lacks the column).
    SnippetCollectionSnapshot fetchCollection();

    // Enabled live snippets, newest updatedAt first, equal times by ascending id text. A limit of 0 or more
    // caps the count (0 gives none); no limit or a negative one gives all.
    std::vector<Snippet> fetchEnabledSnippets(std::optional<qint64> limit = std::nullopt);

    // The abbreviations of the enabled snippets that name applications they must not expand in, each with its
    // stored list (comma-joined), in no particular order.
    std::vector<std::pair<QString, QString>> fetchBlockedAbbreviations();

    // The number of live snippets.
    qint64 countSnippets();

    // The snippets that can expand now: enabled live local snippets plus the shared cache's active ones. The
    // store is free for other operations while the cache answers. Throws std::logic_error without a cache.
    qint64 activeSnippetCount();

    // --- Housekeeping ----------------------------------------------------------------------------------

    // Moves a live snippet to a group (or to none) and sets updatedAt; a soft-deleted or unknown snippet is
    // left alone. A group id that names no group fails with the database's foreign-key error.
    void moveSnippet(const QUuid& snippetId, const std::optional<QUuid>& groupId);

    // Soft delete: the row stays, disabled and deleted, its revision raised once. Repeating it changes nothing.
    void deleteSnippet(const QUuid& snippetId);

    // Raises usageCount and sets updatedAt, deleted or not.
    void incrementUsageCount(const QUuid& snippetId);

    // --- Groups ----------------------------------------------------------------------------------------

    // Insert-or-replace by id.
    void saveGroup(const SnippetGroup& group);

    // Every group, ascending sortOrder.
    std::vector<SnippetGroup> fetchGroups();

    // Deletes the group (its snippets, deleted ones too, lose their group). False when no group had that id.
    bool deleteGroup(const QUuid& id);

    // --- Steps that run inside the caller's transaction ------------------------------------------------

    // The row with that primary key in whatever state, soft-deleted included.
    static std::optional<Snippet> fetchStoredSnippet(SQLite::Database& db, const QUuid& id);

    // The cached shared row whose id equals the text exactly, in whatever state.
    static std::optional<CachedSharedSnippet> fetchStoredSharedSnippet(SQLite::Database& db, const QString& id);

    // The persist step every full save goes through: keeps a version of the previous state of a live stored
    // row (retaining the newest 20), writes the snippet by update-or-insert, and, when trackContentChanges is
    // on and the content or the deleted flag changed, raises editorContentRevision.
    void persistSnippet(const Snippet& snippet, SQLite::Database& db, bool trackContentChanges);

private:
    struct StoredRow {
        Snippet snippet;
        qint64 editorContentRevision = 0;
    };
    enum class Pruning { now, deferred };

    static std::optional<StoredRow> fetchStoredRow(SQLite::Database& db, const QUuid& id);
    static ImportedSnippetStatus importedSnippetStatus(SQLite::Database& db, const std::vector<QUuid>& ids);
    static void saveGroup(SQLite::Database& db, const SnippetGroup& group);
    static void pruneVersions(SQLite::Database& db, const QUuid& snippetId);
    static void pruneVersions(SQLite::Database& db, const std::vector<QUuid>& snippetIds);

    // The persist step over a stored row the caller has already read. Returns whether a version was written.
    bool persist(const Snippet& snippet, const std::optional<StoredRow>& stored, SQLite::Database& db,
                 bool trackContentChanges, Pruning pruning);
    static void writeActivation(const Snippet& snippet, SQLite::Database& db);
    static void writeSharedActivation(const CachedSharedSnippet& snippet, SQLite::Database& db);

    QDateTime now() const;

    std::shared_ptr<DatabaseQueue> db_;
    std::shared_ptr<Clock> clock_;
    SharedSnippetCache* sharedCache_ = nullptr;
    std::mutex mutex_; // one write of this store at a time

public:
    // --- Narrow reads for the expansion index ------------------------------------------------------------
    // The snippets fetchEnabledSnippets returns, with only the fields the expansion index is built from (id,
    // title, abbreviation, content type, content, updatedAt, caseSensitive), in no defined order. Rich data and
    // fill-in data are never read, which keeps a reload of a large library fast and small. Texts equal to those
    // of the `earlier` row at the same rowid with the same id are handed out as those same strings.
    IndexRowsRead fetchEnabledSnippetIndexRows(const RememberedIndexRows* earlier = nullptr);

    // --- The whole library, one snippet at a time ----------------------------------------------------------
    // What fetchGroups and fetchAllSnippets return, read in one transaction, but with the snippets handed to
    // `visit` one at a time as each is read, so a library of images is never held in memory at once. `begin`
    // gets the groups and the number of snippets first; a read that cannot start fails before it is called. Either
    // callback stops the read by answering false; the result says whether every snippet was handed on.
    bool visitLibrary(const std::function<bool(std::vector<SnippetGroup> groups, qsizetype snippetCount)>& begin,
                      const std::function<bool(const Snippet& snippet)>& visit);
};

} // namespace quillmark
