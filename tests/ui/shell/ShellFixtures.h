#pragma once

// Services in chosen states for the shell's widget tests: a policy service whose requests the test answers,
// and an update service over the fake driver.

#include "services/AppUpdateService.h"
#include "services/EnvelopeFixtures.h"
#include "services/RequiredUpdateService.h"
#include "support/Clock.h"
#include "support/FakeAppUpdateDriver.h"
#include "support/FakeUserDefaults.h"

#include <QList>

#include <memory>

namespace quillmark::test {

class ShellServices {
public:
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    FakeUserDefaults defaults;
    QList<FetchCompletion> pending;
    std::shared_ptr<FakeAppUpdateDriver> driver = std::make_shared<FakeAppUpdateDriver>();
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
