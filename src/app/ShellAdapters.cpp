#include "app/ShellAdapters.h"

#include "capture/KeystrokeMonitor.h"
#include "expansion/ExpansionCoordinator.h"
#include "expansion/FillInProvider.h"
#include "library/Snippet.h"
#include "services/AnalyticsRecorder.h"
#include "services/RequiredUpdateService.h"
#include "support/Log.h"
#include "ui/library/ConcurrentLibraryStore.h"
#include "ui/onboarding/OnboardingView.h"
#include "ui/panels/InlineSearchPanel.h"
#include "ui/settings/DataSettingsTab.h"
#include "ui/settings/FilePicker.h"
#include "ui/settings/GeneralSettingsTab.h"
#include "ui/settings/ScriptingSettingsTab.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/SettingsWindowController.h"
#include "ui/shell/PermissionService.h"
#include "ui/shell/StatsWindowController.h"
#include "ui/shell/UpdateSettingsTab.h"
#include "ui/statistics/StatsView.h"

#include <QCoro/QCoroFuture>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmark {

// --- CoordinatorExpansionControl ---------------------------------------------------------------------------

CoordinatorExpansionControl::CoordinatorExpansionControl(std::shared_ptr<ExpansionCoordinator> coordinator,
                                                         std::shared_ptr<KeystrokeMonitor> monitor)
    : coordinator_(std::move(coordinator)), monitor_(std::move(monitor)) {}

QCoro::Task<> CoordinatorExpansionControl::start() {
    {
        auto awaited = coordinator_->start();
        // The coordinator starts the listener once the snippets are loaded. Opening the listener's connection
        // to the display takes a good part of that wait, so it is opened now, while the snippets load; the
        // coordinator's own start then finds it running. A start the coordinator refused, or one with nothing to
        // load, has already ended, and nothing is opened for it. A listener that cannot open is reported by the
        // coordinator's start, which tries again.
        if (!awaited.isFinished() && monitor_)
            static_cast<void>(monitor_->start());
        co_await awaited;
    }
}

void CoordinatorExpansionControl::stop() {
    coordinator_->stop();
}

QCoro::Task<> CoordinatorExpansionControl::reloadSnippets() {
    {
        auto awaited = coordinator_->reloadSnippets();
        co_await awaited;
    }
}

void CoordinatorExpansionControl::setUpdatePolicyAllowsExpansion(bool allowed) {
    coordinator_->setUpdatePolicyAllowsExpansion(allowed);
}

bool CoordinatorExpansionControl::isTapActive() const {
    return monitor_ && monitor_->isTapActive();
}

std::optional<QUuid> CoordinatorExpansionControl::lastExpandedSnippetId() const {
    return coordinator_->lastExpandedSnippetId();
}

void CoordinatorExpansionControl::setFillInProvider(std::shared_ptr<FillInProvider> provider) {
    coordinator_->setFillInProvider(std::move(provider));
}

QCoro::Task<> CoordinatorExpansionControl::expandFromInlineSearch(const Snippet& snippet) {
    if (!inlineSearchExpansion) {
        qCWarning(lcApp) << "A snippet chosen in the search cannot be inserted in this build";
        co_return;
    }
    {
        auto awaited = inlineSearchExpansion(snippet);
        co_await awaited;
    }
}

// --- ServiceRequiredUpdates --------------------------------------------------------------------------------

ServiceRequiredUpdates::ServiceRequiredUpdates(RequiredUpdateService& service, QObject* parent)
    : QObject(parent), service_(service) {}

RequiredUpdateStatus ServiceRequiredUpdates::status() const {
    return service_.status();
}

void ServiceRequiredUpdates::observeStatus(StatusObserver observer) {
    auto shared = std::make_shared<StatusObserver>(std::move(observer));
    connect(&service_, &RequiredUpdateService::statusChanged, this,
            [shared](const RequiredUpdateStatus& status) { (*shared)(status); });
    (*shared)(service_.status());
}

void ServiceRequiredUpdates::start() {
    service_.start();
}
void ServiceRequiredUpdates::stop() {
    service_.stop();
}
void ServiceRequiredUpdates::didBecomeActive() {
    service_.didBecomeActive();
}

// --- PanelInlineSearch -------------------------------------------------------------------------------------

void PanelInlineSearch::show() {
    InlineSearchPanel* panel = panel_ ? panel_() : nullptr;
    if (!panel)
        return;
    panel->onSelect = onSelect_;
    panel->show();
}

