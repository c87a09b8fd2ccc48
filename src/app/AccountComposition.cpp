#include "app/AccountComposition.h"

#include "account/HostedAuthClient.h"
#include "account/HostedAuthService.h"
#include "account/QuillmarkAPIClient.h"
#include "account/ServiceOrigin.h"
#include "account/SharedLibrarySyncService.h"
#include "account/StreamingSseClient.h"
#include "app/SignedOutAccount.h"

#include <chrono>

namespace quillmark {

namespace {
// The longest the event stream may stay silent, and the longest one connection may last, before it reconnects.
constexpr std::chrono::seconds eventStreamIdle{90};
constexpr std::chrono::seconds eventStreamLimit{3600};
} // namespace

AccountServices::~AccountServices() {
    // The event stream reads the account service and hands events to the synchroniser; the account service refers
    // to the stream and the synchroniser, which asks the account service: the stream goes first, then the account.
    eventStream_.reset();
    auth_.reset();
    sharedSync_.reset();
}

std::unique_ptr<AccountServices> AccountServices::compose(const Settings& settings, Environment environment) {
    std::unique_ptr<AccountServices> services(new AccountServices());
    const QString origin = accountServiceOrigin(settings.origin);
    services->origin_ = origin;
    if (origin.isEmpty()) {
        services->sharedSync_ = std::make_unique<SignedOutSharedSync>();
        services->eventStream_ = std::make_unique<SignedOutSseClient>();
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
    // The stream asks the account service, made below, at every decision; it exists by the time anything starts
    // the stream (the account service itself, at a sign-in).
    services->eventStream_ = std::make_unique<StreamingSseClient>(
        StreamingSseClient::endpointFor(services->client_->baseURL()),
        StreamingSseClient::Operations{
            [self] { return self->auth_ ? StreamingSseClient::defaultAccess(*self->auth_) : SseAccess{}; },
            StreamingSseClient::defaultSchedule, StreamingSseClient::defaultOpen(eventStreamIdle, eventStreamLimit),
            StreamingSseClient::routeEvent(*services->sharedSync_)});
    services->auth_ = std::make_unique<HostedAuthService>(
        HostedAuthService::Collaborators{*services->signInClient_, environment.keychain, *services->sharedSync_,
                                         *services->eventStream_, environment.scheduler});
    return services;
}

} // namespace quillmark
