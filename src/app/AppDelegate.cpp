#include "app/AppDelegate.h"

#include "account/AuthService.h"
#include "account/SharedSyncService.h"
#include "account/SseClient.h"
#include "app/ExpansionControl.h"
#include "app/MainWindow.h"
#include "app/RequiredUpdates.h"
#include "app/WindowHost.h"
#include "library/FillInField.h"
#include "library/Snippet.h"
#include "platform/GlobalKeyMonitor.h"
#include "platform/InputEvent.h"
#include "platform/Permission.h"
#include "platform/SecureInput.h"
#include "support/ExpansionEnabledSetting.h"
#include "support/Log.h"
#include "support/NotificationCenter.h"
#include "support/UserDefaults.h"
#include "ui/shell/PermissionService.h"

#include <QCoreApplication>

namespace quillmark {

namespace {

const QString lastRunExitedCleanlyKey = QStringLiteral("lastRunExitedCleanly");
const QString hasCompletedOnboardingKey = QStringLiteral("hasCompletedOnboarding");

constexpr double noticeDelay = 1.0;
constexpr double windowDelay = 0.3;
constexpr double permissionInterval = 2.0;

// Virtual key codes of the hot keys, by their ANSI position.
constexpr quint16 slashKey = 44;
constexpr quint16 nKey = 45;
constexpr quint16 eKey = 14;

const char* readinessName(ExpansionReadiness readiness) {
    switch (readiness) {
    case ExpansionReadiness::checking:
        return "checking";
    case ExpansionReadiness::accessibilityRequired:
        return "accessibilityRequired";
    case ExpansionReadiness::paused:
        return "paused";
    case ExpansionReadiness::secureInput:
        return "secureInput";
    case ExpansionReadiness::monitorUnavailable:
        return "monitorUnavailable";
    case ExpansionReadiness::ready:
        return "ready";
    }
    return "unknown";
}

} // namespace

std::optional<HotKey> hotKeyFor(quint16 keyCode, quint64 flags) {
    if (!(flags & modifier::control))
        return std::nullopt;
    const bool shift = flags & modifier::shift;
    if (keyCode == slashKey)
        return HotKey::search;
    if (shift && keyCode == nKey)
        return HotKey::newSnippetFromClipboard;
    if (shift && keyCode == eKey)
        return HotKey::editLastExpanded;
    return std::nullopt;
}

QList<KeyChord> hotKeyCombinations() {
    return {KeyChord{slashKey, modifier::control}, KeyChord{nKey, modifier::control | modifier::shift},
            KeyChord{eKey, modifier::control | modifier::shift}};
}

AppDelegate::AppDelegate(Collaborators collaborators, QObject* parent)
    : QObject(parent), c_(std::move(collaborators)) {}

AppDelegate::~AppDelegate() {
    *alive_ = false;
    if (permissionCheck_)
        permissionCheck_->cancelled = true;
    if (loginObserver_)
        c_.auth.removeLoginObserver(*loginObserver_);
    if (defaultsObserver_)
        c_.defaults.removeChangeObserver(*defaultsObserver_);
    for (int token : notificationObservers_)
        c_.notifications.removeObserver(token);
    delete mainWindow_.data();
}

// ---------------------------------------------------------------------------------------------------------------
// Launch

void AppDelegate::applicationDidFinishLaunching() {
    auto alive = alive_;

    // 1. Clean-exit flag: a launch that finds it present and false follows a quit that never ran its steps.
    if (c_.defaults.contains(lastRunExitedCleanlyKey)) {
        const bool exitedCleanly = c_.defaults.boolean(lastRunExitedCleanlyKey);
        c_.defaults.set(lastRunExitedCleanlyKey, false);
        if (!exitedCleanly)
            c_.scheduler.after(noticeDelay, [this, alive] {
                if (*alive)
                    showUnexpectedQuitAlert();
            });
    } else {
        c_.defaults.set(lastRunExitedCleanlyKey, false);
    }

    // 2. Read-only database.
    if (c_.recoveryState.isReadOnly()) {
        const auto backupPath = c_.recoveryState.backupPath;
        c_.scheduler.after(noticeDelay, [this, alive, backupPath] {
            if (*alive)
                showReadOnlyRecoveryAlert(backupPath);
        });
    }

    // Expansion is on until the user turns it off.
    c_.defaults.registerDefaults({{expansionEnabledKey(), true}});

    if (c_.startAppUpdates)
        c_.startAppUpdates();

    // The observer runs at once, which asks for the first readiness check.
    c_.requiredUpdates.observeStatus([this, alive](const RequiredUpdateStatus& status) {
        if (*alive)
            handleRequiredUpdateStatus(status);
    });
    c_.requiredUpdates.start();

    if (c_.suppressFocusRings)
        c_.suppressFocusRings();

    crashReportingStarted_ = c_.startCrashReporting && c_.startCrashReporting();

    // The slower launch work waits for the next turn, so the menu and windows answer first.
    c_.scheduler.nextTurn([this, alive] {
        if (*alive)
            runLaunchTask();
    });

    c_.coordinator.setFillInProvider(c_.fillInProvider);

    c_.scheduler.nextTurn([this, alive] {
        if (*alive)
            connectInlineSearch();
    });

    c_.scheduler.nextTurn([this, alive] {
        if (*alive)
            seedDefaultSnippetsIfEmpty();
    });

    startPermissionMonitoring();

    // Hot keys are watched for the life of the process.
    if (!c_.hotKeys.start(hotKeyCombinations(), [this, alive](quint16 keyCode, quint64 flags) {
            if (*alive)
                handleKeyDown(keyCode, flags);
        }))
        qCWarning(lcApp) << "Hot keys are not available: the desktop's keys cannot be watched";

    // A sync that changed the shared snippets reloads the expansion index.
    notificationObservers_.push_back(
        c_.notifications.addObserver(notifications::snippetsDidSync, [this, alive](const QVariantMap&) {
            c_.scheduler.nextTurn([this, alive]() -> void {
                if (*alive)
                    [](ExpansionControl* coordinator) -> QCoro::Task<> {
                        {
                            auto awaited = coordinator->reloadSnippets();
                            co_await awaited;
                        }
                    }(&c_.coordinator);
            });
        }));

    c_.scheduler.nextTurn([this, alive] {
        if (*alive)
            showInitialWindow();
    });

    qCInfo(lcApp) << "quillmark launched";

    if (c_.recordUsageEvent)
        c_.recordUsageEvent(QStringLiteral("app_launched"));
}

// Awaited tasks are named first: GCC 12 may destroy a temporary inside a co_await expression twice.
QCoro::Task<> AppDelegate::runLaunchTask() {
    auto alive = alive_;
    {
        auto awaited = c_.auth.initialize();
        co_await awaited;
    }
    if (!*alive)
        co_return;
    {
        auto awaited = c_.sharedSync.restoreDownloadedGroups();
        co_await awaited;
    }
    if (!*alive)
        co_return;
    {
        auto awaited = c_.coordinator.reloadSnippets();
        co_await awaited;
    }
    if (!*alive)
        co_return;
    if (c_.auth.isLoggedIn()) {
        c_.sse.setShouldReconnect(true);
        c_.sse.start();
        c_.sharedSync.start();
        {
            auto awaited = c_.sharedSync.sync();
            co_await awaited;
        }
        if (!*alive)
            co_return;
    }
    loginObserver_ = c_.auth.observeLoggedIn([this, alive](bool isLoggedIn) {
        if (*alive)
            handleLoginChange(isLoggedIn);
    });
}

void AppDelegate::handleLoginChange(bool isLoggedIn) {
    SharedSyncService* sync = &c_.sharedSync;
    // The turn may come after this delegate, and the services it was given, are gone.
    auto alive = alive_;
    if (isLoggedIn) {
        c_.sse.setShouldReconnect(true);
        c_.sse.start();
        c_.sharedSync.start();
        c_.scheduler.nextTurn([sync, alive] {
            if (!*alive)
                return;
            [](SharedSyncService* s) -> QCoro::Task<> {
                auto awaited = s->sync();
                co_await awaited;
            }(sync);
        });
        return;
    }
    c_.sse.stop();
    // A sign-out the user did not ask for (an expired session) keeps the cached shared libraries.
    if (c_.auth.isManualSignOut())
        c_.scheduler.nextTurn([sync, alive] {
            if (!*alive)
                return;
            [](SharedSyncService* s) -> QCoro::Task<> {
                auto awaited = s->purgeForLogout();
                co_await awaited;
            }(sync);
        });
}

QList<Snippet> AppDelegate::starterSnippets(const QDateTime& now) {
    const struct {
        const char* title;
        const char* abbreviation;
        const char* content;
    } table[] = {
        {"Hello", ";hello", "Hello! Thanks for reaching out."},
        {"Today's Date", ";today", "Today is %Y-%m-%d."},
        {"Signature", ";sig", "Best regards,\n%filltext:name=Your Name%"},
    };
    QList<Snippet> snippets;
    for (const auto& row : table) {
        Snippet snippet;
        snippet.id = QUuid::createUuid();
        snippet.title = QString::fromUtf8(row.title);
        snippet.abbreviation = QString::fromUtf8(row.abbreviation);
        snippet.contentType = ContentType::plainText;
        snippet.content = QString::fromUtf8(row.content);
        snippet.fillInFieldsData = FillInField::encodeList({});
        snippet.isEnabled = true;
        snippet.usageCount = 0;
        snippet.isDeleted = false;
        snippet.createdAt = now;
        snippet.updatedAt = now;
        snippet.caseSensitive = true;
        snippet.keepDelimiter = false;
        snippet.expandImmediately = true;
        snippets.append(snippet);
    }
    return snippets;
}

QCoro::Task<> AppDelegate::seedDefaultSnippetsIfEmpty() {
    auto alive = alive_;
    if (!*alive)
        co_return;
    std::optional<qint64> count;
    try {
        count = c_.countSnippets();
    } catch (const std::exception& e) {
        qCWarning(lcApp) << "Counting snippets failed:" << e.what();
    }
    bool seeded = false;
    if (count && *count == 0) {
        for (const Snippet& snippet : starterSnippets(QDateTime::currentDateTimeUtc())) {
            try {
                c_.createSnippet(snippet);
                seeded = true;
            } catch (const std::exception& e) {
                qCWarning(lcApp) << "Saving a starter snippet failed:" << e.what();
            }
        }
    }
    // The coordinator may be running already (a readiness check can start it first), and a start finds a running
    // one done: the snippets saved here reach its index only through a reload.
    if (seeded) {
        auto awaited = c_.coordinator.reloadSnippets();
        co_await awaited;
        if (!*alive)
            co_return;
    }
    {
        auto awaited = c_.coordinator.start();
        co_await awaited;
    }
}

void AppDelegate::showInitialWindow() {
    auto alive = alive_;
    c_.scheduler.after(windowDelay, [this, alive] {
        if (!*alive)
            return;
        // A start at login after onboarding stays in the tray; a start by the user shows the window.
        const bool atLoginAfterOnboarding = c_.defaults.boolean(hasCompletedOnboardingKey) && c_.isLoginItemEnabled &&
                                            c_.isLoginItemEnabled() &&
                                            !(c_.isApplicationActive && c_.isApplicationActive());
        if (!atLoginAfterOnboarding)
            showMainWindow();
    });
}

void AppDelegate::connectInlineSearch() {
    auto alive = alive_;
    c_.inlineSearch.setOnSelect([this, alive](const Snippet& snippet) {
        if (*alive)
            expandSearchSelection(snippet);
    });
}

void AppDelegate::expandSearchSelection(const Snippet& snippet) {
    ExpansionControl* coordinator = &c_.coordinator;
    c_.scheduler.nextTurn([coordinator, snippet] {
        [](ExpansionControl* target, Snippet chosen) -> QCoro::Task<> {
            {
                auto awaited = target->expandFromInlineSearch(chosen);
                co_await awaited;
            }
        }(coordinator, snippet);
    });
}

QString AppDelegate::unexpectedQuitMessage() {
    return tr("Quillmark quit unexpectedly");
}

QString AppDelegate::unexpectedQuitInformativeText(bool crashReportSent) {
    // Without a crash reporter nothing was sent, and not every unclean exit is a crash.
    if (crashReportSent)
        return tr("A crash report has been sent automatically. Your snippets and settings are safe.");
    return tr("Your snippets and settings are safe.");
}

QString AppDelegate::readOnlyRecoveryMessage() {
    return QStringLiteral("Your library opened in read-only recovery mode");
}

QString AppDelegate::readOnlyRecoveryInformativeText(const std::optional<QString>& backupPath) {
    QString text = QStringLiteral("Quillmark could not safely update the local database, so it will not modify your "
                                  "data. Export your library from Settings before repairing or replacing the "
                                  "database.");
    if (backupPath)
        text += QStringLiteral("\nBackup: ") + *backupPath;
    return text;
}

void AppDelegate::showUnexpectedQuitAlert() {
    c_.notices.showUnexpectedQuit(unexpectedQuitMessage(), unexpectedQuitInformativeText(crashReportingStarted_));
}

void AppDelegate::showReadOnlyRecoveryAlert(const std::optional<QString>& backupPath) {
    c_.notices.showReadOnlyRecovery(readOnlyRecoveryMessage(), readOnlyRecoveryInformativeText(backupPath));
}

void AppDelegate::applicationWillTerminate() {
    c_.defaults.set(lastRunExitedCleanlyKey, true);
    permissionTimer_.reset();
    if (permissionCheck_) {
        permissionCheck_->cancelled = true;
        permissionCheck_.reset();
    }
    c_.coordinator.stop();
    c_.requiredUpdates.stop();
    c_.sharedSync.stop();
    if (c_.stopIdleSyncTimer)
        c_.stopIdleSyncTimer();
}

void AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
    if (hasVisibleWindows)
        return;
    auto alive = alive_;
    c_.scheduler.nextTurn([this, alive] {
        if (*alive)
            showMainWindow();
    });
}

