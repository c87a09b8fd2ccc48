#include "FakeShell.h"

#include "app/MainWindow.h"

#include <gtest/gtest.h>

namespace quillmark {
namespace {

// A delegate whose monitoring runs, with the launch's other steps left out.
struct ReadinessFixture {
    FakeShell shell;
    std::unique_ptr<AppDelegate> delegate = shell.makeDelegate();
    int published = 0;

    ReadinessFixture() {
        shell.permissions.addObserver([this] { ++published; });
        shell.defaults.registerDefaults({{QStringLiteral("expansionEnabled"), true}});
    }
    void startMonitoring() {
        delegate->startPermissionMonitoring();
        shell.scheduler.runTurns();
    }
    ExpansionReadiness readiness() const { return shell.permissions.readiness(); }
};

struct ReadinessCase {
    const char* name;
    bool trusted;
    bool enabled;
    bool secure;
    bool tapStarts;
    ExpansionReadiness expected;
};

void PrintTo(const ReadinessCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadinessTableTest : public ::testing::TestWithParam<ReadinessCase> {};

TEST_P(ReadinessTableTest, TheFirstFailingConditionNamesTheReadiness) {
    ReadinessFixture f;
    const ReadinessCase& c = GetParam();
    f.shell.permission.trusted = c.trusted;
    f.shell.defaults.set(QStringLiteral("expansionEnabled"), c.enabled);
    f.shell.secureInput.enabled = c.secure;
    f.shell.coordinator.tapStarts = c.tapStarts;
    f.startMonitoring();
    EXPECT_EQ(f.readiness(), c.expected);
    EXPECT_EQ(f.shell.permissions.accessibilityGranted(), c.trusted);
    // Only a passing gate with no secure input starts the coordinator; a failing gate stops it.
    const bool gatePasses = c.trusted && c.enabled;
    EXPECT_EQ(f.shell.coordinator.starts, gatePasses && !c.secure ? 1 : 0);
    EXPECT_EQ(f.shell.coordinator.stops, gatePasses ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Conditions, ReadinessTableTest,
    ::testing::Values(ReadinessCase{"untrusted", false, false, true, true, ExpansionReadiness::accessibilityRequired},
                      ReadinessCase{"paused", true, false, true, true, ExpansionReadiness::paused},
                      ReadinessCase{"secure", true, true, true, true, ExpansionReadiness::secureInput},
                      ReadinessCase{"ready", true, true, false, true, ExpansionReadiness::ready},
                      ReadinessCase{"listenerDown", true, true, false, false, ExpansionReadiness::monitorUnavailable}));

TEST(AppDelegateReadinessTest, SecureInputLeavesARunningListenerAlone) {
    ReadinessFixture f;
    f.shell.coordinator.tapActive = true;
    f.shell.secureInput.enabled = true;
    f.startMonitoring();
    EXPECT_EQ(f.shell.coordinator.stops, 0);
    EXPECT_EQ(f.readiness(), ExpansionReadiness::secureInput);
    f.shell.secureInput.enabled = false;
    f.shell.scheduler.advance(2.0);
    EXPECT_EQ(f.readiness(), ExpansionReadiness::ready);
}

struct StatusCase {
    const char* name;
    RequiredUpdateStatus status;
    bool suspends;
    // While the policy is still being checked, nothing is known about the listener yet: nothing is published.
    ExpansionReadiness readiness;
};

void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << c.name;
}

class UpdateStatusTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(UpdateStatusTest, RequiredAndCheckingStopExpansionAndTheOthersAllowIt) {
    ReadinessFixture f;
    f.shell.requiredUpdates.current = GetParam().status;
    f.delegate->handleRequiredUpdateStatus(GetParam().status);
    f.startMonitoring();
    if (GetParam().suspends) {
        EXPECT_EQ(f.shell.log.calls.first(), QStringLiteral("coordinator.setUpdatePolicyAllowsExpansion(false)"));
        EXPECT_EQ(f.shell.coordinator.starts, 0);
        EXPECT_GE(f.shell.coordinator.stops, 1);
    } else {
        EXPECT_EQ(f.shell.log.calls.first(), QStringLiteral("coordinator.setUpdatePolicyAllowsExpansion(true)"));
        EXPECT_EQ(f.shell.coordinator.starts, 1);
    }
    EXPECT_EQ(f.readiness(), GetParam().readiness);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, UpdateStatusTest,
    ::testing::Values(
        StatusCase{"checking", RequiredUpdateStatus::checking(), true, ExpansionReadiness::checking},
        StatusCase{"required", RequiredUpdateStatus::required({}), true, ExpansionReadiness::monitorUnavailable},
        StatusCase{"allowed", RequiredUpdateStatus::allowed(), false, ExpansionReadiness::ready},
        StatusCase{"unavailable", RequiredUpdateStatus::unavailable(), false, ExpansionReadiness::ready},
        StatusCase{"incompatible", RequiredUpdateStatus::incompatible(), false, ExpansionReadiness::ready}));

TEST(AppDelegateReadinessTest, RequiredBringsTheMainWindowForwardOncePerEntry) {
    ReadinessFixture f;
    f.shell.requiredUpdates.observer = [&](const RequiredUpdateStatus& s) {
        f.delegate->handleRequiredUpdateStatus(s);
    };
    f.shell.requiredUpdates.publish(RequiredUpdateStatus::required({}));
    ASSERT_NE(f.delegate->mainWindow(), nullptr);
    EXPECT_TRUE(f.delegate->mainWindow()->isVisible());
    f.delegate->mainWindow()->hide();
    f.shell.requiredUpdates.publish(RequiredUpdateStatus::required({}));
    EXPECT_FALSE(f.delegate->mainWindow()->isVisible()) << "still the same entry into required";
    f.shell.requiredUpdates.publish(RequiredUpdateStatus::allowed());
    f.shell.requiredUpdates.publish(RequiredUpdateStatus::required({}));
    EXPECT_TRUE(f.delegate->mainWindow()->isVisible()) << "a new entry into required";
}

TEST(AppDelegateReadinessTest, RechecksInOneTurnRunOneCheck) {
    ReadinessFixture f;
    f.startMonitoring();
    const int startsBefore = f.shell.coordinator.starts;
    f.shell.coordinator.tapActive = false;
    f.shell.notifications.post(notifications::expansionPermissionRecheck);
    f.shell.notifications.post(notifications::expansionPermissionRecheck);
    f.delegate->schedulePermissionCheck();
    f.shell.scheduler.runTurns();
    EXPECT_EQ(f.shell.coordinator.starts, startsBefore + 1);
}

TEST(AppDelegateReadinessTest, RequestsDuringARunningCheckAreDroppedNotQueued) {
    ReadinessFixture f;
    f.shell.coordinator.startGate.isOpen = false;
    f.startMonitoring();
    EXPECT_TRUE(f.delegate->isPermissionCheckPending());
    f.shell.scheduler.advance(6.0); // three ticks while the start waits
    EXPECT_EQ(f.shell.coordinator.starts, 1);
    f.shell.coordinator.startGate.open();
    EXPECT_FALSE(f.delegate->isPermissionCheckPending());
    EXPECT_EQ(f.readiness(), ExpansionReadiness::ready);
}

TEST(AppDelegateReadinessTest, TheSameReadinessIsPublishedOnce) {
    ReadinessFixture f;
    f.startMonitoring();
    EXPECT_EQ(f.published, 1);
    f.shell.scheduler.advance(10.0);
    EXPECT_EQ(f.published, 1);
    EXPECT_EQ(f.readiness(), ExpansionReadiness::ready);
}

TEST(AppDelegateReadinessTest, RevokingThePermissionStopsExpansionWithinOneTick) {
    ReadinessFixture f;
    f.startMonitoring();
    f.shell.permission.trusted = false;
    f.shell.scheduler.advance(2.0);
    EXPECT_EQ(f.readiness(), ExpansionReadiness::accessibilityRequired);
    EXPECT_FALSE(f.shell.coordinator.tapActive);
    f.shell.permission.trusted = true;
    f.shell.scheduler.advance(2.0);
    EXPECT_EQ(f.readiness(), ExpansionReadiness::ready);
}

TEST(AppDelegateReadinessTest, ADefaultsChangeAsksForACheckWithoutWaitingForTheTimer) {
    ReadinessFixture f;
    f.startMonitoring();
    f.shell.defaults.set(QStringLiteral("expansionEnabled"), false);
    // The change reaches the main thread as a queued call, not through the timer.
    QCoreApplication::processEvents();
    f.shell.scheduler.runTurns();
    EXPECT_EQ(f.readiness(), ExpansionReadiness::paused);
    EXPECT_FALSE(f.shell.coordinator.tapActive);
    EXPECT_EQ(f.shell.scheduler.now(), 0.0);
}

TEST(AppDelegateReadinessTest, TheFirstRequestPromptsAndLaterOnesOpenTheSettings) {
    FakePermission permission;
    PermissionService service(permission);
    service.requestAccessibility();
    EXPECT_EQ(permission.prompts, 1);
    EXPECT_TRUE(service.didPromptAccessibility());
    service.requestAccessibility();
    service.requestAccessibility();
    EXPECT_EQ(permission.prompts, 1);
    EXPECT_EQ(permission.settingsOpened, 2);
}

TEST(AppDelegateReadinessTest, ACheckCancelledByQuitPublishesNothing) {
    ReadinessFixture f;
    f.shell.coordinator.startGate.isOpen = false;
    f.startMonitoring();
    f.delegate->applicationWillTerminate();
    f.shell.coordinator.startGate.open();
    EXPECT_EQ(f.readiness(), ExpansionReadiness::checking);
    EXPECT_EQ(f.published, 0);
}

} // namespace
} // namespace quillmark
