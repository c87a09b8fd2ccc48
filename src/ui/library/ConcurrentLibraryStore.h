#pragma once

#include "ui/library/LibraryStore.h"

#include <QThreadPool>

#include <memory>

namespace quillmark {

class Clock;
class DatabaseQueue;
class SharedSnippetCache;
class SnippetStore;

// The library store of a window: its own SnippetStore over the one database queue and the shared cache. Calls
// run on a worker thread of its own, one at a time in the order they were made, so a window's writes reach the
// database in the order of the user's actions while the main thread stays free.
class ConcurrentLibraryStore final : public LibraryStore {
public:
    ConcurrentLibraryStore(std::shared_ptr<DatabaseQueue> queue, std::shared_ptr<Clock> clock,
                           std::shared_ptr<SharedSnippetCache> sharedCache);
    ~ConcurrentLibraryStore() override;

    QCoro::Task<std::vector<SnippetGroup>> fetchGroups() override;
    QCoro::Task<SnippetCollectionSnapshot> fetchCollection() override;
    QCoro::Task<EditableSnippetSaveResult> saveEditableSnippet(Snippet snippet, qint64 baseRevision) override;
    QCoro::Task<SnippetActivationResult> addSnippet(Snippet snippet, bool startDisabled) override;
    QCoro::Task<SnippetActivationResult> setSnippetEnabled(QUuid id, bool enabled, qint64 baseRevision) override;
    QCoro::Task<SharedSnippetActivationResult> setSharedSnippetEnabled(QString id, bool enabled) override;
    QCoro::Task<> deleteSnippet(QUuid id) override;
    QCoro::Task<> moveSnippet(QUuid id, std::optional<QUuid> groupId) override;
    QCoro::Task<> saveGroup(SnippetGroup group) override;
    QCoro::Task<bool> deleteGroup(QUuid id) override;
    QCoro::Task<qint64> activeSnippetCount() override;
    QCoro::Task<ImportCommitResult> commitImport(std::vector<SnippetGroup> groups,
                                                 std::vector<Snippet> snippets) override;
    QCoro::Task<ImportedSnippetStatus> importedSnippetStatus(std::vector<QUuid> ids) override;
    QCoro::Task<std::vector<CachedSharedSnippet>> fetchAllSharedSnippets() override;

    SnippetStore& snippetStore() { return *store_; }

private:
    std::shared_ptr<SharedSnippetCache> sharedCache_;
    std::shared_ptr<SnippetStore> store_;
    // One thread: calls run one at a time, first in first out.
    std::unique_ptr<QThreadPool> worker_;
};

} // namespace quillmark
