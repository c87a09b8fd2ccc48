#pragma once

#include "app/AuthService.h"
#include "app/SharedSyncService.h"
#include "app/SseClient.h"

namespace quillmark {

// The account side until accounts exist on this platform: nobody is ever signed in, so there is nothing to
// restore, sync or stream.
class SignedOutAuthService final : public AuthService {
public:
    QCoro::Task<> initialize() override;
    bool isLoggedIn() const override { return false; }
    bool isManualSignOut() const override { return false; }
    int observeLoggedIn(LoginObserver observer) override;
    void removeLoginObserver(int) override {}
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
