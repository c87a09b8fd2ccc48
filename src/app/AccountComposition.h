#pragma once

#include "account/AuthService.h"
#include "account/SharedSyncService.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace quillmark {

class Clock;
class HostedAuthClient;
class Keychain;
class NotificationCenter;
class QuillmarkAPIClient;
class Scheduler;
class SharedLibrarySyncService;
class SharedSnippetCache;
class SseClient;
class UserDefaults;

// The account side of the application for one service origin: with an origin, the hosted sign-in client, the
// service client, the shared-library synchroniser, the service's event stream (held open while someone is signed
// in, its "sync" events handed to the synchroniser) and the account service over them; without one, an account
// that is never signed in, a synchroniser with nothing to do and a stream that never connects. The one place
// that reads the build's origin for the account.
class AccountServices {
public:
    struct Settings {
        // The build's service origin; anything that is no acceptable origin counts as none.
        QString origin;
        QString signInKey;
        std::function<bool(const QUrl&)> openBrowser;
    };
    struct Environment {
        Keychain& keychain;
        Scheduler& scheduler;
        NotificationCenter& notifications;
        UserDefaults& defaults;
        SharedSnippetCache& cache;
        std::shared_ptr<Clock> clock;
        // Whether the network counts as reachable; none: always.
        std::function<bool()> isConnected;
    };

    // Also retries a purge of the shared cache that failed at the last sign-out, before anything reads the
    // cache, so another account's snippets never expand after a restart.
    static std::unique_ptr<AccountServices> compose(const Settings& settings, Environment environment);
    ~AccountServices();

    AuthService& auth() { return *auth_; }
    SharedSyncService& sharedSync() { return *sharedSync_; }
    SseClient& eventStream() { return *eventStream_; }
    // The origin the account talks to; empty without one.
    const QString& origin() const { return origin_; }
    // None without an origin.
    SharedLibrarySyncService* librarySync() { return librarySync_; }
    QuillmarkAPIClient* client() { return client_.get(); }

private:
    AccountServices() = default;

    QString origin_;
    std::unique_ptr<HostedAuthClient> signInClient_;
    std::unique_ptr<QuillmarkAPIClient> client_;
    std::unique_ptr<SharedSyncService> sharedSync_;
    SharedLibrarySyncService* librarySync_ = nullptr;
    std::unique_ptr<SseClient> eventStream_;
    std::unique_ptr<AuthService> auth_;
};

} // namespace quillmark
