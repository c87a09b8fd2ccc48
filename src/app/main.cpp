// The process entry: one Quillmark per user, the library database, the X11 implementations of the platform
// seams, and the shell that wires them in its launch sequence.

#include "account/Keychain.h"
#include "account/NetworkMonitor.h"
#include "account/QuillmarkAPIClient.h"
#include "account/ServiceOrigin.h"
#include "account/StreamingSseClient.h"
#include "account/SyncService.h"
#include "app/AccountComposition.h"
#include "app/AppDelegate.h"
#include "app/ExpansionComposition.h"
#include "app/FillInBridge.h"
#include "app/LibraryOpenFailure.h"
#include "app/MainWindow.h"
#include "app/NoFocusRingStyle.h"
#include "app/ShellAdapters.h"
#include "app/SignedOutAccount.h"
#include "app/SingleInstance.h"
#include "app/URLSchemeHandler.h"
#include "app/UnixSignalWatcher.h"
#include "expansion/ExpansionCoordinator.h"
#include "expansion/ExpansionRun.h"
#include "library/DatabaseManager.h"
#include "library/SharedSnippetCache.h"
#include "library/SnippetStore.h"
#include "platform/x11/AccessibilityBusProbe.h"
#include "platform/x11/AtspiAccessibility.h"
#include "platform/x11/X11GlobalKeyMonitor.h"
#include "platform/x11/X11Permission.h"
#include "platform/x11/X11SecureInput.h"
#include "platform/x11/X11Session.h"
#include "platform/x11/XdgLoginItem.h"
#include "services/AnalyticsRecorder.h"
#include "services/AnalyticsUsageEventSink.h"
#include "services/AppUpdateService.h"
#include "services/BuildInfo.h"
#include "services/FeedUpdateDriver.h"
#include "services/RequiredUpdateService.h"
#include "support/Clock.h"
#include "support/Log.h"
#include "support/NotificationCenter.h"
#include "support/Scheduler.h"
#include "support/UserDefaults.h"
#include "ui/settings/AccountSettingsTab.h"
#include "ui/shell/AccessibilitySettingsOpener.h"
#include "ui/shell/MenuController.h"
#include "ui/shell/PermissionService.h"
#include "ui/shell/StatsWindowController.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDesktopServices>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace quillmark {
namespace {

// A shared_ptr view of an object that lives for the whole process.
template <class T> std::shared_ptr<T> unowned(T& object) {
    return std::shared_ptr<T>(&object, [](T*) {});
}

struct Arguments {
    bool launchedAtLogin = false;
    QStringList urls;
};

Arguments parseArguments(const QStringList& arguments) {
    Arguments parsed;
    for (const QString& argument : arguments.mid(1)) {
        if (argument == QLatin1String("--login"))
            parsed.launchedAtLogin = true;
        else if (argument.contains(QLatin1Char(':')))
            parsed.urls.append(argument);
    }
    return parsed;
}

// The icon installed with the desktop entry, else one drawn here (no image plugin needed).
QIcon applicationIcon() {
    const QIcon themed = QIcon::fromTheme(QStringLiteral("quillmark"));
    if (!themed.isNull() && !themed.availableSizes().isEmpty())
        return themed;
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x2f, 0x5d, 0x8a));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(4, 4, 56, 56), 12, 12);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(40);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRectF(4, 4, 56, 56), Qt::AlignCenter, QStringLiteral("Q"));
    return QIcon(pixmap);
}

std::optional<QString> clipboardText() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text();
}

