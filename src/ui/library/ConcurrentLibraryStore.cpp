#include "ui/library/ConcurrentLibraryStore.h"

#include "library/SharedSnippetCache.h"
#include "library/SnippetStore.h"

#include <QCoroFuture>
#include <QtConcurrent>

#include <exception>
#include <memory>
#include <optional>

namespace quillmark {

namespace {

// The answer of one call on the worker, or the error it threw, carried back to the awaiting thread (a QFuture
// would turn a plain exception into an unhandled one). It travels as a pointer: the awaiting thread takes the
// answer by moving it, so a large snapshot is never copied on the main thread.
template <typename T> struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};

// Runs work on the pool and hands its answer (or rethrows its error) to the awaiting coroutine. The work
// holds what it needs by value: the caller may be gone before it runs.
template <typename T, typename Work> QCoro::Task<T> onWorker(QThreadPool* pool, Work work) {
    const QFuture<std::shared_ptr<Outcome<T>>> future = QtConcurrent::run(pool, [work = std::move(work)]() {
        auto outcome = std::make_shared<Outcome<T>>();
        try {
            outcome->value.emplace(work());
        } catch (...) {
            outcome->error = std::current_exception();
        }
        return outcome;
    });
    const std::shared_ptr<Outcome<T>> outcome = co_await future;
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    co_return std::move(*outcome->value);
}

template <typename Work> QCoro::Task<> onWorkerVoid(QThreadPool* pool, Work work) {
    auto running = onWorker<bool>(pool, [work = std::move(work)]() {
        work();
        return true;
    });
    co_await running;
}

} // namespace

ConcurrentLibraryStore::ConcurrentLibraryStore(std::shared_ptr<DatabaseQueue> queue, std::shared_ptr<Clock> clock,
                                               std::shared_ptr<SharedSnippetCache> sharedCache)
    : sharedCache_(std::move(sharedCache)),
      store_(std::make_shared<SnippetStore>(std::move(queue), std::move(clock), *sharedCache_)),
      worker_(std::make_unique<QThreadPool>()) {
    worker_->setMaxThreadCount(1);
}

// The pool waits for a call that is still running; its answer then finds nobody awaiting it.
ConcurrentLibraryStore::~ConcurrentLibraryStore() = default;

QCoro::Task<std::vector<SnippetGroup>> ConcurrentLibraryStore::fetchGroups() {
    return onWorker<std::vector<SnippetGroup>>(worker_.get(), [store = store_] { return store->fetchGroups(); });
}

QCoro::Task<SnippetCollectionSnapshot> ConcurrentLibraryStore::fetchCollection() {
    return onWorker<SnippetCollectionSnapshot>(worker_.get(), [store = store_] { return store->fetchCollection(); });
}

QCoro::Task<EditableSnippetSaveResult> ConcurrentLibraryStore::saveEditableSnippet(Snippet snippet,
                                                                                   qint64 baseRevision) {
    return onWorker<EditableSnippetSaveResult>(worker_.get(), [store = store_, snippet, baseRevision] {
        return store->saveEditableSnippet(snippet, baseRevision);
    });
}

QCoro::Task<SnippetActivationResult> ConcurrentLibraryStore::addSnippet(Snippet snippet, bool startDisabled) {
    return onWorker<SnippetActivationResult>(
        worker_.get(), [store = store_, snippet, startDisabled] { return store->addSnippet(snippet, startDisabled); });
}

QCoro::Task<SnippetActivationResult> ConcurrentLibraryStore::setSnippetEnabled(QUuid id, bool enabled,
                                                                               qint64 baseRevision) {
    return onWorker<SnippetActivationResult>(worker_.get(), [store = store_, id, enabled, baseRevision] {
        return store->setSnippetEnabled(id, enabled, baseRevision);
    });
}

QCoro::Task<SharedSnippetActivationResult> ConcurrentLibraryStore::setSharedSnippetEnabled(QString id, bool enabled) {
    return onWorker<SharedSnippetActivationResult>(
        worker_.get(), [store = store_, id, enabled] { return store->setSharedSnippetEnabled(id, enabled); });
}

QCoro::Task<> ConcurrentLibraryStore::deleteSnippet(QUuid id) {
    return onWorkerVoid(worker_.get(), [store = store_, id] { store->deleteSnippet(id); });
}

QCoro::Task<> ConcurrentLibraryStore::moveSnippet(QUuid id, std::optional<QUuid> groupId) {
    return onWorkerVoid(worker_.get(), [store = store_, id, groupId] { store->moveSnippet(id, groupId); });
}

QCoro::Task<> ConcurrentLibraryStore::saveGroup(SnippetGroup group) {
    return onWorkerVoid(worker_.get(), [store = store_, group] { store->saveGroup(group); });
}

QCoro::Task<bool> ConcurrentLibraryStore::deleteGroup(QUuid id) {
    return onWorker<bool>(worker_.get(), [store = store_, id] { return store->deleteGroup(id); });
}

QCoro::Task<qint64> ConcurrentLibraryStore::activeSnippetCount() {
    return onWorker<qint64>(worker_.get(), [store = store_] { return store->activeSnippetCount(); });
}

QCoro::Task<ImportCommitResult> ConcurrentLibraryStore::commitImport(std::vector<SnippetGroup> groups,
                                                                     std::vector<Snippet> snippets) {
    return onWorker<ImportCommitResult>(worker_.get(),
                                        [store = store_, groups = std::move(groups), snippets = std::move(snippets)] {
                                            return store->commitImport(groups, snippets);
                                        });
}

QCoro::Task<ImportedSnippetStatus> ConcurrentLibraryStore::importedSnippetStatus(std::vector<QUuid> ids) {
    return onWorker<ImportedSnippetStatus>(
        worker_.get(), [store = store_, ids = std::move(ids)] { return store->importedSnippetStatus(ids); });
}

QCoro::Task<std::vector<CachedSharedSnippet>> ConcurrentLibraryStore::fetchAllSharedSnippets() {
    return onWorker<std::vector<CachedSharedSnippet>>(worker_.get(),
                                                      [cache = sharedCache_] { return cache->fetchAllSnippets(); });
}

} // namespace quillmark
