#include "app/ExpansionComposition.h"

#include "app/FillInBridge.h"
#include "capture/CaretAnchor.h"
#include "capture/KeystrokeMonitor.h"
#include "capture/TypeAheadLog.h"
#include "expansion/ExpansionCoordinator.h"
#include "expansion/ExpansionRun.h"
#include "expansion/insertion/ClipboardTransactionActor.h"
#include "expansion/insertion/InsertionSleeper.h"
#include "expansion/insertion/PreparedExpansionInserter.h"
#include "expansion/insertion/TextInserter.h"
#include "platform/x11/AtspiAccessibility.h"
#include "platform/x11/LinuxApplicationLists.h"
#include "platform/x11/QtScreens.h"
#include "platform/x11/X11InputSource.h"
#include "platform/x11/X11KeyEventSource.h"
#include "platform/x11/X11KeyInjector.h"
#include "platform/x11/X11Pasteboard.h"
#include "platform/x11/X11SecureInput.h"
#include "platform/x11/X11Session.h"
#include "platform/x11/X11Workspace.h"
#include "support/Clock.h"
#include "support/Log.h"
#include "ui/panels/FillInBubble.h"
#include "ui/panels/InlineSearchPanel.h"
#include "ui/panels/InlineSearchViewModel.h"
#include "ui/panels/SharedSuggestionPanelPresenter.h"
#include "ui/panels/SuggestionPanel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

#include <memory>
#include <vector>

// The caret search's step-by-step lines are for debugging: off unless the logging rules ask for them.
Q_LOGGING_CATEGORY(lcCaretAnchor, "app.quillmark.CaretAnchor", QtInfoMsg)

namespace quillmark {

namespace {

QString applicationClipboardText() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    return data && data->hasText() ? data->text() : QString();
}

} // namespace