void AppDelegate::applicationDidBecomeActive() {
    c_.requiredUpdates.didBecomeActive();
    schedulePermissionCheck();
}

// ---------------------------------------------------------------------------------------------------------------
// Readiness

void AppDelegate::startPermissionMonitoring() {
    auto alive = alive_;
    auto later = [this, alive] {
        c_.scheduler.nextTurn([this, alive] {
            if (*alive)
                schedulePermissionCheck();
        });
    };
    permissionTimer_ = c_.scheduler.repeating(permissionInterval, later);
    notificationObservers_.push_back(c_.notifications.addObserver(notifications::expansionPermissionRecheck,
                                                                  [later](const QVariantMap&) { later(); }));
    // Any thread may change a default; the check is always asked for from the main thread.
    defaultsObserver_ = c_.defaults.addChangeObserver([this, alive](const QString&) {
        QMetaObject::invokeMethod(
            this,
            [this, alive] {
                if (*alive)
                    schedulePermissionCheck();
            },
            Qt::QueuedConnection);
    });
    schedulePermissionCheck();
}

void AppDelegate::schedulePermissionCheck() {
    if (permissionCheck_)
        return;
    auto token = std::make_shared<CheckToken>();
    permissionCheck_ = token;
    auto alive = alive_;
    c_.scheduler.nextTurn([this, alive, token] {
        if (*alive && !token->cancelled)
            checkExpansionReadiness(token);
    });
}

