#pragma once

#include "FakeAccount.h"
#include "ManualScheduler.h"
#include "support/FakeGlobalKeyMonitor.h"
#include "support/FakePermission.h"
#include "support/FakeSecureInput.h"
#include "support/FakeUserDefaults.h"

#include "app/AppDelegate.h"
#include "app/ExpansionControl.h"
#include "app/RequiredUpdates.h"
#include "app/WindowHost.h"
#include "expansion/FillInProvider.h"
#include "library/Snippet.h"
#include "library/SnippetStore.h"
#include "support/NotificationCenter.h"
#include "ui/shell/PermissionService.h"

#include <QLabel>

namespace quillmark {

class FakeExpansionControl final : public ExpansionControl {
public:
    explicit FakeExpansionControl(CallLog& log) : log_(log) {}

    QCoro::Task<> start() override {
        log_.add(QStringLiteral("coordinator.start"));
        ++starts;
        co_await startGate.wait();
        // The listener starts when nothing stops it (as the real coordinator decides for itself).
        tapActive = tapStarts;
    }
    void stop() override {
        log_.add(QStringLiteral("coordinator.stop"));
        ++stops;
        tapActive = false;
    }
    QCoro::Task<> reloadSnippets() override {
        log_.add(QStringLiteral("coordinator.reloadSnippets"));
        co_return;
    }
    void setUpdatePolicyAllowsExpansion(bool allowed) override {
        log_.add(allowed ? QStringLiteral("coordinator.setUpdatePolicyAllowsExpansion(true)")
                         : QStringLiteral("coordinator.setUpdatePolicyAllowsExpansion(false)"));
    }
    bool isTapActive() const override { return tapActive; }
    std::optional<QUuid> lastExpandedSnippetId() const override { return lastExpanded; }
    void setFillInProvider(std::shared_ptr<FillInProvider> provider) override {
        log_.add(QStringLiteral("coordinator.setFillInProvider"));
        fillInProvider = std::move(provider);
    }
    QCoro::Task<> expandFromInlineSearch(const Snippet& snippet) override {
        log_.add(QStringLiteral("coordinator.expandFromInlineSearch ") + snippet.abbreviation);
        co_return;
    }

    bool tapActive = false;
    bool tapStarts = true;
    int starts = 0;
    int stops = 0;
    Gate startGate;
    std::optional<QUuid> lastExpanded;
    std::shared_ptr<FillInProvider> fillInProvider;

private:
    CallLog& log_;
};

class FakeRequiredUpdates final : public RequiredUpdates {
public:
    explicit FakeRequiredUpdates(CallLog& log) : log_(log) {}

    RequiredUpdateStatus status() const override { return current; }
    void observeStatus(StatusObserver o) override {
        log_.add(QStringLiteral("requiredUpdates.observeStatus"));
        observer = std::move(o);
        observer(current);
    }
    void start() override { log_.add(QStringLiteral("requiredUpdates.start")); }
    void stop() override { log_.add(QStringLiteral("requiredUpdates.stop")); }
    void didBecomeActive() override { log_.add(QStringLiteral("requiredUpdates.didBecomeActive")); }

    void publish(RequiredUpdateStatus status) {
        current = std::move(status);
        if (observer)
            observer(current);
    }

    RequiredUpdateStatus current = RequiredUpdateStatus::allowed();
    StatusObserver observer;

private:
    CallLog& log_;
};

class FakeWindowHost final : public WindowHost {
public:
    explicit FakeWindowHost(CallLog& log) : log_(log) {}
    QWidget* makeLibraryView() override {
        log_.add(QStringLiteral("windows.makeLibraryView"));
        return new QLabel(QStringLiteral("library"));
    }
    QWidget* makeOnboardingView(std::function<void()> onComplete) override {
        log_.add(QStringLiteral("windows.makeOnboardingView"));
        completeOnboarding = std::move(onComplete);
        return new QLabel(QStringLiteral("onboarding"));
    }
    void showSettingsWindow() override { log_.add(QStringLiteral("windows.showSettingsWindow")); }
    void showStatisticsWindow() override { log_.add(QStringLiteral("windows.showStatisticsWindow")); }

