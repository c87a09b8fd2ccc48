#pragma once

#include "account/AuthService.h"
#include "account/Keychain.h"
#include "account/SharedSyncService.h"
#include "account/SseClient.h"
#include "support/Scheduler.h"

#include <map>
#include <memory>
#include <vector>

namespace quillmark {

// The account service over the hosted sign-in client. Caches the user's id and e-mail address in the
// keychain, notices another account signing in (and has the shared cache purged before anything is synced
// for it), and after a sign-in or a refreshed token starts the shared sync and the event stream. Writes
// nothing to the log. Main thread.
class HostedAuthService final : public AuthService {
public:
    // Keychain accounts of the cached id and e-mail address.
    static QString cachedUserIDAccount() { return QStringLiteral("cached_user_id"); }
    static QString cachedUserEmailAccount() { return QStringLiteral("cached_user_email"); }

    struct Collaborators {
        SignInClient& client;
        Keychain& keychain;
        SharedSyncService& sharedSync;
        SseClient& sse;
        // Where the tasks that are started from synchronous code begin: a later turn of the event loop.
        Scheduler& scheduler;
    };

    explicit HostedAuthService(Collaborators collaborators);
    ~HostedAuthService() override;

    QCoro::Task<> initialize() override;
    bool isLoggedIn() const override { return isLoggedIn_; }
    bool isManualSignOut() const override { return isManualSignOut_; }
    int observeLoggedIn(LoginObserver observer) override;
    void removeLoginObserver(int token) override;

    std::optional<QString> userEmail() const override { return userEmail_; }
    std::optional<QString> currentUserID() const override { return currentUserID_; }
    std::optional<QString> currentAccessToken() const override { return c_.client.accessToken(); }
    bool showLoginRequired() const override { return showLoginRequired_; }
    void setShowLoginRequired(bool show) override;
    int observeState(StateObserver observer) override;
    void removeStateObserver(int token) override;

    void handleSignInSuccess(const SignInUser& user) override;
    QCoro::Task<> signOut() override;
    SignInClient& signInClient() override { return c_.client; }

private:
    QCoro::Task<bool> resolveAccountIdentity(std::optional<SignInUser> user, bool allowCachedFallback);
    void setLoggedIn(bool value);
    void setUserEmail(std::optional<QString> value);
    void setCurrentUserID(std::optional<QString> value);
    void published();
    void handleSignedInEvent(std::optional<SignInUser> user);
    void handleTokenRefreshedEvent(std::optional<SignInUser> user);
    void handleSignedOutEvent();
    QCoro::Task<> signedInTask(std::optional<SignInUser> user, bool refreshed);
    QCoro::Task<> signInSuccessTask(std::shared_ptr<QCoro::Task<bool>> resolving);
    QCoro::Task<> purge();

    Collaborators c_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool isLoggedIn_ = false;
    std::optional<QString> userEmail_;
    std::optional<QString> currentUserID_;
    bool isManualSignOut_ = false;
    std::vector<SignInClient::Unsubscribe> eventUnsubscribers_;
    bool showLoginRequired_ = false;
    std::map<int, LoginObserver> loginObservers_;
    std::map<int, StateObserver> stateObservers_;
    int nextToken_ = 1;
};

} // namespace quillmark
