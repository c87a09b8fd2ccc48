#pragma once

#include "library/DatabaseManager.h"
#include "platform/PasteChord.h"
#include "services/RequiredUpdateStatus.h"
#include "support/Scheduler.h"
#include "ui/shell/MenuModel.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillmark {

class AuthService;
class ExpansionControl;
class FillInProvider;
class GlobalKeyMonitor;
class InlineSearch;
class MainWindow;
class NotificationCenter;
class Notices;
class Permission;
class PermissionService;
class RequiredUpdates;
class SecureInput;
class SharedSyncService;
class SseClient;
class UserDefaults;
class WindowHost;
struct Snippet;

// The three global hot keys.
enum class HotKey { search, newSnippetFromClipboard, editLastExpanded };

// The hot key a key-down stands for: Control is the modifier the desktop's Command becomes, and other
// modifiers may be held as well.
std::optional<HotKey> hotKeyFor(quint16 keyCode, quint64 flags);

// The combinations the hot keys take for the whole session: Ctrl+/, Ctrl+Shift+N and Ctrl+Shift+E.
QList<KeyChord> hotKeyCombinations();

// The application's life: the launch that wires every long-lived service in a fixed order, the readiness
// check that starts and stops text expansion, the hot keys, the main window and the quit. Every
// collaborator is handed in, so a test can build it over fakes. Main thread only.
class AppDelegate final : public QObject {
    Q_OBJECT
public:
    struct Collaborators {
        UserDefaults& defaults;
        NotificationCenter& notifications;
        Scheduler& scheduler;
        ExpansionControl& coordinator;
        RequiredUpdates& requiredUpdates;
        AuthService& auth;
        SharedSyncService& sharedSync;
        SseClient& sse;
        PermissionService& permissions;
        Permission& permission;
        SecureInput& secureInput;
        GlobalKeyMonitor& hotKeys;
        WindowHost& windows;
        InlineSearch& inlineSearch;
        Notices& notices;
        std::shared_ptr<FillInProvider> fillInProvider;
        DatabaseManager::RecoveryState recoveryState;

        // Small operations, each one call.
        std::function<void()> startAppUpdates = {};
        std::function<void()> suppressFocusRings = {};
        // Starts the crash reporter when one exists with an endpoint; whether it did.
        std::function<bool()> startCrashReporting = {};
        std::function<void(const QString& name)> recordUsageEvent = {};
        // The store's count of snippets that are not deleted; throws when it cannot be read.
        std::function<qint64()> countSnippets = {};
        // Saves a new snippet; throws on failure.
        std::function<void(const Snippet&)> createSnippet = {};
        // The clipboard's plain text, none when it holds none.
        std::function<std::optional<QString>()> clipboardText = {};
        std::function<bool()> isLoginItemEnabled = {};
        // The user started this launch (not the session at login) or is using the program now.
        std::function<bool()> isApplicationActive = {};
        // One of the program's own windows has the keyboard focus: a key then reaches the program itself.
        std::function<bool()> ownWindowHasFocus = {};
        // A check for a new version the user asked for.
        std::function<void()> checkForUpdates = {};
        // Takes the idle sync service (creating it when nothing has yet) and stops its timer, if it has one.
        std::function<void()> stopIdleSyncTimer = {};
        // Ends the program through its orderly quit.
        std::function<void()> quit = {};
        // Called with every main window the delegate builds (to give it its menu).
        std::function<void(MainWindow*)> mainWindowCreated = {};
    };

    explicit AppDelegate(Collaborators collaborators, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The launch sequence; the work it starts runs on later turns of the event loop.
    void applicationDidFinishLaunching();
    // The quit steps; nothing else is saved.
    void applicationWillTerminate();
    // The user opened the program again (a second launch).
    void applicationShouldHandleReopen(bool hasVisibleWindows);
    void applicationDidBecomeActive();

    // Readiness.
    void startPermissionMonitoring();
    void schedulePermissionCheck();
    void handleRequiredUpdateStatus(const RequiredUpdateStatus& status);
    bool isPermissionCheckPending() const { return bool(permissionCheck_); }

    // What a row of the tray menu (or of the main window's menu) asks for.
    void performMenuAction(MenuAction action);

    // Hot keys and windows.
    void handleKeyDown(quint16 keyCode, quint64 flags);
    void performHotKey(HotKey hotKey);
    void showMainWindow();
    void completeOnboarding();
    MainWindow* mainWindow() const;
    void expandSearchSelection(const Snippet& snippet);

    // Launch steps, reachable for tests.
    QCoro::Task<> runLaunchTask();
    QCoro::Task<> seedDefaultSnippetsIfEmpty();
    void handleLoginChange(bool isLoggedIn);

    // The three snippets of an empty library, with fresh ids and times.
    static QList<Snippet> starterSnippets(const QDateTime& now);

    // Texts of the notices.
    static QString unexpectedQuitMessage();
    static QString unexpectedQuitInformativeText(bool crashReportSent);
    static QString readOnlyRecoveryMessage();
    static QString readOnlyRecoveryInformativeText(const std::optional<QString>& backupPath);

private:
    struct CheckToken {
        bool cancelled = false;
    };

    QCoro::Task<> checkExpansionReadiness(std::shared_ptr<CheckToken> token);
    void showInitialWindow();
    void openMainWindow();
    void connectInlineSearch();
    void newSnippetFromClipboard();
    void editLastExpanded();
    void showUnexpectedQuitAlert();
    void showReadOnlyRecoveryAlert(const std::optional<QString>& backupPath);

    Collaborators c_;
    // Cleared when the delegate goes: work queued earlier checks it before touching the delegate.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool wasUpdateRequired_ = false;
    bool crashReportingStarted_ = false;
    std::unique_ptr<Scheduler::Handle> permissionTimer_;
    std::shared_ptr<CheckToken> permissionCheck_;
    QPointer<MainWindow> mainWindow_;
    std::optional<int> loginObserver_;
    std::optional<int> defaultsObserver_;
    std::vector<int> notificationObservers_;
};

} // namespace quillmark