QCoro::Task<> AppDelegate::checkExpansionReadiness(std::shared_ptr<CheckToken> token) {
    auto alive = alive_;
    const bool passes = c_.permission.isProcessTrusted() && isExpansionEnabled(c_.defaults) &&
                        !c_.requiredUpdates.status().suspendsExpansion();
    if (passes) {
        // A running listener is left alone, and none is started while secure input holds.
        if (!c_.coordinator.isTapActive() && !c_.secureInput.isSecureInputEnabled()) {
            auto awaited = c_.coordinator.start();
            co_await awaited;
        }
    } else {
        c_.coordinator.stop();
    }
    if (!*alive)
        co_return;
    if (!token->cancelled) {
        const bool trusted = c_.permission.isProcessTrusted();
        const bool enabled = isExpansionEnabled(c_.defaults);
        const bool secure = c_.secureInput.isSecureInputEnabled();
        const bool tapActive = c_.coordinator.isTapActive();
        c_.permissions.publishAccessibilityGranted(trusted);
        ExpansionReadiness readiness = ExpansionReadiness::monitorUnavailable;
        if (!trusted)
            readiness = ExpansionReadiness::accessibilityRequired;
        else if (!enabled)
            readiness = ExpansionReadiness::paused;
        else if (secure)
            readiness = ExpansionReadiness::secureInput;
        else if (tapActive)
            readiness = ExpansionReadiness::ready;
        // While the update policy is still being checked the listener is held back on purpose, so whether it
        // can run is not known yet: nothing is published until the policy answers and the next check runs.
        const bool policyPending = c_.requiredUpdates.status().kind == RequiredUpdateStatus::Kind::checking;
        if (!(policyPending && readiness == ExpansionReadiness::monitorUnavailable)) {
            if (readiness != c_.permissions.readiness())
                qCInfo(lcApp) << "Expansion readiness:" << readinessName(readiness);
            c_.permissions.publishReadiness(readiness);
        }
    }
    if (permissionCheck_ == token)
        permissionCheck_.reset();
}

