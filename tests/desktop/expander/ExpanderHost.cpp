// The program's expansion road (ExpansionComposition, exactly as the program builds it) in a process of its
// own on the test display, over a library the job fills, with probes that report what the tests look for.
// The test executable's own Qt runs offscreen and cannot serve the clipboard or show panels to other clients.
//
//   qm_expander_host <job.json>
//
// Job: {"database": "/path/quillmark.sqlite", "triggerMode": "immediate", "screenshots": "/dir/prefix-",
//       "snippets": [{"abbreviation": ";today", "content": "Today is %Y-%m-%d.", "contentType": "plainText",
//                     "scriptType": "shell", "blockedApps": "com.a,com.b", "imageFile": "/path/picture.tiff"}]}
// ("imageFile": the image snippet's picture, stored as the editor stores it)
//
// Output lines: READY (capture runs over the loaded library), RUN 1|0 after every run (whether content went in),
// FRONT <pid> once the road has taken in that another application is in front (what was typed before is
// forgotten by then),
// SHOWN suggestion|fillin <x> <y> <width> <height> <monotonic ns> when a panel appears (X root coordinates),
// HIDDEN suggestion|fillin <monotonic ns> when it goes, ERROR <text>. With "screenshots", the screen is saved
// as <prefix><panel>.png once a panel has been drawn.
#include "app/ExpansionComposition.h"
#include "expansion/ExpansionCoordinator.h"
#include "library/DatabaseQueue.h"
#include "library/Migrations.h"
#include "library/SharedSnippetCache.h"
#include "library/SnippetStore.h"
#include "platform/x11/X11Workspace.h"
#include "support/Clock.h"
#include "ui/panels/FillInBubble.h"
#include "ui/panels/SuggestionPanel.h"

#include "support/FakeUserDefaults.h"

#include <QApplication>
#include <QFile>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <ctime>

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
    if (o.contains("imageFile")) {
        QFile image(o.value("imageFile").toString());
        if (image.open(QIODevice::ReadOnly))
            s.richContent = image.readAll();
    }
    s.createdAt = now;
    s.updatedAt = now;
    return s;
}

qint64 monotonicNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Watches every window of the process for the panels of the road appearing and going.
class PanelProbe final : public QObject {
public:
    PanelProbe(ExpansionComposition& road, QString screenshotPrefix)
        : road_(road), screenshotPrefix_(std::move(screenshotPrefix)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show && event->type() != QEvent::Hide)
            return false;
        auto* window = qobject_cast<QWidget*>(watched);
        if (!window || !window->isWindow())
            return false;
        const qint64 at = monotonicNs();
        if (event->type() == QEvent::Hide) {
            if (const char* name = shown_.value(window)) {
                shown_.remove(window);
                say(QByteArray("HIDDEN ") + name + ' ' + QByteArray::number(at));
            }
            return false;
        }
        // The form is named the road's form before it is shown, the suggestion panel right after: that one
        // is told on the next turn.
        if (window == road_.fillInBubble->panel()) {
            report(window, "fillin", at);
            return false;
        }
        QPointer<QWidget> guard(window);
        QTimer::singleShot(0, this, [this, guard, at] {
            if (guard && guard == road_.suggestionPanel->panel())
                report(guard, "suggestion", at);
        });
        return false;
    }

    void report(QWidget* window, const char* name, qint64 at) {
        shown_.insert(window, name);
        const QRect frame = window->frameGeometry();
        say(QByteArray("SHOWN ") + name + ' ' + QByteArray::number(frame.x()) + ' ' + QByteArray::number(frame.y()) +
            ' ' + QByteArray::number(frame.width()) + ' ' + QByteArray::number(frame.height()) + ' ' +
            QByteArray::number(at));
        if (!screenshotPrefix_.isEmpty())
            saveScreenOnceDrawn(window, QString::fromLatin1(name));
    }

private:
    // The window paints on its next turns of the event loop; the screen is read once it did.
    void saveScreenOnceDrawn(QWidget* window, const QString& name) {
        QPointer<QWidget> guard(window);
        QTimer::singleShot(150, this, [this, guard, name] {
            if (!guard || !guard->isVisible())
                return;
            QScreen* screen = guard->screen();
            if (screen && screen->grabWindow(0).save(screenshotPrefix_ + name + QStringLiteral(".png")))
                say("SCREENSHOT " + name.toUtf8());
        });
    }

    ExpansionComposition& road_;
    QString screenshotPrefix_;
    QHash<QWidget*, const char*> shown_;
};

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

    ExpansionComposition::Inputs inputs;
    inputs.store = store;
    inputs.sharedCache = cache;
    inputs.userDefaults = defaults;
    inputs.clock = clock;
    inputs.onRunFinished = [](bool inserted) { say(inserted ? "RUN 1" : "RUN 0"); };
    ExpansionComposition road(std::move(inputs));
    if (!road.accessibilityReachable())
        say("NO-ACCESSIBILITY");
    const auto coordinator = road.coordinator;
    PanelProbe probe(road, job.value("screenshots").toString());
    app.installEventFilter(&probe);

    QFutureWatcher<void> started;
    QObject::connect(&started, &QFutureWatcher<void>::finished, &app, [&] {
        if (!coordinator->isRunning()) {
            say("ERROR capture did not start");
            return;
        }
        // After the capture's own observer, which forgets the typing when the application in front changes:
        // keys typed after this line are kept. Without a window manager the change is seen by polling, some
        // time after the focus moved.
        road.workspace->addActivationObserver([](const RunningApplication& application) {
            say("FRONT " + QByteArray::number(application.processIdentifier));
        });
        // A window that took the focus before the road started is in front without any change to tell of.
        road.workspace->refreshFrontmostApplication();
        if (const auto front = road.workspace->frontmostApplication())
            say("FRONT " + QByteArray::number(front->processIdentifier));
        say("READY");
    });
    started.setFuture(coordinator->start());
    return QApplication::exec();
}
