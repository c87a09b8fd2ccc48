#include "account/SharedLibrarySyncService.h"

#include "account/AuthService.h"
#include "account/InternetDateTime.h"
#include "account/PathSegment.h"
#include "account/QuillmarkAPIClient.h"
#include "library/Snippet.h" // DecodingError
#include "support/Log.h"
#include "support/NotificationCenter.h"
#include "support/UserDefaults.h"

#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <coroutine>
#include <exception>

namespace quillmark {

namespace {

const QString epochSince = QStringLiteral("1970-01-01T00:00:00Z");
const QString networkRestored = QStringLiteral("networkRestored");

QString describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

// A cancellation, or a 401 (the account service deals with expired sessions), ends a sync without a trace.
bool isSilent(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (const APIError& e) {
        return e.kind() == APIError::Kind::unauthorized;
    } catch (...) {
    }
    return false;
}

bool isTooManyPages(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const SharedSyncPaginationFailure& e) {
        return e.error() == SharedSyncPaginationError::tooManyPages;
    } catch (...) {
    }
    return false;
}

// What a piece of work threw, if anything (a task cannot hand back an exception_ptr itself).
struct Outcome {
    std::exception_ptr failure;
};

// Starts the work `start` returns and awaits it, handing back what it threw instead of throwing it, so the caller
// can check that it still lives before it looks at the outcome.
template <typename Start> QCoro::Task<Outcome> outcomeOf(Start start) {
    Outcome outcome;
    try {
        auto awaited = start();
        co_await awaited;
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

QList<SyncGroup> withoutDeleted(const QList<SyncGroup>& groups) {
    QList<SyncGroup> kept;
    for (const SyncGroup& group : groups)
        if (!group.isDeleted())
            kept.append(group);
    return kept;
}

QList<SyncGroup> withoutGroup(const QList<SyncGroup>& groups, const QString& groupID) {
    QList<SyncGroup> kept;
    for (const SyncGroup& group : groups)
        if (group.id != groupID)
            kept.append(group);
    return kept;
}

} // namespace

// Rate-limit waits in progress and the count of cancellations, which sessions compare with the one they began
// under.
struct SharedLibrarySyncService::CancelState {
    std::uint64_t generation = 0;
    std::map<int, std::function<void()>> waiters;
    int nextWaiter = 0;
};

SharedLibrarySyncService::SharedLibrarySyncService(Collaborators collaborators)
    : c_(std::move(collaborators)), cancel_(std::make_shared<CancelState>()) {
    if (!c_.wait)
        c_.wait = [this](double seconds) { return defaultWait(seconds); };
}

SharedLibrarySyncService::~SharedLibrarySyncService() {
    *alive_ = false;
    stop();
}

SharedLibrarySyncService::Operations
SharedLibrarySyncService::applicationOperations(std::function<const AuthService&()> auth, QuillmarkAPIClient& client,
                                                std::function<bool()> isConnected, NotificationCenter& notifications) {
    Operations operations;
    operations.access = [auth, isConnected = std::move(isConnected)] {
        const AuthService& account = auth();
        return SharedSyncAccess{account.currentUserID(), account.isLoggedIn(), isConnected ? isConnected() : true};
    };
    operations.request = [&client](QString path) -> QCoro::Task<SyncResponse> {
        return client.request<SyncResponse>(QStringLiteral("GET"), std::move(path));
    };
    operations.unsubscribeToken = [auth](const QString& userID) -> std::optional<QString> {
        const AuthService& account = auth();
        if (account.currentUserID() != userID)
            return std::nullopt;
        const std::optional<QString> token = account.currentAccessToken();
        if (!token || extractJWTSubject(token) != userID)
            return std::nullopt;
        return token;
    };
    operations.unsubscribeRequest = [&client](QString groupID, QString token) -> QCoro::Task<> {
        const auto path = groupSubscriptionPath(groupID);
        if (!path)
            throw APIError::invalidURL();
        return client.send(QStringLiteral("DELETE"), *path, std::nullopt, std::move(token));
    };
    operations.notify = [&notifications] { notifications.post(notifications::snippetsDidSync); };
    return operations;
}

int SharedLibrarySyncService::observe(std::function<void()> observer) {
    observers_.emplace(nextObserverToken_, std::move(observer));
    return nextObserverToken_++;
}

void SharedLibrarySyncService::removeObserver(int token) {
    observers_.erase(token);
}

void SharedLibrarySyncService::published() {
    const auto copy = observers_;
    for (const auto& [token, observer] : copy)
        observer();
}

void SharedLibrarySyncService::setLists(QList<SyncGroup> subscribed, QList<SyncGroup> member) {
    subscribedGroups_ = std::move(subscribed);
    published();
    memberGroups_ = std::move(member);
    published();
}

// --- restoring and scheduling --------------------------------------------------------------------------------

QCoro::Task<> SharedLibrarySyncService::restoreDownloadedGroups() {
    auto alive = alive_;
    if (c_.defaults.boolean(purgePendingKey())) {
        bool purged = false;
        {
            auto awaited = retryPendingPurge();
            purged = co_await awaited;
        }
        if (!*alive || !purged)
            co_return;
    }
    const SharedSyncAccess access = c_.access();
    if (!access.userID || access.userID->isEmpty() || restoredUserID_ == access.userID)
        co_return;
    const QString userID = *access.userID;
    const std::uint64_t generation = ++restoreGeneration_;
    setLists({}, {});
    lastSyncDate_.reset();
    published();

    std::optional<SharedLibraryMetadata> metadata;
    std::exception_ptr failure;
    try {
        SharedSnippetCache* cache = &c_.cache;
        auto awaited = worker_.run([cache, userID] { return cache->loadMetadata(userID); });
        metadata = co_await awaited;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive)
        co_return;
    const std::optional<QString> currentUserID = c_.access().userID;
    if (restoreGeneration_ != generation || currentUserID != userID)
        co_return;
    if (failure) {
        syncError_ = true;
        published();
        qCCritical(lcSharedSync, "Could not restore downloaded groups: %s", qUtf8Printable(describe(failure)));
        co_return;
    }
    restoredUserID_ = userID;
    if (metadata) {
        setLists(metadata->subscribedGroups, metadata->memberGroups);
        c_.notify();
    }
}

void SharedLibrarySyncService::start() {
    if (!c_.access().isLoggedIn)
        return;
    stop();
    std::weak_ptr<bool> alive = alive_;
    timer_ = c_.scheduler.repeating(syncInterval, [this, alive] {
        if (auto held = alive.lock(); held && *held)
            startSyncTask();
    });
    networkObserver_ = c_.notifications.addObserver(networkRestored, [this, alive](const QVariantMap&) {
        if (auto held = alive.lock(); held && *held)
            startSyncTask();
    });
    startSyncTask();
}

void SharedLibrarySyncService::stop() {
    if (timer_) {
        timer_->cancel();
        timer_.reset();
    }
    if (networkObserver_) {
        c_.notifications.removeObserver(*networkObserver_);
        networkObserver_.reset();
    }
}

// A sync begun on a later turn of the event loop: tasks run eagerly, and the caller must not be re-entered.
void SharedLibrarySyncService::startSyncTask() {
    std::weak_ptr<bool> alive = alive_;
    c_.scheduler.nextTurn([this, alive] {
        if (auto held = alive.lock(); held && *held)
            sync();
    });
}

QCoro::Task<> SharedLibrarySyncService::sync() {
    auto alive = alive_;
    if (c_.defaults.boolean(purgePendingKey())) {
        bool purged = false;
        {
            auto awaited = retryPendingPurge();
            purged = co_await awaited;
        }
        if (!*alive || !purged)
            co_return;
    }
    const SharedSyncAccess access = c_.access();
    if (!access.userID || access.userID->isEmpty())
        co_return;
    // After a session that found no end to its pages, the requests that came meanwhile would start another such
    // session at once: none starts before the pause is over.
    if (pausedUntil_ && c_.clock->mediaTime() < *pausedUntil_)
        co_return;
    const std::optional<SharedSyncSessionGate::Ticket> ticket = sessionGate_.begin(access.userID);
    if (!ticket) {
        syncPending_ = true;
        co_return;
    }
    {
        auto awaited = restoreDownloadedGroups();
        co_await awaited;
    }
    if (!*alive)
        co_return;
    const SharedSyncAccess now = c_.access();
    if (sessionGate_.isCurrent(*ticket, now.userID) && now.isConnected && now.isLoggedIn) {
        const QString since = lastSyncDate_ ? writeInternetDateTime(*lastSyncDate_) : epochSince;
        std::exception_ptr failure;
        {
            auto awaited = outcomeOf([this, since, &ticket] { return performSync(since, *ticket); });
            failure = (co_await awaited).failure;
        }
        if (!*alive)
            co_return;
        if (failure) {
            std::optional<QString> rerunSince;
            try {
                std::rethrow_exception(failure);
            } catch (const APIError& e) {
                if (e.kind() == APIError::Kind::serverError && e.status() == 400 && since != epochSince)
                    rerunSince = epochSince;
                else if (e.kind() == APIError::Kind::serverError && e.status() == 409)
                    rerunSince = since;
            } catch (...) {
            }
            if (rerunSince) {
                auto awaited = outcomeOf([this, &rerunSince, &ticket] { return performSync(*rerunSince, *ticket); });
                failure = (co_await awaited).failure;
                if (!*alive)
                    co_return;
            }
        }
        if (failure && isTooManyPages(failure)) {
            pausedUntil_ = c_.clock->mediaTime() + syncInterval;
            syncPending_ = false;
        }
        if (failure && !isSilent(failure) && sessionGate_.isCurrent(*ticket, c_.access().userID)) {
            syncError_ = true;
            published();
            qCCritical(lcSharedSync, "Sync failed: %s", qUtf8Printable(describe(failure)));
        }
    }
    finishSession(*ticket);
}

void SharedLibrarySyncService::finishSession(const SharedSyncSessionGate::Ticket& ticket) {
    sessionGate_.finish(ticket);
    if (syncPending_) {
        syncPending_ = false;
        startSyncTask();
    }
}

// --- one session ---------------------------------------------------------------------------------------------

void SharedLibrarySyncService::checkSession(const SharedSyncSessionGate::Ticket& ticket) const {
    const SharedSyncAccess access = c_.access();
    if (!access.isLoggedIn || !sessionGate_.isCurrent(ticket, access.userID))
        throw CancellationError();
}

CachedSharedSnippet SharedLibrarySyncService::makeCachedSnippet(const SyncSnippet& snippet,
                                                                const QSet<QString>& memberGroupIDs) {
    CachedSharedSnippet row;
    row.id = snippet.id;
    row.groupId = snippet.groupId;
    row.isDeleted = snippet.action == QLatin1String("deleted") || snippet.isDeleted.value_or(false);
    if (!row.isDeleted) {
        row.title = snippet.title;
        row.abbreviation = snippet.abbreviation;
        row.content = snippet.content;
    }
    // The service's own content type is not trusted: shared content only ever expands as plain text.
    row.contentType = QStringLiteral("plainText");
    row.caseSensitive = snippet.caseSensitive.value_or(true);
    row.updatedBy = QString();
    if (snippet.updatedAt)
        row.updatedAt = readInternetDateTime(*snippet.updatedAt);
    row.source = memberGroupIDs.contains(snippet.groupId) ? QStringLiteral("member") : QStringLiteral("subscription");
    row.isEnabled = true;
    row.blockedApps = QString();
    return row;
}

QCoro::Task<> SharedLibrarySyncService::performSync(QString since, SharedSyncSessionGate::Ticket ticket) {
    auto alive = alive_;
    const std::uint64_t cancelGeneration = cancel_->generation;
    const auto check = [&] {
        if (!*alive || cancel_->generation != cancelGeneration)
            throw CancellationError();
        checkSession(ticket);
    };
    check();
    const QString sessionID = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const double deadline = c_.clock->mediaTime() + rateLimitBudget;
    SharedSnippetCache* cache = &c_.cache;
    quint64 generation = 0;
    {
        auto awaited = worker_.run([cache] { return cache->syncGeneration(); });
        generation = co_await awaited;
    }
    check();
    {
        auto awaited = worker_.run([cache, sessionID, generation] { cache->resetStaging(sessionID, generation); });
        co_await awaited;
    }

    std::exception_ptr failure;
    try {
        int page = 1;
        int attempt = 0;
        std::optional<QString> cursor;
        QSet<QString> seenCursors;
        std::optional<QString> sessionServerTime;
        QList<SyncGroup> fixedMember;
        QList<SyncGroup> fixedSubscribed;
        QSet<QString> memberIDs;
        QSet<QString> accessible;
        QSet<QString> reconcile;
        QSet<QString> deleted;
        qint64 totalSnippets = 0;
        QString lastServerTime;
        for (;;) {
            check();
            const QString path = makeSyncPath(since, cursor, pageLimit);
            SyncResponse response;
            std::optional<std::optional<double>> rateLimited;
            try {
                auto awaited = c_.request(path);
                response = co_await awaited;
            } catch (const APIError& e) {
                if (e.kind() != APIError::Kind::rateLimited)
                    throw;
                rateLimited = e.retryAfter();
            }
            if (rateLimited) {
                check();
                if (attempt >= 12 || c_.clock->mediaTime() >= deadline)
                    throw SharedSyncPaginationFailure(SharedSyncPaginationError::rateLimitDeadlineExceeded);
                const std::optional<double> retryAfter = *rateLimited;
                const double seconds = retryAfter && std::isfinite(*retryAfter)
                                           ? std::clamp(*retryAfter, 1.0, 60.0)
                                           : std::min(30.0, std::pow(2.0, std::min(attempt, 5)));
                {
                    auto awaited = c_.wait(seconds);
                    co_await awaited;
                }
                check();
                ++attempt;
                continue;
            }

            check();
            // A page is never larger than asked for: one that is would let the service fill the cache and the
            // memory without bound.
            if (response.snippets.size() > pageLimit)
                throw DecodingError("the sync page holds more snippets than its limit");
            if (sessionServerTime && response.serverTime != *sessionServerTime)
                throw SharedSyncPaginationFailure(SharedSyncPaginationError::snapshotChanged);
            if (page == 1) {
                fixedMember = response.memberGroups;
                fixedSubscribed = response.subscribedGroups;
                for (const SyncGroup& group : fixedMember)
                    memberIDs.insert(group.id);
            }
            accessible.clear();
            if (response.authorizedGroupIds) {
                for (const QString& id : *response.authorizedGroupIds)
                    accessible.insert(id);
            } else {
                for (const auto* groups : {&response.memberGroups, &response.subscribedGroups})
                    for (const SyncGroup& group : *groups)
                        accessible.insert(group.id);
            }
            for (const QString& id : response.reconcileGroupIds.value_or(QStringList()))
                reconcile.insert(id);
            for (const auto* groups : {&response.memberGroups, &response.subscribedGroups})
                for (const SyncGroup& group : *groups)
                    if (group.isDeleted())
                        deleted.insert(group.id);
            std::vector<CachedSharedSnippet> rows;
            rows.reserve(static_cast<std::size_t>(response.snippets.size()));
            for (const SyncSnippet& snippet : response.snippets)
                if (accessible.contains(snippet.groupId) && !deleted.contains(snippet.groupId))
                    rows.push_back(makeCachedSnippet(snippet, memberIDs));
            {
                auto awaited =
                    worker_.run([cache, sessionID, rows = std::move(rows)] { cache->stagePage(sessionID, rows); });
                co_await awaited;
            }
            check();
            totalSnippets += response.snippets.size();
            lastServerTime = response.serverTime;

            const bool more = response.hasMore ? *response.hasMore : response.nextCursor.has_value();
            if (!more)
                break;
            if (!response.nextCursor || response.nextCursor->isEmpty() || seenCursors.contains(*response.nextCursor))
                throw SharedSyncPaginationFailure(SharedSyncPaginationError::invalidCursorChain);
            seenCursors.insert(*response.nextCursor);
            cursor = response.nextCursor;
            check();
            sessionServerTime = response.serverTime;
            attempt = 0;
            ++page;
            if (page > maximumPages)
                throw SharedSyncPaginationFailure(SharedSyncPaginationError::tooManyPages);
        }

        const std::optional<QDateTime> serverDate = readInternetDateTime(lastServerTime);
        if (!serverDate)
            throw SharedSyncPaginationFailure(SharedSyncPaginationError::invalidServerTime);
        check();
        SharedLibraryMetadata metadata;
        metadata.userID = ticket.userID;
        metadata.subscribedGroups = withoutDeleted(fixedSubscribed);
        metadata.memberGroups = withoutDeleted(fixedMember);
        metadata.syncedAt = *serverDate;
        {
            auto awaited = worker_.run([cache, sessionID, accessible, reconcile, deleted, metadata] {
                cache->commitStaging(sessionID, accessible, reconcile, deleted, metadata);
            });
            co_await awaited;
        }
        check();

        lastSyncDate_ = serverDate;
        published();
        syncError_ = false;
        published();
        ++restoreGeneration_;
        restoredUserID_ = ticket.userID;
        setLists(metadata.subscribedGroups, metadata.memberGroups);
        c_.notify();
        qCInfo(lcSharedSync, "Sync complete: %ld groups, %ld snippets across %ld page(s)",
               static_cast<long>(memberGroups_.size() + subscribedGroups_.size()), static_cast<long>(totalSnippets),
               static_cast<long>(page));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    if (*alive) {
        try {
            auto awaited = worker_.run([cache, sessionID] { cache->abortStaging(sessionID); });
            co_await awaited;
        } catch (...) {
            // The session's error is the one that matters; leftover staging rows go at the next session's start.
        }
    }
    std::rethrow_exception(failure);
}

QCoro::Task<> SharedLibrarySyncService::defaultWait(double seconds) {
    auto state = cancel_;
    const std::uint64_t generation = state->generation;
    struct Awaiter {
        std::shared_ptr<CancelState> state;
        QObject* context;
        int milliseconds;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) {
            auto done = std::make_shared<bool>(false);
            const int token = state->nextWaiter++;
            std::weak_ptr<CancelState> weakState = state;
            auto resume = [done, handle, weakState, token] {
                if (*done)
                    return;
                *done = true;
                if (auto held = weakState.lock())
                    held->waiters.erase(token);
                handle.resume();
            };
            state->waiters.emplace(token, resume);
            QTimer::singleShot(milliseconds, Qt::PreciseTimer, context, resume);
        }
        void await_resume() const noexcept {}
    };
    co_await Awaiter{state, &timerContext_, static_cast<int>(std::lround(seconds * 1000))};
    if (state->generation != generation)
        throw CancellationError();
}

void SharedLibrarySyncService::cancel() {
    ++cancel_->generation;
    const auto waiters = std::move(cancel_->waiters);
    cancel_->waiters.clear();
    for (const auto& [token, resume] : waiters)
        resume();
}

// --- membership and purge ------------------------------------------------------------------------------------

QCoro::Task<> SharedLibrarySyncService::unsubscribe(QString groupID) {
    auto alive = alive_;
    const SharedSyncAccess access = c_.access();
    if (!access.isLoggedIn || !access.userID)
        throw CancellationError();
    // An id that is no path segment would reach another resource; it is refused before a token is read.
    if (!groupSubscriptionPath(groupID))
        throw APIError::invalidURL();
    const QString userID = *access.userID;
    const std::uint64_t generation = accountGeneration_;
    const std::optional<QString> token = c_.unsubscribeToken(userID);
    if (!token)
        throw APIError::unauthorized();
    const auto unchanged = [&] {
        const SharedSyncAccess now = c_.access();
        return *alive && accountGeneration_ == generation && now.userID == userID && now.isLoggedIn;
    };
    if (!unchanged())
        throw CancellationError();
    {
        auto awaited = c_.unsubscribeRequest(groupID, *token);
        co_await awaited;
    }
    if (!unchanged())
        throw CancellationError();
    {
        auto awaited = forgetGroup(groupID);
        co_await awaited;
    }
}

QCoro::Task<> SharedLibrarySyncService::forgetGroup(QString groupID) {
    auto alive = alive_;
    const std::optional<QString> userID = c_.access().userID;
    sessionGate_.beginReset();
    ++restoreGeneration_;
    std::exception_ptr failure;
    {
        SharedSnippetCache* cache = &c_.cache;
        auto awaited = outcomeOf(
            [this, cache, groupID] { return worker_.run([cache, groupID] { cache->removeGroup(groupID); }); });
        failure = (co_await awaited).failure;
    }
    if (!*alive)
        co_return;
    if (!failure && c_.access().userID == userID) {
        setLists(withoutGroup(subscribedGroups_, groupID), withoutGroup(memberGroups_, groupID));
        c_.notify();
    }
    sessionGate_.endReset();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> SharedLibrarySyncService::purgeForLogout() {
    auto alive = alive_;
    sessionGate_.beginReset();
    ++accountGeneration_;
    ++restoreGeneration_;
    restoredUserID_.reset();
    syncPending_ = false;
    stop();
    setLists({}, {});
    lastSyncDate_.reset();
    published();
    syncError_ = false;
    published();
    std::exception_ptr failure;
    {
        SharedSnippetCache* cache = &c_.cache;
        auto awaited = outcomeOf([this, cache] { return worker_.run([cache] { cache->clearAll(); }); });
        failure = (co_await awaited).failure;
    }
    if (!*alive)
        co_return;
    if (failure) {
        qCCritical(lcSharedSync, "Failed to purge shared cache on logout: %s", qUtf8Printable(describe(failure)));
        // Another account's snippets are still cached and would expand: nothing is restored or synced until a
        // retry has emptied the cache.
        c_.defaults.set(purgePendingKey(), true);
    } else {
        // Touched only when set: every change of the user defaults wakes their observers.
        if (c_.defaults.contains(purgePendingKey()))
            c_.defaults.remove(purgePendingKey());
        c_.notify();
    }
    sessionGate_.endReset();
}

QCoro::Task<bool> SharedLibrarySyncService::retryPendingPurge() {
    auto alive = alive_;
    std::exception_ptr failure;
    {
        SharedSnippetCache* cache = &c_.cache;
        auto awaited = outcomeOf([this, cache] { return worker_.run([cache] { cache->clearAll(); }); });
        failure = (co_await awaited).failure;
    }
    if (!*alive)
        co_return false;
    if (failure) {
        qCCritical(lcSharedSync, "Failed to purge shared cache on logout: %s", qUtf8Printable(describe(failure)));
        co_return false;
    }
    if (c_.defaults.boolean(purgePendingKey())) {
        c_.defaults.remove(purgePendingKey());
        c_.notify();
    }
    co_return true;
}

bool SharedLibrarySyncService::retryPendingPurgeNow() {
    if (!c_.defaults.boolean(purgePendingKey()))
        return true;
    try {
        c_.cache.clearAll();
    } catch (const std::exception& e) {
        qCCritical(lcSharedSync, "Failed to purge shared cache on logout: %s", e.what());
        return false;
    }
    c_.defaults.remove(purgePendingKey());
    c_.notify();
    return true;
}

} // namespace quillmark
