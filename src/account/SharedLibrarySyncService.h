#pragma once

#include "account/CacheWorker.h"
#include "account/SharedSyncService.h"
#include "account/SharedSyncSessionGate.h"
#include "account/SyncWireFormat.h"
#include "library/CachedSharedSnippet.h"
#include "library/SharedSnippetCache.h"
#include "support/Clock.h"
#include "support/Scheduler.h"

#include <QCoro/QCoroTask>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace quillmark {

class AuthService;
class NotificationCenter;
class QuillmarkAPIClient;
class UserDefaults;

// Brings the cached team libraries and packs up to date with the service: fetches what changed
// page by page into the cache's staging area, commits it in one step, publishes the group lists, and lets the
// user leave a pack or have everything shared purged. One session at a time; requests meanwhile fold into one
// rerun. Main thread; the cache's blocking work runs on a worker thread of its own.
class SharedLibrarySyncService final : public SharedSyncService {
public:
    using Access = std::function<SharedSyncAccess()>;
    using Request = std::function<QCoro::Task<SyncResponse>(QString path)>;
    using UnsubscribeToken = std::function<std::optional<QString>(const QString& userID)>;
    using UnsubscribeRequest = std::function<QCoro::Task<>(QString groupID, QString token)>;
    using Notify = std::function<void()>;
    // Waits the given seconds; ends early with CancellationError once `cancel` has been called.
    using Wait = std::function<QCoro::Task<>(double seconds)>;

    // Set while a purge at sign-out could not empty the cache; cleared by the retry that succeeds.
    static QString purgePendingKey() { return QStringLiteral("quillmark.sharedPurgePending.v1"); }
    static constexpr int pageLimit = 200;
    static constexpr int maximumPages = 10000;
    static constexpr double syncInterval = 300;
    static constexpr double rateLimitBudget = 1800;

    struct Collaborators {
        SharedSnippetCache& cache;
        Scheduler& scheduler;
        NotificationCenter& notifications;
        UserDefaults& defaults;
        std::shared_ptr<Clock> clock;
        Access access;
        Request request;
        UnsubscribeToken unsubscribeToken;
        UnsubscribeRequest unsubscribeRequest;
        Notify notify;
        // None: a timer on the main event loop.
        Wait wait;
    };

    // The application's operations: access from the account service and the reachability flag, the page
    // request and the unsubscribe call through the service client, the token only when it belongs to the
    // user, and "snippetsDidSync" on the given centre.
    struct Operations {
        Access access;
        Request request;
        UnsubscribeToken unsubscribeToken;
        UnsubscribeRequest unsubscribeRequest;
        Notify notify;
    };
    // `auth` is asked at each use, so the account service may be built after this one.
    static Operations applicationOperations(std::function<const AuthService&()> auth, QuillmarkAPIClient& client,
                                            std::function<bool()> isConnected, NotificationCenter& notifications);

    explicit SharedLibrarySyncService(Collaborators collaborators);
    ~SharedLibrarySyncService() override;

    // --- published state (main thread) ---
    const std::optional<QDateTime>& lastSyncDate() const { return lastSyncDate_; }
    bool syncError() const override { return syncError_; }
    QList<SyncGroup> subscribedGroups() const override { return subscribedGroups_; }
    QList<SyncGroup> memberGroups() const override { return memberGroups_; }
    // Called after every assignment of a published value. Returns a token for removeObserver.
    int observe(std::function<void()> observer) override;
    void removeObserver(int token) override;

    // --- operations ---
    QCoro::Task<> restoreDownloadedGroups() override;
    void start() override;
    void stop() override;
    QCoro::Task<> sync() override;
    QCoro::Task<> purgeForLogout() override;
    // Ends the subscription at the service, then forgets the group locally. Throws CancellationError when
    // signed out or the account changed, APIError (unauthorized without the user's own token, invalidURL for
    // an id that is no path segment) and the client's and the cache's errors.
    QCoro::Task<> unsubscribe(QString groupID) override;
    // Removes the group from the cache, its stored metadata and the published lists. Throws the cache's error.
    QCoro::Task<> forgetGroup(QString groupID);
    // A purge that failed at sign-out, tried once more synchronously (launch, before anything reads the cache).
    // True when nothing is pending afterwards.
    bool retryPendingPurgeNow();
    // Ends a running session at its next step; a rate-limit wait ends at once.
    void cancel();

    // One staged row of a snippet from the service.
    static CachedSharedSnippet makeCachedSnippet(const SyncSnippet& snippet, const QSet<QString>& memberGroupIDs);

    // --- for tests ---
    bool isStarted() const { return timer_ != nullptr; }
    bool hasNetworkObserver() const { return networkObserver_.has_value(); }
    bool isSyncPending() const { return syncPending_; }
    bool isSessionRunning() const { return sessionGate_.active().has_value(); }
    bool isPaused() const { return pausedUntil_ && c_.clock->mediaTime() < *pausedUntil_; }

private:
    QCoro::Task<> performSync(QString since, SharedSyncSessionGate::Ticket ticket);
    void finishSession(const SharedSyncSessionGate::Ticket& ticket);
    void checkSession(const SharedSyncSessionGate::Ticket& ticket) const;
    QCoro::Task<> defaultWait(double seconds);
    QCoro::Task<bool> retryPendingPurge();
    void startSyncTask();
    void published();
    void setLists(QList<SyncGroup> subscribed, QList<SyncGroup> member);

    Collaborators c_;
    CacheWorker worker_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QObject timerContext_;
    struct CancelState;
    std::shared_ptr<CancelState> cancel_;

    std::optional<QDateTime> lastSyncDate_;
    bool syncError_ = false;
    QList<SyncGroup> subscribedGroups_;
    QList<SyncGroup> memberGroups_;
    std::unique_ptr<Scheduler::Handle> timer_;
    std::optional<int> networkObserver_;
    std::optional<QString> restoredUserID_;
    std::uint64_t restoreGeneration_ = 0;
    bool syncPending_ = false;
    // Media time until which no session starts, after one that ended with too many pages.
    std::optional<double> pausedUntil_;
    std::uint64_t accountGeneration_ = 0;
    SharedSyncSessionGate sessionGate_;
    std::map<int, std::function<void()>> observers_;
    int nextObserverToken_ = 1;
};

} // namespace quillmark
