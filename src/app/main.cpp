// The process entry: one Quillmark per user, the library database, the X11 implementations of the platform
// seams, and the shell that wires them in its launch sequence.

#include "account/Keychain.h"
#include "account/NetworkMonitor.h"
#include "account/SyncService.h"
#include "app/AccessibilityServicesWarmUp.h"
#include "app/AccountComposition.h"
#include "app/AppDelegate.h"
#include "app/ApplicationWindows.h"
#include "app/CoordinatorExpansionControl.h"
#include "app/DataPage.h"
#include "app/ExpansionComposition.h"
#include "app/FillInBridge.h"
#include "app/LibraryOpenFailure.h"
#include "app/LibraryWindow.h"
#include "app/MainWindow.h"
#include "app/MessageBoxNotices.h"
#include "app/NoFocusRingStyle.h"
#include "app/PanelInlineSearch.h"
#include "app/ServiceRequiredUpdates.h"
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
#include "platform/x11/X11Workspace.h"
#include "platform/x11/XdgApplicationCatalogue.h"
#include "platform/x11/XdgLoginItem.h"
#include "services/AnalyticsRecorder.h"
#include "services/AnalyticsUsageEventSink.h"
#include "services/AppUpdateService.h"
#include "services/BuildInfo.h"
#include "services/FeedUpdateDriver.h"
#include "services/RequiredUpdateService.h"
#include "support/BackgroundJobs.h"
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
#include "ui/shell/WindowShortcuts.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDesktopServices>
#include <QEvent>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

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

// The program's icon is drawn where it is first needed: in the tray at launch, else before the first window or
// notice is made. A start at login on a desktop without a tray may never show either, and drawing the icon's letter
// loads the text shaping (about a megabyte resident) and takes a good part of the launch's own work.
void ensureWindowIcon() {
    if (QApplication::windowIcon().isNull())
        QApplication::setWindowIcon(applicationIcon());
}

// Windows other than the shell's own (a notice) get the icon as they are shown, before they are mapped. Panels near
// the caret show no icon and do not count: the first one opens during an expansion.
class IconAtFirstWindow final : public QObject {
public:
    IconAtFirstWindow() { QCoreApplication::instance()->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            const auto* widget = static_cast<const QWidget*>(watched);
            const Qt::WindowType type = widget->windowType();
            if (widget->isWindow() && (type == Qt::Window || type == Qt::Dialog)) {
                QCoreApplication::instance()->removeEventFilter(this);
                ensureWindowIcon();
            }
        }
        return false;
    }
};

std::optional<QString> clipboardText() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text();
}

// The jobs off the main thread read the library and call into the road, and both go when run() returns. A job
// still running after the bound (a script within its own time-out) is abandoned, and the log says so.
void waitForBackgroundJobs() {
    constexpr std::chrono::seconds bound{3};
    if (!BackgroundJobs::waitForAll(bound))
        qCWarning(lcApp, "Quit: %d background jobs still running, abandoned", BackgroundJobs::running());
}

// A second launch hands over what it was asked and ends: the exit status when this launch is not the one to run.
std::optional<int> claimSingleInstance(SingleInstance& instance, const Arguments& arguments) {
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
    return std::nullopt;
}

// The library database and the stores over it, shared by the road, the windows and the account.
struct Library {
    std::shared_ptr<Clock> clock;
    DatabaseManager::Opened opened;
    std::shared_ptr<SharedSnippetCache> sharedCache;
    std::shared_ptr<SnippetStore> store;
};

