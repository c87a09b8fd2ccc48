#include "app/ApplicationWindows.h"

#include "ui/onboarding/OnboardingView.h"
#include "ui/settings/GeneralSettingsTab.h"
#include "ui/settings/ScriptingSettingsTab.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/SettingsWindowController.h"
#include "ui/shell/PermissionService.h"
#include "ui/shell/StatsWindowController.h"
#include "ui/shell/UpdateSettingsTab.h"
#include "ui/statistics/StatsView.h"

namespace quillmark {

ApplicationWindows::ApplicationWindows(PermissionService& permissions, Services services)
    : permissions_(permissions), services_(std::move(services)) {
    settings_ = std::make_unique<SettingsWindowController>([this] {
        ShellEnvironment environment;
        environment.defaults = &services_.defaults;
        environment.showSettingsWindow = [this] { showSettingsWindow(); };
        ExpansionStatusActions actions{&services_.defaults, &services_.notifications,
                                       services_.openAccessibilitySettings};
        SettingsView::Pages pages;
        pages.general = [this, environment, actions] {
            return new GeneralSettingsTab({services_.defaults, permissions_, services_.policy, services_.updates,
                                           services_.loginItem, environment, actions});
        };
        pages.updates = [this, environment] {
            return new UpdateSettingsTab(services_.updates, services_.policy, environment);
        };
        pages.data = services_.makeDataPage;
        pages.account = services_.makeAccountPage;
        pages.scripting = [this] { return new ScriptingSettingsTab(services_.defaults); };
        return new SettingsView(services_.defaults, pages);
    });
}

ApplicationWindows::~ApplicationWindows() = default;

void ApplicationWindows::beforeWindow() {
    if (services_.beforeWindow)
        services_.beforeWindow();
}

QWidget* ApplicationWindows::makeLibraryView() {
    beforeWindow();
    return services_.makeLibraryView([this] { showSettingsWindow(); });
}

QWidget* ApplicationWindows::makeOnboardingView(std::function<void()> onComplete) {
    beforeWindow();
    ShellEnvironment environment;
    environment.defaults = &services_.defaults;
    environment.showSettingsWindow = [this] { showSettingsWindow(); };
    return new OnboardingView(
        {services_.auth, services_.policy, services_.updates, permissions_, services_.isProcessTrusted, environment},
        std::move(onComplete));
}

void ApplicationWindows::showSettingsWindow() {
    beforeWindow();
    settings_->showWindow();
}

void ApplicationWindows::showStatisticsWindow() {
    beforeWindow();
    StatsWindowController& statistics = StatsWindowController::shared();
    if (!statisticsBuilt_ && services_.store) {
        statisticsBuilt_ = true;
        statistics.setContentWidget(new StatsView(services_.store));
    }
    statistics.showWindow();
}

} // namespace quillmark
