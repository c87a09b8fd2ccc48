#pragma once

#include "library/SyncGroup.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace quillmark {

// The synchroniser of shared libraries as the shell uses it. Main thread. None of these throws: failures
// are logged and published by the synchroniser.
class SharedSyncService {
public:
    virtual ~SharedSyncService() = default;

    // Republishes the shared groups stored for the signed-in user.
    virtual QCoro::Task<> restoreDownloadedGroups() = 0;
    // With a user signed in: the periodic sync timer and one sync at once. Otherwise nothing.
    virtual void start() = 0;
    // One synchronisation; a request during a running one is remembered once and run after it.
    virtual QCoro::Task<> sync() = 0;
    // Stops, forgets the user's shared groups, purges the cache and posts "snippetsDidSync".
    virtual QCoro::Task<> purgeForLogout() = 0;
    // Stops the periodic timer.
    virtual void stop() = 0;

    // The published state the library window shows. A synchroniser that never syncs (no account service in
    // this build) has no groups and no error, publishes nothing and ends every unsubscribe with a cancellation.
    virtual QList<SyncGroup> memberGroups() const { return {}; }
    virtual QList<SyncGroup> subscribedGroups() const { return {}; }
    virtual bool syncError() const { return false; }
    // Called after every assignment of a published value. Returns a token for removeObserver.
    virtual int observe(std::function<void()> observer);
    virtual void removeObserver(int token);
    // Leaves a shared group at the service, then forgets it locally. Throws CancellationError when there is
    // nobody to act for, and the service's or the cache's error otherwise.
    virtual QCoro::Task<> unsubscribe(QString groupID);

    // The path of one sync page: "/me/sync?since=…&limit=…" and "&cursor=…" when a cursor is given. Values
    // are percent-encoded, so a cursor reaches the service byte for byte whatever it holds.
    static QString makeSyncPath(const QString& since, const std::optional<QString>& cursor, int limit);
};

} // namespace quillmark