// The database comes first: if it cannot be opened, say what failed and where, and touch nothing.
std::optional<Library> openLibrary() {
    Library library;
    library.clock = Clock::system();
    const QString databasePath = DatabaseManager::databaseURL();
    try {
        library.opened = DatabaseManager::openDatabase(databasePath, *library.clock);
    } catch (const std::exception& e) {
        qCCritical(lcDatabaseManager) << "Opening the library failed:" << e.what();
        const LibraryOpenFailure failure = LibraryOpenFailure::describe(e, databasePath);
        QMessageBox box(QMessageBox::Critical, failure.message, failure.message, QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.setInformativeText(failure.informativeText);
        box.exec();
        return std::nullopt;
    }
    qCInfo(lcApp) << "Library opened";
    library.sharedCache = std::make_shared<SharedSnippetCache>(library.opened.queue);
    library.store = std::make_shared<SnippetStore>(library.opened.queue, library.clock, *library.sharedCache);
    return library;
}

// Whether the desktop trusts us, as the expansion road asks: the keys can be read and sent. Plain snippets expand
// with that alone; what reads other applications asks the accessibility bus itself, and does without it where it
// cannot be reached. The road is made first: the permission that answers is made over the road's own display
// session and accessibility start, and is bound here once it exists. Until then nothing is trusted; the road is
// first started by the launch, after the binding.
class TrustBoundLater {
public:
    std::function<bool()> question() {
        return [this] { return permission_ && permission_->isProcessTrusted(); };
    }
    void bind(Permission& permission) { permission_ = &permission; }

private:
    Permission* permission_ = nullptr;
};

// What the expansion road reads: the library, the settings, the clipboard, and whether the desktop trusts us.
ExpansionComposition::Inputs roadInputs(const Library& library, UserDefaults& defaults, AnalyticsRecorder& analytics,
                                        TrustBoundLater& trust) {
    ExpansionComposition::Inputs road;
    road.store = library.store;
    road.sharedCache = library.sharedCache;
    road.userDefaults = unowned(defaults);
    road.clock = library.clock;
    road.isAccessibilityTrusted = trust.question();
    road.usageEvents = std::make_shared<AnalyticsUsageEventSink>(analytics);
    road.clipboardText = [] { return clipboardText().value_or(QString()); };
    return road;
}

// The required-update policy and the program's own updates from the feed.
struct Updates {
    Updates(QApplication& app, UserDefaults& defaults, std::shared_ptr<Clock> clock)
        : required(*RequiredUpdateService::createForApplication(&app)), requiredUpdates(required),
          appUpdates(std::make_shared<FeedUpdateDriver>(BuildInfo::serviceOrigin(), BuildInfo::buildNumber(), defaults,
                                                        std::move(clock), &network)) {}

    RequiredUpdateService& required;
    ServiceRequiredUpdates requiredUpdates;
    QNetworkAccessManager network;
    AppUpdateService appUpdates;
};

// With a service origin the account signs in through the browser, keeps its session in the Secret Service,
// synchronises the shared libraries and listens to the service's events; without one nothing reads the Secret
// Service and signing in is not available.
struct Account {
    Account(QApplication& app, NotificationCenter& notifications, UserDefaults& defaults, const Library& library)
        : scheduler(&app),
          services(AccountServices::compose({BuildInfo::serviceOrigin(), BuildInfo::signInKey(),
                                             [](const QUrl& url) { return QDesktopServices::openUrl(url); }},
                                            {keychain, scheduler, notifications, defaults, *library.sharedCache,
                                             library.clock, [] { return NetworkMonitor::shared().isConnected(); }})) {}

    QtScheduler scheduler;
    SecretServiceKeychain keychain;
    std::unique_ptr<AccountServices> services;
};

// What the program's windows are made from.
ApplicationWindows::Services windowServices(const Library& library, UserDefaults& defaults,
                                            NotificationCenter& notifications, AnalyticsRecorder& analytics,
                                            Updates& updates, XdgLoginItem& loginItem, X11Permission& permission,
                                            PermissionService& permissions, Account& account,
                                            AccessibilitySettingsOpener& settingsOpener,
                                            std::shared_ptr<const Workspace> workspace) {
    const auto queue = library.opened.queue;
    AuthService& auth = account.services->auth();
    LibraryWindowServices libraryWindow{updates.required,
                                        updates.appUpdates,
                                        permissions,
                                        defaults,
                                        notifications,
                                        analytics,
                                        auth,
                                        account.services->sharedSync(),
                                        account.services->client(),
                                        account.services->origin(),
                                        queue,
                                        library.clock,
                                        library.sharedCache,
                                        [&settingsOpener] { settingsOpener.open(); }};
    // The picker reads the windows through the road's own workspace: one connection, one focus watch.
    libraryWindow.installedApplications = std::make_shared<XdgApplicationCatalogue>();
    libraryWindow.runningApplications = std::move(workspace);
    ApplicationWindows::Services services{defaults,
                                          notifications,
                                          updates.required,
                                          updates.appUpdates,
                                          loginItem,
                                          auth,
                                          std::make_shared<SnippetStore>(queue, library.clock, *library.sharedCache),
                                          [&settingsOpener] { settingsOpener.open(); },
                                          libraryViewFactory(std::move(libraryWindow))};
    services.makeDataPage = dataPageFactory(queue, library.clock, library.sharedCache, notifications, analytics);
    services.makeAccountPage = [&auth] { return new AccountSettingsTab(auth); };
    services.isProcessTrusted = [&permission] { return permission.isProcessTrusted(); };
    services.accessibilityReachable = [&permission] { return permission.accessibilityReachable(); };
    services.beforeWindow = ensureWindowIcon;
    return services;
}

// The shell's small operations, each one call into the library, the updates, the desktop or the application.
void addShellOperations(AppDelegate::Collaborators& collaborators, const Library& library, Updates& updates,
                        AnalyticsRecorder& analytics, XdgLoginItem& loginItem, bool launchedAtLogin) {
    AppUpdateService& appUpdates = updates.appUpdates;
    collaborators.startAppUpdates = [&appUpdates] { appUpdates.start(); };
    collaborators.suppressFocusRings = [] { suppressFocusRings(); };
    // No crash reporter exists for this platform: nothing is started and nothing is ever sent.
    collaborators.startCrashReporting = [] { return false; };
    collaborators.recordUsageEvent = [&analytics](const QString& name) { analytics.record(name); };
    collaborators.countSnippets = [store = library.store] { return store->countSnippets(); };
    collaborators.createSnippet = [store = library.store](const Snippet& snippet) { store->createSnippet(snippet); };
    collaborators.clipboardText = clipboardText;
    collaborators.isLoginItemEnabled = [&loginItem] { return loginItem.isEnabled(); };
    collaborators.isApplicationActive = [launchedByUser = !launchedAtLogin] {
        return launchedByUser || QGuiApplication::applicationState() == Qt::ApplicationActive;
    };
    collaborators.ownWindowHasFocus = [] { return QGuiApplication::focusWindow() != nullptr; };
    collaborators.checkForUpdates = [&appUpdates] { appUpdates.checkForUpdates(); };
    collaborators.quit = [] { QCoreApplication::exit(0); };
    collaborators.stopIdleSyncTimer = [queue = library.opened.queue, clock = library.clock,
                                       sharedCache = library.sharedCache] {
        SyncService::shared([&] {
            return std::make_shared<SnippetStore>(queue, clock, *sharedCache);
        }).invalidateSyncTimer();
    };
}

// The menu in the tray, where the desktop has one (otherwise it goes into the main window when that is made).
void showTrayMenu(MenuController& menus, QMenu& trayMenu, QSystemTrayIcon& tray) {
    menus.addMenu(&trayMenu, Qt::ApplicationShortcut);
    tray.setToolTip(QStringLiteral("Quillmark"));
    tray.setContextMenu(&trayMenu);
    QObject::connect(&tray, &QSystemTrayIcon::activated, &trayMenu,
                     [&trayMenu](QSystemTrayIcon::ActivationReason reason) {
                         if (reason == QSystemTrayIcon::Trigger)
                             trayMenu.popup(QCursor::pos());
                     });
    tray.show();
}

// What reaches the running program from outside: a second launch's message, the quit, becoming active.
void connectApplicationEvents(QApplication& app, SingleInstance& instance, AppDelegate& delegate,
                              URLSchemeHandler& urls, FillInBridge& fillIn) {
    instance.setMessageHandler([&delegate, &urls](const QString& message) {
        if (message == QLatin1String("reopen")) {
            MainWindow* window = delegate.mainWindow();
            delegate.applicationShouldHandleReopen(window && window->isVisible());
            return;
        }
        urls.handleURL(message);
    });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [&delegate, &fillIn] {
        fillIn.cancelAll();
        delegate.applicationWillTerminate();
    });
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &app, [&delegate](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            delegate.applicationDidBecomeActive();
    });
}

