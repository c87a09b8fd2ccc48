#pragma once

#include <QCoro/QCoroTask>

#include <QString>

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

    // The path of one sync page: "/me/sync?since=…&limit=…" and "&cursor=…" when a cursor is given. Values
    // are percent-encoded, so a cursor reaches the service byte for byte whatever it holds.
    static QString makeSyncPath(const QString& since, const std::optional<QString>& cursor, int limit);
};

} // namespace quillmark
