#include "app/AccountComposition.h"

#include "account/HostedAuthClient.h"
#include "account/HostedAuthService.h"
#include "account/QuillmarkAPIClient.h"
#include "account/ServiceOrigin.h"
#include "account/SharedLibrarySyncService.h"
#include "app/SignedOutAccount.h"

namespace quillmark {

AccountServices::~AccountServices() {
    // The account service refers to the synchroniser, which asks the account service: the account goes first.
    auth_.reset();
    sharedSync_.reset();
}

std::unique_ptr<AccountServices> AccountServices::compose(const Settings& settings, Environment environment) {
    std::unique_ptr<AccountServices> services(new AccountServices());
    const QString origin = accountServiceOrigin(settings.origin);
    if (origin.isEmpty()) {
        services->sharedSync_ = std::make_unique<SignedOutSharedSync>();
        services->auth_ = std::make_unique<SignedOutAuthService>();
        return services;
    }
    AccountServices* self = services.get();
    services->signInClient_ = std::make_unique<HostedAuthClient>(
        HostedAuthClient::Config{origin, settings.signInKey, settings.openBrowser}, environment.keychain);
    services->client_ = std::make_unique<QuillmarkAPIClient>(
        origin, [self] { return self->auth_ ? self->auth_->currentAccessToken() : std::nullopt; }, environment.clock);
    auto operations = SharedLibrarySyncService::applicationOperations(
        [self]() -> const AuthService& { return *self->auth_; }, *services->client_, environment.isConnected,
        environment.notifications);
    auto sync = std::make_unique<SharedLibrarySyncService>(SharedLibrarySyncService::Collaborators{
        environment.cache, environment.scheduler, environment.notifications, environment.defaults, environment.clock,
        std::move(operations.access), std::move(operations.request), std::move(operations.unsubscribeToken),
        std::move(operations.unsubscribeRequest), std::move(operations.notify), nullptr});
    sync->retryPendingPurgeNow();
    services->librarySync_ = sync.get();
    services->sharedSync_ = std::move(sync);
    services->auth_ = std::make_unique<HostedAuthService>(
        HostedAuthService::Collaborators{*services->signInClient_, environment.keychain, *services->sharedSync_,
                                         environment.sse, environment.scheduler});
    return services;
}

} // namespace quillmark
