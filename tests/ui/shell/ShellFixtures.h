#pragma once

// Services in chosen states for the shell's widget tests: a policy service whose requests the test answers,
// and an update service over a scriptable driver.

#include "services/AppUpdateService.h"
#include "services/EnvelopeFixtures.h"
#include "services/RequiredUpdateService.h"
#include "support/Clock.h"
#include "support/FakeUserDefaults.h"

#include <QList>

#include <memory>

namespace quillmark::test {

class ScriptedDriver final : public AppUpdateDriving {
public:
    bool canCheck = true;
    bool automatic = false;
    bool failStart = false;
    std::optional<QDateTime> lastCheck;
    int userChecks = 0;

    bool canCheckForUpdates() const override { return canCheck; }
    bool automaticallyChecksForUpdates() const override { return automatic; }
    void setAutomaticallyChecksForUpdates(bool enabled) override { automatic = enabled; }
    std::optional<QDateTime> lastUpdateCheckDate() const override { return lastCheck; }
    void start() override {
        if (failStart)
            throw AppUpdateStartError("refused");
    }
    void checkForUpdates() override { ++userChecks; }
    void checkForUpdatesInBackground() override {}
};

class ShellServices {
public:
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    FakeUserDefaults defaults;
    QList<FetchCompletion> pending;
    std::shared_ptr<ScriptedDriver> driver = std::make_shared<ScriptedDriver>();
    std::unique_ptr<RequiredUpdateService> policy;
    std::unique_ptr<AppUpdateService> updates;

    explicit ShellServices(const QString& installed = "239", SystemVersion system = {14, 0, 0}) {
        policy = std::make_unique<RequiredUpdateService>(
            installed, system, nullptr, clock, [this](FetchCompletion c) { pending.append(std::move(c)); }, kOrigin);
        updates = std::make_unique<AppUpdateService>(driver);
    }

    EnvelopeSpec spec() const {
        EnvelopeSpec s;
        s.now = clock->now();
        return s;
    }

    // One check answered with `spec`'s document.
    void accept(const EnvelopeSpec& spec) {
        policy->checkPolicy();
        pending.takeFirst()(FetchResult{spec.json(), FetchError::none});
    }
    void failCheck() {
        policy->checkPolicy();
        pending.takeFirst()(FetchResult{{}, FetchError::transport});
    }
    void makeRequired() { accept(spec()); }
    void makeAllowed() {
        auto s = spec();
        s.blockedThroughBuild = 1;
        accept(s);
    }
};

} // namespace quillmark::test