    std::function<void()> completeOnboarding;

private:
    CallLog& log_;
};

class FakeInlineSearch final : public InlineSearch {
public:
    explicit FakeInlineSearch(CallLog& log) : log_(log) {}
    void show() override { log_.add(QStringLiteral("inlineSearch.show")); }
    void setOnSelect(SelectionHandler handler) override {
        log_.add(QStringLiteral("inlineSearch.setOnSelect"));
        onSelect = std::move(handler);
    }
    SelectionHandler onSelect;

private:
    CallLog& log_;
};

class FakeNotices final : public Notices {
public:
    explicit FakeNotices(CallLog& log) : log_(log) {}
    void showUnexpectedQuit(const QString& message, const QString& informativeText) override {
        log_.add(QStringLiteral("notices.unexpectedQuit"));
        shown.append(message + QLatin1Char('|') + informativeText);
    }
    void showReadOnlyRecovery(const QString& message, const QString& informativeText) override {
        log_.add(QStringLiteral("notices.readOnlyRecovery"));
        shown.append(message + QLatin1Char('|') + informativeText);
    }
    QStringList shown;

private:
    CallLog& log_;
};

class NoFillIn final : public FillInProvider {
public:
    std::optional<QHash<QString, QString>> requestFillInValues(const Snippet&, const QList<FillInField>&) override {
        return std::nullopt;
    }
};

// Everything the delegate needs, faked, with one call log across all of it.
struct FakeShell {
    CallLog log;
    FakeUserDefaults defaults;
    NotificationCenter notifications;
    ManualScheduler scheduler;
    FakeExpansionControl coordinator{log};
    FakeRequiredUpdates requiredUpdates{log};
    FakeAuthService auth{log};
    FakeSharedSync sync{log};
    FakeSseClient sse{log};
    FakePermission permission;
    PermissionService permissions{permission};
    FakeSecureInput secureInput;
    FakeGlobalKeyMonitor hotKeys;
    FakeWindowHost windows{log};
    FakeInlineSearch inlineSearch{log};
    FakeNotices notices{log};
    DatabaseManager::RecoveryState recovery;
    qint64 liveSnippets = 0;
    // When set, counting and saving go to this store.
    SnippetStore* store = nullptr;
    bool countFails = false;
    bool createFails = false;
    QList<Snippet> created;
    std::optional<QString> clipboard;
    bool loginItemEnabled = false;
    bool applicationActive = true;
    bool crashReporterStarts = false;
    bool ownFocus = false;
    std::function<void(MainWindow*)> onMainWindow;
    // When set, the delegate drives these instead of the fakes.
    ExpansionControl* realCoordinator = nullptr;
    AuthService* realAuth = nullptr;
    SharedSyncService* realSync = nullptr;
    WindowHost* realWindows = nullptr;

    FakeShell() {
        scheduler.log = &log.calls;
        hotKeys.onStart = [this] { log.add(QStringLiteral("hotKeys.start")); };
    }

    std::unique_ptr<AppDelegate> makeDelegate() {
        AppDelegate::Collaborators c{defaults,
                                     notifications,
                                     scheduler,
                                     realCoordinator ? *realCoordinator : coordinator,
                                     requiredUpdates,
                                     realAuth ? *realAuth : auth,
                                     realSync ? *realSync : sync,
                                     sse,
                                     permissions,
                                     permission,
                                     secureInput,
                                     hotKeys,
                                     realWindows ? *realWindows : windows,
                                     inlineSearch,
                                     notices,
                                     std::make_shared<NoFillIn>(),
                                     recovery};
        c.startAppUpdates = [this] { log.add(QStringLiteral("appUpdates.start")); };
        c.suppressFocusRings = [this] { log.add(QStringLiteral("suppressFocusRings")); };
        c.startCrashReporting = [this] {
            log.add(QStringLiteral("crashReporting.start"));
            return crashReporterStarts;
        };
        c.recordUsageEvent = [this](const QString& name) { log.add(QStringLiteral("analytics.record ") + name); };
        c.countSnippets = [this]() -> qint64 {
            log.add(QStringLiteral("store.countSnippets"));
            if (countFails)
                throw std::runtime_error("disk I/O error");
            return store ? store->countSnippets() : liveSnippets;
        };
        c.createSnippet = [this](const Snippet& snippet) {
            log.add(QStringLiteral("store.createSnippet ") + snippet.abbreviation);
            if (createFails && created.isEmpty() && snippet.abbreviation == QStringLiteral(";hello"))
                throw std::runtime_error("constraint failed");
            created.append(snippet);
            if (store)
                store->createSnippet(snippet);
        };
        c.clipboardText = [this] { return clipboard; };
        c.isLoginItemEnabled = [this] { return loginItemEnabled; };
        c.isApplicationActive = [this] { return applicationActive; };
        c.ownWindowHasFocus = [this] { return ownFocus; };
        c.checkForUpdates = [this] { log.add(QStringLiteral("appUpdates.checkForUpdates")); };
        c.quit = [this] { log.add(QStringLiteral("quit")); };
        c.stopIdleSyncTimer = [this] { log.add(QStringLiteral("idleSync.stopTimer")); };
        c.mainWindowCreated = [this](MainWindow* window) {
            if (onMainWindow)
                onMainWindow(window);
        };
        return std::make_unique<AppDelegate>(std::move(c));
    }
};

} // namespace quillmark