ExpansionComposition::ExpansionComposition(Inputs inputs) {
    // Reaching the accessibility bus (starting it, when the desktop has not yet) and joining it are blocking
    // round trips to other processes that take a good part of a launch. They run on a worker thread while this
    // one builds the rest and the shell is wired, and the library is read on another.
    accessibility = std::make_shared<AtspiAccessibility>();
    accessibilityStarting_ = std::async(std::launch::async, [accessibility = accessibility] {
        AccessibilityStart started;
        // Applications load their accessibility bridge at their own start, and only while the bus is on: with
        // it off, no caret can be found in any application started from now on, so it is switched on first.
        if (isAccessibilityBusEnabled() == false) {
            started.switchedOnBus = switchOnAccessibilityBus();
            if (started.switchedOnBus)
                qCInfo(lcApp) << "Accessibility bus was off: switched it on; applications started before need a "
                                 "restart to show their caret";
            else
                qCWarning(lcApp) << "Accessibility bus is off and could not be switched on";
        }
        // Without the accessibility bus, expansion still runs; carets fall back to the pointer, and readiness
        // asks for the bus again.
        started.reachable = accessibility->start();
        if (!started.reachable)
            qCWarning(lcApp) << "Accessibility bus not reachable yet";
        return started;
    });

    session = std::make_shared<X11Session>();
    secureInput = std::make_shared<X11SecureInput>(accessibility);
    workspace = std::make_shared<X11Workspace>(session);
    inputSource = std::make_shared<X11InputSource>(session);
    screens = std::make_shared<QtScreens>();
    keySource = std::make_shared<X11KeyEventSource>(session, secureInput);
    monitor = std::make_shared<KeystrokeMonitor>(keySource, inputSource, workspace, inputs.clock);

    // The caret search reads these for every panel it places. Its step-by-step lines are for whoever debugs
    // it, in the log; standard output stays the user's.
    CaretAnchor::Services caret;
    caret.accessibility = accessibility.get();
    caret.workspace = workspace.get();
    caret.screens = screens.get();
    caret.clock = inputs.clock.get();
    caret.printLine = [](const QString& line) { qCDebug(lcCaretAnchor).noquote() << line; };
    caret.isPlatformElectronApp = isLinuxElectronApp;
    caret.isPlatformChromiumBrowser = isLinuxChromiumBrowser;
    caret.isPlatformTerminal = isLinuxTerminal;
    caret.terminalWindow = [workspace = workspace.get()](qint32 pid) -> std::optional<CaretAnchor::TerminalWindow> {
        const auto view = workspace->terminalView(pid);
        if (!view)
            return std::nullopt;
        CaretAnchor::TerminalWindow window;
        window.frame = QRectF(view->frame);
        if (view->cell)
            window.cell = QSizeF(*view->cell);
        if (view->cursor)
            window.cursor = QRectF(*view->cursor);
        return window;
    };
    caret.isBuildingTree = [accessibility = accessibility.get()](qint32 pid) {
        return accessibility->isBuildingTree(pid);
    };
    CaretAnchor::setServices(caret);
    activationToken_ = workspace->addActivationObserver(
        [this](const RunningApplication& application) { requestWebTree(qint32(application.processIdentifier), 0); });
    // The application in front at launch came to the front before we could see it: a browser there is asked now,
    // not at the first key typed in it.
    if (const auto front = workspace->frontmostApplication())
        requestWebTree(qint32(front->processIdentifier), 0);

    suggestionPanel = std::make_unique<SuggestionPanel>(screens.get());
    SuggestionPanel::setShared(suggestionPanel.get());

    ExpansionCoordinator::Dependencies dependencies;
    dependencies.store = inputs.store;
    dependencies.sharedCache = inputs.sharedCache;
    dependencies.monitor = monitor;
    dependencies.suggestions = std::make_shared<SharedSuggestionPanelPresenter>();
    dependencies.inputSource = inputSource;
    dependencies.workspace = workspace;
    dependencies.userDefaults = inputs.userDefaults;
    dependencies.clock = inputs.clock;
    dependencies.isAccessibilityTrusted =
        inputs.isAccessibilityTrusted ? std::move(inputs.isAccessibilityTrusted) : [] { return true; };
    coordinator = ExpansionCoordinator::create(std::move(dependencies));
    // The launch's own requests for a reload join this one unless the library changes meanwhile.
    coordinator->reloadSnippets();

    // Insertion: keys through XTEST, content through the clipboard and the paste chord of the application in
    // front (terminals paste on another chord than Ctrl+V; xterm pastes only the primary selection).
    injector = std::make_unique<X11KeyInjector>(session);
    pasteboard = std::make_unique<X11Pasteboard>(QClipboard::Clipboard);
    primarySelection = std::make_unique<X11Pasteboard>(QClipboard::Selection);
    textInserter =
        std::make_unique<TextInserter>(*pasteboard, *primarySelection, *injector, *workspace, linuxPasteChord);
    sleeper = std::make_unique<EventLoopSleeper>();
    clipboardActor = std::make_unique<ClipboardTransactionActor>(*textInserter, *sleeper);
    inserter = std::make_shared<PreparedExpansionInserter>(*injector, *workspace, *accessibility, *coordinator,
                                                           *clipboardActor, *sleeper);
    // The user's keys and our marks in the display's order: keys typed while a snippet is pasted stay after it.
    auto typeAheadLog = std::make_shared<TypeAheadLog>();
    monitor->setTypeAheadLog(typeAheadLog);
    inserter->setTypeAheadLog(typeAheadLog);
    ExpansionRun::Dependencies runDependencies;
    runDependencies.coordinator = coordinator;
    runDependencies.workspace = workspace;
    runDependencies.accessibility = accessibility;
    runDependencies.inserter = inserter;
    runDependencies.usageEvents = std::move(inputs.usageEvents);
    runDependencies.clipboardText = inputs.clipboardText ? std::move(inputs.clipboardText) : applicationClipboardText;
    runDependencies.onRunFinished = [next = std::move(inputs.onRunFinished)](bool inserted) {
        qCDebug(lcApp, "Expansion run ended: %s", inserted ? "inserted" : "nothing inserted");
        if (next)
            next(inserted);
    };
    run = ExpansionRun::install(std::move(runDependencies));

    // The fill-in form waits for its answers on the expansion's own thread and opens at the caret the run
    // measured.
    fillInBubble = std::make_unique<FillInBubble>(screens.get(), workspace.get());
    FillInBubble::setShared(fillInBubble.get());
    FillInBubble* bubble = fillInBubble.get();
    fillIn = std::make_shared<FillInBridge>([bubble](const QList<FillInField>& fields,
                                                     std::function<void(FillInBridge::Values)> onSubmit,
                                                     std::function<void()> onCancel) {
        bubble->show(
            fields, [onSubmit](const QHash<QString, QString>& values) { onSubmit(values); }, onCancel);
    });
    coordinator->setFillInProvider(fillIn);

    store_ = std::move(inputs.store);
    sharedCache_ = std::move(inputs.sharedCache);
}

