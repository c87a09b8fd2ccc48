#pragma once

#include "app/ExpansionControl.h"
#include "app/RequiredUpdates.h"
#include "app/WindowHost.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace quillmark {

class AnalyticsRecorder;
class AppUpdateService;
class AuthService;
class Clock;
class DatabaseQueue;
class SharedSnippetCache;
class ExpansionCoordinator;
class InlineSearchPanel;
class KeystrokeMonitor;
class LoginItem;
class NotificationCenter;
class PermissionService;
class RequiredUpdateService;
class SettingsWindowController;
class SnippetStore;
class UserDefaults;

// The shell's views of the real services: each adapter only forwards.

class CoordinatorExpansionControl final : public ExpansionControl {
public:
    using InlineSearchExpansion = std::function<QCoro::Task<>(const Snippet&)>;

    CoordinatorExpansionControl(std::shared_ptr<ExpansionCoordinator> coordinator,
                                std::shared_ptr<KeystrokeMonitor> monitor);

    QCoro::Task<> start() override;
    void stop() override;
    QCoro::Task<> reloadSnippets() override;
    void setUpdatePolicyAllowsExpansion(bool allowed) override;
    bool isTapActive() const override;
    std::optional<QUuid> lastExpandedSnippetId() const override;
    void setFillInProvider(std::shared_ptr<FillInProvider> provider) override;
    QCoro::Task<> expandFromInlineSearch(const Snippet& snippet) override;

    // How a snippet chosen in the inline search is inserted (the expansion run); none: it is not.
    InlineSearchExpansion inlineSearchExpansion;

private:
    std::shared_ptr<ExpansionCoordinator> coordinator_;
    std::shared_ptr<KeystrokeMonitor> monitor_;
};

class ServiceRequiredUpdates final : public QObject, public RequiredUpdates {
    Q_OBJECT
public:
    explicit ServiceRequiredUpdates(RequiredUpdateService& service, QObject* parent = nullptr);

    RequiredUpdateStatus status() const override;
    void observeStatus(StatusObserver observer) override;
    void start() override;
    void stop() override;
    void didBecomeActive() override;

private:
    RequiredUpdateService& service_;
};

// The panel is asked for when it is first shown (it is made then); the choice's handler is handed to it there.
class PanelInlineSearch final : public InlineSearch {
public:
    explicit PanelInlineSearch(std::function<InlineSearchPanel*()> panel) : panel_(std::move(panel)) {}
    void show() override;
    void setOnSelect(SelectionHandler handler) override;

private:
    std::function<InlineSearchPanel*()> panel_;
    SelectionHandler onSelect_;
};

// Notices as message boxes that do not block the event loop.
class MessageBoxNotices final : public Notices {
public:
    void showUnexpectedQuit(const QString& message, const QString& informativeText) override;
    void showReadOnlyRecovery(const QString& message, const QString& informativeText) override;
};

// What the settings and statistics windows are built over. The Data and Account pages come from their own
// factories; unset, the tabs stay empty.
struct SettingsWindowServices {
    UserDefaults& defaults;
    NotificationCenter& notifications;
    RequiredUpdateService& policy;
    AppUpdateService& updates;
    LoginItem& loginItem;
    std::shared_ptr<SnippetStore> store;
    // The desktop's accessibility settings (or the accessibility bus switched on).
    std::function<void()> openAccessibilitySettings;
    std::function<QWidget*()> makeDataPage = {};
    std::function<QWidget*()> makeAccountPage = {};
    // What the first-run onboarding is built over: the account its sign-in page uses, and the trust answer
    // it reads without waiting.
    AuthService* auth = nullptr;
    std::function<bool()> isProcessTrusted = {};
    // The library window's content; unset: a page with the readiness of text expansion.
    std::function<QWidget*()> makeLibraryView = {};
    // Runs before any window's content is made (the program's icon is drawn only when a window needs it).
    std::function<void()> beforeWindow = {};
};

// The settings window's Data page: import and export over stores of its own on the one database queue, with the
// desktop's file dialogs and the given recorder for usage events.
std::function<QWidget*()> dataPageFactory(std::shared_ptr<DatabaseQueue> queue, std::shared_ptr<Clock> clock,
                                          std::shared_ptr<SharedSnippetCache> sharedCache,
                                          NotificationCenter& notifications, AnalyticsRecorder& analytics);

// The main window's page until the library window exists: the readiness of text expansion, kept current.
QWidget* makeReadinessPage(PermissionService& permissions);

// The windows of the program: the library view the services give, the first-run onboarding, and the real
// settings and statistics windows.
class PlaceholderWindowHost final : public WindowHost {
public:
    PlaceholderWindowHost(PermissionService& permissions, SettingsWindowServices services);
    ~PlaceholderWindowHost() override;

    QWidget* makeLibraryView() override;
    QWidget* makeOnboardingView(std::function<void()> onComplete) override;
    void showSettingsWindow() override;
    void showStatisticsWindow() override;

private:
    void beforeWindow();

    PermissionService& permissions_;
    SettingsWindowServices services_;
    std::unique_ptr<SettingsWindowController> settings_;
    bool statisticsBuilt_ = false;
};

} // namespace quillmark
