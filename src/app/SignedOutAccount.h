#pragma once

#include "account/AuthService.h"
#include "account/SharedSyncService.h"
#include "account/SseClient.h"

#include <map>

namespace quillmark {

// The account side of a build without a sign-in service: nobody is ever signed in, so there is nothing to
// restore, sync or stream, and signing in fails with notAvailable. Nothing here reads the Secret Service.
class SignedOutAuthService final : public AuthService {
public:
    QCoro::Task<> initialize() override;
    bool isLoggedIn() const override { return false; }
    bool isManualSignOut() const override { return false; }
    int observeLoggedIn(LoginObserver observer) override;
    void removeLoginObserver(int) override {}
    std::optional<QString> userEmail() const override { return std::nullopt; }
    std::optional<QString> currentUserID() const override { return std::nullopt; }
    std::optional<QString> currentAccessToken() const override { return std::nullopt; }
    bool showLoginRequired() const override { return showLoginRequired_; }
    void setShowLoginRequired(bool show) override;
    int observeState(StateObserver observer) override;
    void removeStateObserver(int token) override { stateObservers_.erase(token); }
    void handleSignInSuccess(const SignInUser&) override {}
    QCoro::Task<> signOut() override;
    SignInClient& signInClient() override { return client_; }

private:
    UnavailableSignInClient client_;
    bool showLoginRequired_ = false;
    std::map<int, StateObserver> stateObservers_;
    int nextToken_ = 1;
};

class SignedOutSharedSync final : public SharedSyncService {
public:
    QCoro::Task<> restoreDownloadedGroups() override;
    void start() override {}
    QCoro::Task<> sync() override;
    QCoro::Task<> purgeForLogout() override;
    void stop() override {}
};

class SignedOutSseClient final : public SseClient {
public:
    void setShouldReconnect(bool) override {}
    void start() override {}
    void stop() override {}
};

} // namespace quillmark