void PanelInlineSearch::setOnSelect(SelectionHandler handler) {
    onSelect_ = std::move(handler);
}

// --- MessageBoxNotices -------------------------------------------------------------------------------------

namespace {
void showBox(QMessageBox::Icon icon, const QString& message, const QString& informativeText) {
    auto* box = new QMessageBox(icon, message, message, QMessageBox::Ok);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(informativeText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
    box->raise();
    box->activateWindow();
}
} // namespace

void MessageBoxNotices::showUnexpectedQuit(const QString& message, const QString& informativeText) {
    showBox(QMessageBox::Warning, message, informativeText);
}

void MessageBoxNotices::showReadOnlyRecovery(const QString& message, const QString& informativeText) {
    showBox(QMessageBox::Critical, message, informativeText);
}

// --- PlaceholderWindowHost ---------------------------------------------------------------------------------

PlaceholderWindowHost::PlaceholderWindowHost(PermissionService& permissions, SettingsWindowServices services)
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

PlaceholderWindowHost::~PlaceholderWindowHost() = default;

void PlaceholderWindowHost::beforeWindow() {
    if (services_.beforeWindow)
        services_.beforeWindow();
}

QWidget* PlaceholderWindowHost::makeLibraryView() {
    beforeWindow();
    if (services_.makeLibraryView)
        return services_.makeLibraryView();
    return makeReadinessPage(permissions_);
}

std::function<QWidget*()> dataPageFactory(std::shared_ptr<DatabaseQueue> queue, std::shared_ptr<Clock> clock,
                                          std::shared_ptr<SharedSnippetCache> sharedCache,
                                          NotificationCenter& notifications, AnalyticsRecorder& analytics) {
    return [queue, clock, sharedCache, &notifications, &analytics]() -> QWidget* {
        auto picker = std::make_shared<DialogFilePicker>();
        auto* tab =
            new DataSettingsTab({std::make_shared<ConcurrentLibraryStore>(queue, clock, sharedCache),
                                 std::make_shared<StoreExportSource>(queue, clock), notifications, clock, *picker,
                                 [&analytics](const QString& name, const AnalyticsProperties& properties) {
                                     analytics.record(name, properties);
                                 },
                                 [&analytics](qint64 count) { analytics.recordActiveSnippetMilestones(count); }});
        // The dialogs live exactly as long as the page that opens them.
        QObject::connect(tab, &QObject::destroyed, [picker] {});
        return tab;
    };
}

QWidget* makeReadinessPage(PermissionService& permissionService) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* title = new QLabel;
    auto* detail = new QLabel;
    auto* note = new QLabel;
    for (QLabel* label : {title, detail, note}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    title->setObjectName(QStringLiteral("readinessTitle"));
    layout->addStretch();
    PermissionService* permissions = &permissionService;
    auto refresh = [permissions, title, detail, note] {
        const ExpansionReadiness readiness = permissions->readiness();
        title->setText(readinessTitle(readiness));
        detail->setText(readinessDetail(readiness, permissions->accessibilityBusSwitchedOn()));
        // Only while expansion runs is it true that snippets expand as the user types.
        note->setText(readiness == ExpansionReadiness::ready
                          ? QObject::tr("Your snippets expand as you type. The library window comes in a later "
                                        "version.")
                          : QObject::tr("The library window comes in a later version."));
    };
    refresh();
    const int token = permissions->addObserver(refresh);
    QObject::connect(page, &QObject::destroyed, [permissions, token] { permissions->removeObserver(token); });
    return page;
}

QWidget* PlaceholderWindowHost::makeOnboardingView(std::function<void()> onComplete) {
    beforeWindow();
    Q_ASSERT(services_.auth);
    ShellEnvironment environment;
    environment.defaults = &services_.defaults;
    environment.showSettingsWindow = [this] { showSettingsWindow(); };
    return new OnboardingView(
        {*services_.auth, services_.policy, services_.updates, permissions_, services_.isProcessTrusted, environment},
        std::move(onComplete));
}

void PlaceholderWindowHost::showSettingsWindow() {
    beforeWindow();
    settings_->showWindow();
}

void PlaceholderWindowHost::showStatisticsWindow() {
    beforeWindow();
    StatsWindowController& statistics = StatsWindowController::shared();
    if (!statisticsBuilt_ && services_.store) {
        statisticsBuilt_ = true;
        statistics.setContentWidget(new StatsView(services_.store));
    }
    statistics.showWindow();
}

} // namespace quillmark