void ExpansionComposition::requestWebTree(qint32 pid, int attempt) {
    static constexpr int retryDelaysMs[] = {500, 1500, 4000};
    const auto front = workspace->frontmostApplication();
    if (!front || qint32(front->processIdentifier) != pid)
        return;
    // The accessibility interface is used from this thread only once its start on the worker thread is over.
    if (accessibilityStartFinished()) {
        const bool electron = CaretAnchor::enableAccessibilityForElectronApp(pid);
        const bool chromium = CaretAnchor::enableAccessibilityForChromiumBrowser(pid);
        if (!electron && !chromium)
            return;
    }
    if (attempt < int(std::size(retryDelaysMs)))
        QTimer::singleShot(retryDelaysMs[attempt], webTreeTimers_.get(),
                           [this, pid, attempt] { requestWebTree(pid, attempt + 1); });
}

bool ExpansionComposition::accessibilityStartFinished() const {
    return accessibilityStarted_ ||
           accessibilityStarting_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

ExpansionComposition::~ExpansionComposition() {
    workspace->removeActivationObserver(activationToken_);
    // The accessibility's start ends before anything it may call into goes.
    awaitAccessibilityStart();
    // No answer comes any more to a form still waiting, and no sleep outlives the insertion it paces.
    fillIn->cancelAll();
    sleeper->cancelAll();
    // The capture thread calls into the coordinator and the monitor: it ends before they do.
    coordinator->stop();
    monitor->stop();
    CaretAnchor::setServices({});
    CaretAnchor::clearRecentAnchor();
    // The desktop keeps the accessibility bus as we leave it, for every session to come.
    if (restoreAccessibilityBus())
        qCInfo(lcApp) << "Accessibility bus switched off again, as it was before the launch";
    // The screen-lock listener receives session-bus signals. Destroying such a receiver makes Qt's D-Bus thread
    // unhook it with a blocking hand-off, which at quit can meet that thread delivering a signal and hang the
    // process for good (seen as a quit that never ended). It is kept until the process ends instead; it holds
    // no resource the system does not take back then.
    static auto* const keptUntilExit = new std::vector<std::shared_ptr<const SecureInput>>();
    keptUntilExit->push_back(secureInput);
}

InlineSearchPanel& ExpansionComposition::searchPanel() {
    if (!searchPanel_) {
        searchPanel_ = std::make_unique<InlineSearchPanel>(InlineSearchSources::fromLibrary(store_, sharedCache_),
                                                           screens.get(), workspace.get());
        InlineSearchPanel::setShared(searchPanel_.get());
    }
    return *searchPanel_;
}

const ExpansionComposition::AccessibilityStart& ExpansionComposition::awaitAccessibilityStart() const {
    if (!accessibilityStarted_)
        accessibilityStarted_ = accessibilityStarting_.get();
    return *accessibilityStarted_;
}

bool ExpansionComposition::switchedOnAccessibilityBus() const {
    return awaitAccessibilityStart().switchedOnBus;
}

bool ExpansionComposition::accessibilityReachable() const {
    return awaitAccessibilityStart().reachable;
}

} // namespace quillmark