void AppDelegate::handleRequiredUpdateStatus(const RequiredUpdateStatus& status) {
    if (status.suspendsExpansion()) {
        c_.coordinator.setUpdatePolicyAllowsExpansion(false);
        c_.coordinator.stop();
    } else {
        c_.coordinator.setUpdatePolicyAllowsExpansion(true);
    }
    schedulePermissionCheck();
    if (status.isRequired()) {
        if (!wasUpdateRequired_)
            showMainWindow();
        wasUpdateRequired_ = true;
    } else {
        wasUpdateRequired_ = false;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Hot keys and the main window

void AppDelegate::handleKeyDown(quint16 keyCode, quint64 flags) {
    const auto hotKey = hotKeyFor(keyCode, flags);
    if (!hotKey)
        return;
    // The hot keys are taken from every window, ours too, so the two that the menu also offers act here as
    // its shortcuts would; the search is for other applications' text only.
    if (*hotKey == HotKey::search && c_.ownWindowHasFocus && c_.ownWindowHasFocus())
        return;
    auto alive = alive_;
    const HotKey key = *hotKey;
    c_.scheduler.nextTurn([this, alive, key] {
        if (*alive)
            performHotKey(key);
    });
}

void AppDelegate::performHotKey(HotKey hotKey) {
    switch (hotKey) {
    case HotKey::search:
        if (!c_.requiredUpdates.status().suspendsExpansion())
            c_.inlineSearch.show();
        return;
    case HotKey::newSnippetFromClipboard:
        newSnippetFromClipboard();
        return;
    case HotKey::editLastExpanded:
        editLastExpanded();
        return;
    }
}

void AppDelegate::newSnippetFromClipboard() {
    const std::optional<QString> text = c_.clipboardText ? c_.clipboardText() : std::nullopt;
    if (!text || text->isEmpty())
        return;
    showMainWindow();
    NotificationCenter* center = &c_.notifications;
    const QString content = *text;
    c_.scheduler.after(windowDelay, [center, content] {
        center->post(notifications::createSnippetFromClipboard, {{QStringLiteral("content"), content}});
    });
}

void AppDelegate::editLastExpanded() {
    const std::optional<QUuid> id = c_.coordinator.lastExpandedSnippetId();
    if (!id)
        return;
    showMainWindow();
    NotificationCenter* center = &c_.notifications;
    const QUuid snippetId = *id;
    c_.scheduler.after(windowDelay, [center, snippetId] {
        center->post(notifications::editLastExpandedSnippet,
                     {{QStringLiteral("snippetId"), QVariant::fromValue(snippetId)}});
    });
}

void AppDelegate::performMenuAction(MenuAction action) {
    switch (action) {
    case MenuAction::openMainWindow:
        showMainWindow();
        return;
    case MenuAction::updateNow:
    case MenuAction::checkForUpdates:
        if (c_.checkForUpdates)
            c_.checkForUpdates();
        return;
    case MenuAction::openAccessibilitySettings:
        c_.permission.openAccessibilitySettings();
        return;
    case MenuAction::recheckPermissions:
        c_.notifications.post(notifications::expansionPermissionRecheck);
        return;
    case MenuAction::toggleExpansion:
        toggleExpansionEnabled(c_.defaults);
        return;
    case MenuAction::newSnippetFromClipboard:
        newSnippetFromClipboard();
        return;
    case MenuAction::editLastExpanded:
        editLastExpanded();
        return;
    case MenuAction::showStatistics:
        c_.windows.showStatisticsWindow();
        return;
    case MenuAction::openSettings:
        c_.windows.showSettingsWindow();
        return;
    case MenuAction::quit:
        if (c_.quit)
            c_.quit();
        return;
    }
}

MainWindow* AppDelegate::mainWindow() const {
    return mainWindow_;
}

void AppDelegate::showMainWindow() {
    if (!mainWindow_) {
        openMainWindow();
        return;
    }
    mainWindow_->show();
    mainWindow_->raise();
    mainWindow_->activateWindow();
}

void AppDelegate::openMainWindow() {
    auto* window = new MainWindow;
    if (c_.defaults.boolean(hasCompletedOnboardingKey)) {
        window->showLibrary(c_.windows.makeLibraryView());
    } else {
        auto alive = alive_;
        window->showOnboarding(c_.windows.makeOnboardingView([this, alive] {
            if (*alive)
                completeOnboarding();
        }));
    }
    mainWindow_ = window;
    if (c_.mainWindowCreated)
        c_.mainWindowCreated(window);
    window->centre();
    window->show();
    window->raise();
    window->activateWindow();
}

void AppDelegate::completeOnboarding() {
    c_.defaults.set(hasCompletedOnboardingKey, true);
    if (!mainWindow_)
        return;
    mainWindow_->showLibrary(c_.windows.makeLibraryView());
    mainWindow_->centre();
}

} // namespace quillmark
