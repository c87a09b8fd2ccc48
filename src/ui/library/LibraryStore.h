#pragma once

#include "library/CachedSharedSnippet.h"
#include "library/EditableSnippetSaveResult.h"
#include "library/ImportCommitResult.h"
#include "library/ImportedSnippetStatus.h"
#include "library/SharedSnippetActivationResult.h"
#include "library/Snippet.h"
#include "library/SnippetActivationResult.h"
#include "library/SnippetCollectionSnapshot.h"
#include "library/SnippetGroup.h"

#include <QCoroTask>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace quillmark {

// What the library view model asks of the local library and of the shared cache. Every call is awaited and
// either answers or throws the store's error; the main thread stays free meanwhile. Arguments are taken by
// value: they must outlive the caller's suspension.
class LibraryStore {
public:
    virtual ~LibraryStore() = default;

    virtual QCoro::Task<std::vector<SnippetGroup>> fetchGroups() = 0;
    virtual QCoro::Task<SnippetCollectionSnapshot> fetchCollection() = 0;
    virtual QCoro::Task<EditableSnippetSaveResult> saveEditableSnippet(Snippet snippet, qint64 baseRevision) = 0;
    virtual QCoro::Task<SnippetActivationResult> addSnippet(Snippet snippet, bool startDisabled) = 0;
    virtual QCoro::Task<SnippetActivationResult> setSnippetEnabled(QUuid id, bool enabled, qint64 baseRevision) = 0;
    virtual QCoro::Task<SharedSnippetActivationResult> setSharedSnippetEnabled(QString id, bool enabled) = 0;
    virtual QCoro::Task<> deleteSnippet(QUuid id) = 0;
    virtual QCoro::Task<> moveSnippet(QUuid id, std::optional<QUuid> groupId) = 0;
    virtual QCoro::Task<> saveGroup(SnippetGroup group) = 0;
    virtual QCoro::Task<bool> deleteGroup(QUuid id) = 0;
    virtual QCoro::Task<qint64> activeSnippetCount() = 0;
    virtual QCoro::Task<ImportCommitResult> commitImport(std::vector<SnippetGroup> groups,
                                                         std::vector<Snippet> snippets) = 0;
    // One read transaction, after every write this store was asked for earlier.
    virtual QCoro::Task<ImportedSnippetStatus> importedSnippetStatus(std::vector<QUuid> ids) = 0;
    // Every cached shared snippet that is not a tombstone.
    virtual QCoro::Task<std::vector<CachedSharedSnippet>> fetchAllSharedSnippets() = 0;
};

} // namespace quillmark