int run(QApplication& app) {
    const Arguments arguments = parseArguments(QCoreApplication::arguments());

    // A second launch hands over what it was asked and ends here.
    SingleInstance instance;
    QStringList messages = arguments.urls;
    if (messages.isEmpty())
        messages.append(QStringLiteral("reopen"));
    const SingleInstance::Role role = instance.claim(messages);
    if (role == SingleInstance::Role::handedOver)
        return 0;
    if (role == SingleInstance::Role::runningElsewhere) {
        qCWarning(lcApp) << "Another Quillmark is running but did not answer";
        return 1;
    }
    if (role == SingleInstance::Role::failed)
        qCWarning(lcApp) << "Running without the single-instance socket";

    // A session logout (SIGTERM) or Ctrl+C ends the program from here on, also while a notice is open.
    // QCoreApplication::quit() would first close every window and give up when one refuses (the main window
    // hides instead of closing), which left the program running behind a notice; exit() leaves every event
    // loop, including a dialog's own, and still runs the orderly quit steps after the main loop.
    UnixSignalWatcher signals([](int) { QCoreApplication::exit(0); });

    // The database first: if it cannot be opened, say what failed and where, and touch nothing.
    auto clock = Clock::system();
    const QString databasePath = DatabaseManager::databaseURL();
    DatabaseManager::Opened opened;
    try {
        opened = DatabaseManager::openDatabase(databasePath, *clock);
    } catch (const std::exception& e) {
        qCCritical(lcDatabaseManager) << "Opening the library failed:" << e.what();
        const LibraryOpenFailure failure = LibraryOpenFailure::describe(e, databasePath);
        QMessageBox box(QMessageBox::Critical, failure.message, failure.message, QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.setInformativeText(failure.informativeText);
        box.exec();
        return 1;
    }
    qCInfo(lcApp) << "Library opened";
    auto queue = opened.queue;
    auto sharedCache = std::make_shared<SharedSnippetCache>(queue);
    auto store = std::make_shared<SnippetStore>(queue, clock, *sharedCache);
    UserDefaults& defaults = UserDefaults::standard();
    NotificationCenter& notifications = NotificationCenter::defaultCenter();

    // The desktop and the expansion road.
    X11Permission* permissionPointer = nullptr;
    ExpansionComposition::Inputs road;
    road.store = store;
    road.sharedCache = sharedCache;
    road.userDefaults = unowned(defaults);
    road.clock = clock;
    road.isAccessibilityTrusted = [&permissionPointer] {
        return permissionPointer && permissionPointer->isProcessTrusted();
    };
    AnalyticsRecorder& analytics = AnalyticsRecorder::shared();
    road.usageEvents = std::make_shared<AnalyticsUsageEventSink>(analytics);
    road.clipboardText = [] { return clipboardText().value_or(QString()); };
    ExpansionComposition composition(std::move(road));
    // Drawn while the road's first library read runs on its worker.
    QApplication::setWindowIcon(applicationIcon());
    auto session = composition.session;
    auto accessibility = composition.accessibility;
    auto secureInput = composition.secureInput;
    auto monitor = composition.monitor;
    auto coordinator = composition.coordinator;
    AccessibilitySettingsOpener settingsOpener([] { switchOnAccessibilityBus(); });
    // Every trust check reads the last answer of the accessibility bus and asks it again in the background, so
    // neither the readiness check nor the onboarding waits on a bus that does not answer; a bus that comes up
    // after launch is joined at its first answer.
    AccessibilityBusProbe accessibilityBus(composition.accessibilityReachable(),
                                           [accessibility] { return accessibility->start(); });
    X11Permission permission(
        session, [&accessibilityBus] { return accessibilityBus.ask(); }, [&settingsOpener] { settingsOpener.open(); });
    permissionPointer = &permission;
    auto hotKeys = X11GlobalKeyMonitor::create(session, secureInput);
    XdgLoginItem loginItem(QCoreApplication::applicationFilePath());

    CoordinatorExpansionControl expansion(coordinator, monitor);
    expansion.inlineSearchExpansion = [expansionRun = composition.run](const Snippet& snippet) {
        return expansionRun->expandFromInlineSearch(snippet);
    };
    auto fillIn = composition.fillIn;
    PanelInlineSearch inlineSearch(composition.searchPanel.get());

    // Services.
    RequiredUpdateService* requiredUpdateService = RequiredUpdateService::createForApplication(&app);
    ServiceRequiredUpdates requiredUpdates(*requiredUpdateService);
    QNetworkAccessManager updateNetwork;
    auto updateDriver = std::make_shared<FeedUpdateDriver>(BuildInfo::serviceOrigin(), BuildInfo::buildNumber(),
                                                           defaults, clock, &updateNetwork);
    AppUpdateService appUpdates(updateDriver);
    // The event stream. With a service origin it is the live client, which reads the account (made below) at
    // every decision and hands "sync" to the synchroniser (made with the account); without one it never connects.
    const AuthService* streamAccount = nullptr;
    SharedSyncService* streamSync = nullptr;
    std::unique_ptr<QuillmarkAPIClient> streamService;
    std::unique_ptr<SseClient> sseClient = std::make_unique<SignedOutSseClient>();
    if (const QString origin = accountServiceOrigin(BuildInfo::serviceOrigin()); !origin.isEmpty()) {
        streamService = std::make_unique<QuillmarkAPIClient>(origin, nullptr, clock);
        sseClient = std::make_unique<StreamingSseClient>(
            StreamingSseClient::endpointFor(streamService->baseURL()),
            StreamingSseClient::Operations{
                [&streamAccount] {
                    return streamAccount ? StreamingSseClient::defaultAccess(*streamAccount) : SseAccess{};
                },
                StreamingSseClient::defaultSchedule,
                StreamingSseClient::defaultOpen(std::chrono::seconds(90), std::chrono::seconds(3600)),
                [&streamSync](QString eventName) -> QCoro::Task<> {
                    if (!streamSync)
                        return []() -> QCoro::Task<> { co_return; }();
                    return StreamingSseClient::routeEvent(*streamSync)(std::move(eventName));
                }});
    }
    SseClient& sse = *sseClient;
    // With a service origin the account signs in through the browser, keeps its session in the Secret Service
    // and synchronises the shared libraries; without one nothing reads the Secret Service and signing in is not
    // available.
    QtScheduler accountScheduler(&app);
    SecretServiceKeychain keychain;
    const auto account = AccountServices::compose(
        {BuildInfo::serviceOrigin(), BuildInfo::signInKey(),
         [](const QUrl& url) { return QDesktopServices::openUrl(url); }},
        {keychain, sse, accountScheduler, notifications, defaults, *sharedCache, clock,
         [] { return NetworkMonitor::shared().isConnected(); }});
    AuthService& auth = account->auth();
    SharedSyncService& sharedSync = account->sharedSync();
    streamAccount = &auth;
    streamSync = &sharedSync;

    PermissionService permissions(permission);
    permissions.setAccessibilityBusSwitchedOn(composition.switchedOnAccessibilityBus());
    SettingsWindowServices settingsServices{defaults,
                                            notifications,
                                            *requiredUpdateService,
                                            appUpdates,
                                            loginItem,
                                            std::make_shared<SnippetStore>(queue, clock, *sharedCache),
                                            [&settingsOpener] { settingsOpener.open(); }};
    settingsServices.makeDataPage = dataPageFactory(queue, clock, sharedCache, notifications, analytics);
    settingsServices.makeAccountPage = [&auth] { return new AccountSettingsTab(auth); };
    settingsServices.auth = &auth;
    settingsServices.isProcessTrusted = [&permission] { return permission.isProcessTrusted(); };
    PlaceholderWindowHost windows(permissions, std::move(settingsServices));
    MessageBoxNotices notices;
    QtScheduler scheduler(&app);
    URLSchemeHandler urls(sharedSync, scheduler);

    AppDelegate::Collaborators collaborators{
        defaults,   notifications, scheduler,   expansion,  requiredUpdates,     auth,
        sharedSync, sse,           permissions, permission, *secureInput,        *hotKeys,
        windows,    inlineSearch,  notices,     fillIn,     opened.recoveryState};
    collaborators.startAppUpdates = [&appUpdates] { appUpdates.start(); };
    collaborators.suppressFocusRings = [] { suppressFocusRings(); };
    // No crash reporter exists for this platform: nothing is started and nothing is ever sent.
    collaborators.startCrashReporting = [] { return false; };
    collaborators.recordUsageEvent = [&analytics](const QString& name) { analytics.record(name); };
    collaborators.countSnippets = [store] { return store->countSnippets(); };
    collaborators.createSnippet = [store](const Snippet& snippet) { store->createSnippet(snippet); };
    collaborators.clipboardText = clipboardText;
    collaborators.isLoginItemEnabled = [&loginItem] { return loginItem.isEnabled(); };
    collaborators.isApplicationActive = [launchedByUser = !arguments.launchedAtLogin] {
        return launchedByUser || QGuiApplication::applicationState() == Qt::ApplicationActive;
    };
    collaborators.ownWindowHasFocus = [] { return QGuiApplication::focusWindow() != nullptr; };
    collaborators.checkForUpdates = [&appUpdates] { appUpdates.checkForUpdates(); };
    collaborators.quit = [] { QCoreApplication::exit(0); };
    collaborators.stopIdleSyncTimer = [queue, clock, sharedCache] {
        SyncService::shared([&] { return std::make_shared<SnippetStore>(queue, clock, *sharedCache); })
            .invalidateSyncTimer();
    };

    // The menu: in the tray where the desktop has one, otherwise in the main window.
    std::unique_ptr<MenuController> menus;
    const bool hasTray = QSystemTrayIcon::isSystemTrayAvailable();
    collaborators.mainWindowCreated = [&menus, hasTray](MainWindow* window) {
        if (!hasTray && menus)
            menus->addMenu(window->menuBar()->addMenu(QObject::tr("Quillmark")));
    };
    AppDelegate delegate(collaborators);
    menus = std::make_unique<MenuController>(*requiredUpdateService, appUpdates, defaults,
                                             [&delegate](MenuAction action) { delegate.performMenuAction(action); });
    MenuController* menuController = menus.get();
    permissions.addObserver([menuController, &permissions] { menuController->setReadiness(permissions.readiness()); });
    QMenu trayMenu;
    QSystemTrayIcon tray(QApplication::windowIcon());
    if (hasTray) {
        menus->addMenu(&trayMenu, Qt::ApplicationShortcut);
        tray.setToolTip(QStringLiteral("Quillmark"));
        tray.setContextMenu(&trayMenu);
        QObject::connect(&tray, &QSystemTrayIcon::activated, &trayMenu,
                         [&trayMenu](QSystemTrayIcon::ActivationReason reason) {
                             if (reason == QSystemTrayIcon::Trigger)
                                 trayMenu.popup(QCursor::pos());
                         });
        tray.show();
    }

    instance.setMessageHandler([&delegate, &urls](const QString& message) {
        if (message == QLatin1String("reopen")) {
            MainWindow* window = delegate.mainWindow();
            delegate.applicationShouldHandleReopen(window && window->isVisible());
            return;
        }
        urls.handleURL(message);
    });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [&delegate, &fillIn] {
        fillIn->cancelAll();
        delegate.applicationWillTerminate();
    });
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &app, [&delegate](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            delegate.applicationDidBecomeActive();
    });

    delegate.applicationDidFinishLaunching();
    for (const QString& url : arguments.urls)
        urls.handleURL(url);
    const int status = app.exec();
    // Capture threads end before the objects they call into (the road stops its own when it goes).
    hotKeys->stop();
    return status;
}

} // namespace
} // namespace quillmark

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quillmark"));
    QApplication::setDesktopFileName(QStringLiteral("quillmark"));
    // Closing the last window leaves Quillmark running in the background.
    QApplication::setQuitOnLastWindowClosed(false);
    return quillmark::run(app);
}
