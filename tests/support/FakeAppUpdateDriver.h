#pragma once

#include "services/AppUpdateDriving.h"

namespace quillmark::test {

// A scriptable update mechanism that records what it was asked to do.
class FakeAppUpdateDriver final : public AppUpdateDriving {
public:
    bool canCheck = true;
    bool automatic = false;
    std::optional<QDateTime> lastCheck;
    int failStarts = 0; // how many of the next starts fail
    int starts = 0;
    int userChecks = 0;
    int backgroundChecks = 0;

    bool canCheckForUpdates() const override { return canCheck; }
    bool automaticallyChecksForUpdates() const override { return automatic; }
    void setAutomaticallyChecksForUpdates(bool enabled) override { automatic = enabled; }
    std::optional<QDateTime> lastUpdateCheckDate() const override { return lastCheck; }
    void start() override {
        ++starts;
        if (failStarts > 0) {
            --failStarts;
            throw AppUpdateStartError("refused");
        }
    }
    void checkForUpdates() override { ++userChecks; }
    void checkForUpdatesInBackground() override { ++backgroundChecks; }
};

} // namespace quillmark::test
