// The whole expansion road as the application wires it, in a process of its own on the test display: the
// capture, the coordinator, the expansion run and the insertion through the real clipboard (the test
// executable's own Qt runs offscreen and cannot serve the clipboard to other clients).
//
//   qm_expander_host <job.json>
//
// Job: {"database": "/path/quillmark.sqlite", "triggerMode": "immediate",
//       "snippets": [{"abbreviation": ";today", "content": "Today is %Y-%m-%d.", "contentType": "plainText",
//                     "scriptType": "shell", "blockedApps": "com.a,com.b"}]}
//
// Output lines: READY (capture runs over the loaded library), RUN 1|0 after every run (whether content went in),
// ERROR <text>.
#include "capture/CaretAnchor.h"
#include "capture/KeystrokeMonitor.h"
#include "expansion/ClipboardTransactionActor.h"
#include "expansion/ExpansionCoordinator.h"
#include "expansion/ExpansionRun.h"
#include "expansion/InsertionSleeper.h"
#include "expansion/PreparedExpansionInserter.h"
#include "expansion/TextInserter.h"
#include "library/DatabaseQueue.h"
#include "library/Migrations.h"
#include "library/SharedSnippetCache.h"
#include "library/SnippetStore.h"
#include "platform/x11/AtspiAccessibility.h"
#include "platform/x11/LinuxApplicationLists.h"
#include "platform/x11/QtScreens.h"
#include "platform/x11/X11InputSource.h"
#include "platform/x11/X11KeyEventSource.h"
#include "platform/x11/X11KeyInjector.h"
#include "platform/x11/X11Pasteboard.h"
#include "platform/x11/X11Session.h"
#include "platform/x11/X11Workspace.h"
#include "support/Clock.h"

#include "support/FakeUserDefaults.h"

#include <QApplication>
#include <QFile>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

using namespace quillmark;

namespace {

void say(const QByteArray& line) {
    std::fwrite(line.constData(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

Snippet snippetFrom(const QJsonObject& o, const QDateTime& now) {
    Snippet s;
    s.id = QUuid::createUuid();
    s.abbreviation = o.value("abbreviation").toString();
    s.title = s.abbreviation;
    s.content = o.value("content").toString();
    s.contentType = contentTypeFromRaw(o.value("contentType").toString(QStringLiteral("plainText")))
                        .value_or(ContentType::plainText);
    if (o.contains("scriptType"))
        s.scriptType = scriptTypeFromRaw(o.value("scriptType").toString());
    if (o.contains("blockedApps"))
        s.allowedBundleIds = o.value("blockedApps").toString();
    s.createdAt = now;
    s.updatedAt = now;
    return s;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (app.arguments().size() < 2) {
        say("ERROR usage");
        return 2;
    }
    QFile jobFile(app.arguments().at(1));
    if (!jobFile.open(QIODevice::ReadOnly)) {
        say("ERROR cannot read the job");
        return 2;
    }
    const QJsonObject job = QJsonDocument::fromJson(jobFile.readAll()).object();

    auto clock = Clock::system();
    auto queue = std::make_shared<DatabaseQueue>(job.value("database").toString(), DatabaseQueue::Mode::readWrite);
    Migrations::apply(*queue);
    auto cache = std::make_shared<SharedSnippetCache>(queue);
    auto store = std::make_shared<SnippetStore>(queue, clock, *cache);
    for (const QJsonValue value : job.value("snippets").toArray())
        store->createSnippet(snippetFrom(value.toObject(), clock->now()));
    auto defaults = std::make_shared<FakeUserDefaults>();
    defaults->registerDefaults({{QStringLiteral("expansionEnabled"), true}}); // as the application registers it
    if (job.contains("triggerMode"))
        defaults->set(QStringLiteral("triggerMode"), job.value("triggerMode").toString());

    auto session = std::make_shared<X11Session>();
    auto workspace = std::make_shared<X11Workspace>(session);
    auto inputSource = std::make_shared<X11InputSource>(session);
    auto monitor =
        std::make_shared<KeystrokeMonitor>(std::make_shared<X11KeyEventSource>(session), inputSource, workspace, clock);
    auto accessibility = std::make_shared<AtspiAccessibility>();
    accessibility->start();
    QtScreens screens;
    CaretAnchor::Services caretServices;
    caretServices.accessibility = accessibility.get();
    caretServices.workspace = workspace.get();
    caretServices.screens = &screens;
    caretServices.clock = clock.get();
    caretServices.printLine = [](const QString&) {};
    CaretAnchor::setServices(caretServices);

    ExpansionCoordinator::Dependencies deps;
    deps.store = store;
    deps.sharedCache = cache;
    deps.monitor = monitor;
    deps.inputSource = inputSource;
    deps.workspace = workspace;
    deps.userDefaults = defaults;
    deps.clock = clock;
    deps.isAccessibilityTrusted = [] { return true; };
    const auto coordinator = ExpansionCoordinator::create(deps);

    X11KeyInjector injector(session);
    X11Pasteboard pasteboard;
    EventLoopSleeper sleeper;
    TextInserter textInserter(pasteboard, injector, *workspace, linuxPasteChord);
    ClipboardTransactionActor actor(textInserter, sleeper);
    auto inserter =
        std::make_shared<PreparedExpansionInserter>(injector, *workspace, *accessibility, *coordinator, actor, sleeper);
    ExpansionRun::Dependencies runDeps;
    runDeps.coordinator = coordinator;
    runDeps.workspace = workspace;
    runDeps.accessibility = accessibility;
    runDeps.inserter = inserter;
    runDeps.onRunFinished = [](bool inserted) { say(inserted ? "RUN 1" : "RUN 0"); };
    const auto run = ExpansionRun::install(runDeps);

    QFutureWatcher<void> started;
    QObject::connect(&started, &QFutureWatcher<void>::finished, &app, [&] {
        if (coordinator->isRunning())
            say("READY");
        else
            say("ERROR capture did not start");
    });
    started.setFuture(coordinator->start());
    const int status = QApplication::exec();
    coordinator->stop();
    return status;
}