int run(QApplication& app) {
    const Arguments arguments = parseArguments(QCoreApplication::arguments());
    SingleInstance instance;
    if (const std::optional<int> status = claimSingleInstance(instance, arguments))
        return *status;

    // A session logout (SIGTERM) or Ctrl+C ends the program from here on, also while a notice is open.
    // QCoreApplication::quit() would first close every window and give up when one refuses (the main window
    // hides instead of closing), which left the program running behind a notice; exit() leaves every event
    // loop, including a dialog's own, and still runs the orderly quit steps after the main loop.
    UnixSignalWatcher signals([](int) { QCoreApplication::exit(0); });

    const std::optional<Library> library = openLibrary();
    if (!library)
        return 1;
    UserDefaults& defaults = UserDefaults::standard();
    NotificationCenter& notifications = NotificationCenter::defaultCenter();
    AnalyticsRecorder& analytics = AnalyticsRecorder::shared();

    TrustBoundLater trust;
    ExpansionComposition composition(roadInputs(*library, defaults, analytics, trust));
    // A tray shows the icon at once: drawn while the road's first library read runs on its worker.
    const bool hasTray = QSystemTrayIcon::isSystemTrayAvailable();
    std::optional<IconAtFirstWindow> iconLater;
    if (hasTray)
        ensureWindowIcon();
    else
        iconLater.emplace();
    // What does not need the accessibility start is made while it runs on its worker; the trust check below
    // waits for it.
    auto hotKeys = X11GlobalKeyMonitor::create(composition.session, composition.secureInput);
    XdgLoginItem loginItem(QCoreApplication::applicationFilePath());

    CoordinatorExpansionControl expansion(composition.coordinator, composition.monitor);
    expansion.inlineSearchExpansion = [expansionRun = composition.run](const Snippet& snippet) {
        return expansionRun->expandFromInlineSearch(snippet);
    };
    auto fillIn = composition.fillIn;
    PanelInlineSearch inlineSearch([&composition] { return &composition.searchPanel(); });

    Updates updates(app, defaults, library->clock);
    Account account(app, notifications, defaults, *library);
    AuthService& auth = account.services->auth();
    SharedSyncService& sharedSync = account.services->sharedSync();
    MessageBoxNotices notices;
    QtScheduler scheduler(&app);
    URLSchemeHandler urls(sharedSync, scheduler);

    AccessibilitySettingsOpener settingsOpener([] { switchOnAccessibilityBus(); });
    // Every trust check reads the last answer of the accessibility bus and asks it again in the background, so
    // neither the readiness check nor the onboarding waits on a bus that does not answer; a bus that comes up
    // after launch is joined at its first answer. Nothing asks for trust before the probe is made below.
    std::optional<AccessibilityBusProbe> accessibilityBus;
    X11Permission permission(
        composition.session, [&accessibilityBus] { return accessibilityBus && accessibilityBus->ask(); },
        [&settingsOpener] { settingsOpener.open(); });
    // The first answer is the accessibility start's: from here on the launch waits for it.
    accessibilityBus.emplace(composition.accessibilityReachable(),
                             [accessibility = composition.accessibility] { return accessibility->start(); });
    trust.bind(permission);

    PermissionService permissions(permission);
    permissions.setAccessibilityBusSwitchedOn(composition.switchedOnAccessibilityBus());
    ApplicationWindows windows(permissions,
                               windowServices(*library, defaults, notifications, analytics, updates, loginItem,
                                              permission, permissions, account, settingsOpener, composition.workspace));

    AppDelegate::Collaborators collaborators{defaults,
                                             notifications,
                                             scheduler,
                                             expansion,
                                             updates.requiredUpdates,
                                             auth,
                                             sharedSync,
                                             account.services->eventStream(),
                                             permissions,
                                             permission,
                                             *composition.secureInput,
                                             *hotKeys,
                                             windows,
                                             inlineSearch,
                                             notices,
                                             fillIn,
                                             library->opened.recoveryState};
    addShellOperations(collaborators, *library, updates, analytics, loginItem, arguments.launchedAtLogin);
    // Without a tray the menu goes into the main window's menu bar.
    std::unique_ptr<MenuController> menus;
    collaborators.mainWindowCreated = [&menus, hasTray](MainWindow* window) {
        if (!hasTray && menus)
            menus->addMenu(window->menuBar()->addMenu(QObject::tr("Quillmark")));
    };
    AppDelegate delegate(collaborators);
    menus = std::make_unique<MenuController>(updates.required, updates.appUpdates, defaults,
                                             [&delegate](MenuAction action) { delegate.performMenuAction(action); });
    MenuController* menuController = menus.get();
    const WindowShortcuts windowShortcuts([&delegate](MenuAction action) { delegate.performMenuAction(action); });
    permissions.addObserver([menuController, &permissions] { menuController->setReadiness(permissions.readiness()); });
    QMenu trayMenu;
    QSystemTrayIcon tray(QApplication::windowIcon());
    if (hasTray)
        showTrayMenu(*menus, trayMenu, tray);
    connectApplicationEvents(app, instance, delegate, urls, *fillIn);

    delegate.applicationDidFinishLaunching();
    for (const QString& url : arguments.urls)
        urls.handleURL(url);
    const int status = app.exec();
    // Capture threads end before the objects they call into (the road stops its own when it goes).
    hotKeys->stop();
    waitForBackgroundJobs();
    return status;
}

} // namespace
} // namespace quillmark

int main(int argc, char** argv) {
    // Started before the toolkit loads, so that the accessibility services are up when the road asks for them.
    const quillmark::AccessibilityServicesWarmUp accessibilityServices;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quillmark"));
    QApplication::setDesktopFileName(QStringLiteral("quillmark"));
    // Closing the last window leaves Quillmark running in the background.
    QApplication::setQuitOnLastWindowClosed(false);
    return quillmark::run(app);
}
