#include "account/SyncService.h"
#include "account/NetworkMonitor.h"
#include "library/SharedSnippetCache.h"
#include "library/SnippetStore.h"
#include "support/Clock.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

using namespace quillmark;

namespace {

TEST(NetworkMonitorTest, TheNetworkCountsAsReachableForTheWholeProcess) {
    EXPECT_TRUE(NetworkMonitor::shared().isConnected());
    EXPECT_EQ(&NetworkMonitor::shared(), &NetworkMonitor::shared());
}

// The quit step's use: the first call creates the service with a store of its own, which nothing calls; the
// service never has a timer, so stopping it is harmless.
TEST(SyncServiceTest, TheFirstUseCreatesTheIdleServiceWithAStoreAndNoTimer) {
    TestDatabase database;
    SharedSnippetCache cache(database.queue());
    int stores = 0;
    const auto makeStore = [&] {
        ++stores;
        return std::make_shared<SnippetStore>(database.queue(), Clock::system(), cache);
    };
    ASSERT_FALSE(SyncService::hasShared());
    SyncService& service = SyncService::shared(makeStore);
    service.invalidateSyncTimer();
    EXPECT_TRUE(SyncService::hasShared());
    EXPECT_EQ(&SyncService::shared(makeStore), &service);
    EXPECT_EQ(stores, 1);
    EXPECT_NE(service.store(), nullptr);
    EXPECT_EQ(service.syncTimer(), nullptr);
    EXPECT_FALSE(service.isSyncing());
    EXPECT_EQ(service.lastSyncDate(), std::nullopt);
}

} // namespace
