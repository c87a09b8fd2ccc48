#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace quillmark {

class SnippetStore;

// An idle service kept for the quit step: it holds a store of its own and a few values, and never syncs, times
// or logs anything. Main thread only.
class SyncService final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isSyncing READ isSyncing NOTIFY isSyncingChanged)
    Q_PROPERTY(std::optional<QDateTime> lastSyncDate READ lastSyncDate NOTIFY lastSyncDateChanged)
public:
    explicit SyncService(std::shared_ptr<SnippetStore> store, QObject* parent = nullptr);
    ~SyncService() override;

    // The process's service, created on first use with a store from makeStore; later calls return it as it is.
    static SyncService& shared(const std::function<std::shared_ptr<SnippetStore>()>& makeStore);
    static bool hasShared();

    bool isSyncing() const { return isSyncing_; }
    const std::optional<QDateTime>& lastSyncDate() const { return lastSyncDate_; }
    const QTimer* syncTimer() const { return syncTimer_.get(); }
    const std::shared_ptr<SnippetStore>& store() const { return store_; }

    // Stops the timer, if there is one, and forgets it.
    void invalidateSyncTimer();

Q_SIGNALS:
    void isSyncingChanged();
    void lastSyncDateChanged();

private:
    std::shared_ptr<SnippetStore> store_;
    bool isSyncing_ = false;
    std::optional<QDateTime> lastSyncDate_;
    std::unique_ptr<QTimer> syncTimer_;
};

} // namespace quillmark
