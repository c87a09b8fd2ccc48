#include "app/ApplicationWindows.h"

#include "account/AuthService.h"
#include "ui/account/LoginSheetView.h"
#include "ui/account/LoginView.h"
#include "ui/onboarding/OnboardingView.h"
#include "ui/settings/GeneralSettingsTab.h"
#include "ui/settings/ScriptingSettingsTab.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/SettingsWindowController.h"
#include "ui/shell/PermissionService.h"
#include "ui/shell/StatsWindowController.h"
#include "ui/shell/UpdateSettingsTab.h"
#include "ui/statistics/StatsView.h"

#include <QPushButton>
#include <QVBoxLayout>

#include <memory>
#include <optional>

namespace quillmark {

namespace {

// The settings window's sign-in sheet: the one sign-in form and a plain "Not Now"; it is done when the user
// declines or once the account is signed in.
QWidget* makeSignInSheet(AuthService& auth, std::function<void()> dismiss) {
    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("settingsSignInSheet"));
    sheet->setFixedWidth(LoginSheetView::sheetWidth);
    sheet->setMinimumHeight(LoginSheetView::minimumSheetHeight);
    auto* layout = new QVBoxLayout(sheet);
    layout->addStretch(1);
    layout->addWidget(new LoginView(auth, sheet), 0, Qt::AlignHCenter);
    layout->addStretch(1);
    auto* notNow = new QPushButton(QObject::tr("Not Now"), sheet);
    notNow->setFlat(true);
    notNow->setAutoDefault(false);
    layout->addWidget(notNow, 0, Qt::AlignHCenter);
    QObject::connect(notNow, &QPushButton::clicked, sheet, [dismiss] { dismiss(); });
    // The first report is the state at opening: only a change to signed in ends the sheet.
    auto last = std::make_shared<std::optional<bool>>();
    const int token = auth.observeLoggedIn([last, dismiss](bool loggedIn) {
        const bool signedInNow = last->has_value() && !**last && loggedIn;
        *last = loggedIn;
        if (signedInNow)
            dismiss();
    });
    QObject::connect(sheet, &QObject::destroyed, [&auth, token] { auth.removeLoginObserver(token); });
    return sheet;
}

} // namespace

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
        auto* view = new SettingsView(services_.defaults, pages);
        view->setSignInSheetFactory([&auth = services_.auth](std::function<void()> dismiss) {
            return makeSignInSheet(auth, std::move(dismiss));
        });
        return view;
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
    OnboardingView::Services onboarding{services_.auth, services_.policy,           services_.updates,
                                        permissions_,   services_.isProcessTrusted, environment};
    onboarding.accessibilityReachable = services_.accessibilityReachable;
    return new OnboardingView(std::move(onboarding), std::move(onComplete));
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
