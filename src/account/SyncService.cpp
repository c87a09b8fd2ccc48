#include "account/SyncService.h"

#include "library/SnippetStore.h"

namespace quillmark {

namespace {
SyncService* sharedService = nullptr;
} // namespace

SyncService::SyncService(std::shared_ptr<SnippetStore> store, QObject* parent)
    : QObject(parent), store_(std::move(store)) {}

SyncService::~SyncService() = default;

SyncService& SyncService::shared(const std::function<std::shared_ptr<SnippetStore>()>& makeStore) {
    // Lives until the process ends, like the other shared services.
    if (!sharedService)
        sharedService = new SyncService(makeStore ? makeStore() : nullptr);
    return *sharedService;
}

bool SyncService::hasShared() {
    return sharedService != nullptr;
}

void SyncService::invalidateSyncTimer() {
    if (!syncTimer_)
        return;
    syncTimer_->stop();
    syncTimer_.reset();
}

} // namespace quillmark
