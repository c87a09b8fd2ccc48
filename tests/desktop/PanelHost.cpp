// Shows one of our panels on a real X display for the desktop tests, over the X11 workspace, and plays the
// part of the caller: what the panel hands back is typed into whatever window has the keyboard at that
// moment (with xdotool), so a test sees exactly where an insertion would land.
//
//   qm_panel_host fillin [--anchor x,y,w,h] [--screenshot PATH] LABEL...   (a label "date:When" asks a date)
//   qm_panel_host search [--screenshot PATH] SNIPPET...                    (a snippet is "title|abbr|content")
//   qm_panel_host screenshot PATH [WINDOW]   a picture of one window (or the whole screen) of the display
//
// QM_PANEL_PALETTE=dark in the environment shows them over a dark palette.
//
// Output lines:
//   SHOWN                 the panel has the keyboard
//   OK <x> <y>            where the date step's button is (root coordinates)
//   SCREENSHOT <path>     the whole screen was saved, once typing into the panel paused
//   FOCUSED <0|1>         whether the window that had the keyboard before has it again, when the caller hears
//   COMPLETE <json>       the fill-in answers      CANCEL     the fill-in was cancelled
//   SELECT <title>        the chosen snippet       RESULTS <n> the search list changed
//   INSERTED              the answer was typed
//   ACTIVATED <pid>       the workspace reported another frontmost process
#include "HostOutput.h"

#include "expansion/PendingFillInAnchor.h"
#include "platform/x11/QtScreens.h"
#include "platform/x11/X11Session.h"
#include "platform/x11/X11Workspace.h"
#include "ui/panels/FillInBubble.h"
#include "ui/panels/InlineSearchContentView.h"
#include "ui/panels/InlineSearchPanel.h"
#include "ui/panels/PanelFocusReturn.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPalette>
#include <QProcess>
#include <QTimer>

#include <cstdio>
#include <memory>

using namespace quillmark;

namespace {

using quillmark::test::writeLine;

void typeIntoFocusedWindow(const QString& text) {
    if (!text.isEmpty())
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"), text});
    writeLine("INSERTED");
}

void saveScreenshot(const QString& path) {
    QApplication::processEvents();
    if (quillmark::test::saveWindowPicture(0, path))
        writeLine("SCREENSHOT " + path.toUtf8());
}

// Calls `then` once `ready` holds, checking on every turn of a short timer.
void whenReady(std::function<bool()> ready, std::function<void()> then) {
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, ready = std::move(ready), then = std::move(then)] {
        if (!ready())
            return;
        poll->stop();
        poll->deleteLater();
        then();
    });
    poll->start(10);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("qm_panel_host"));
    // QM_PANEL_PALETTE=dark shows the panels over a dark palette, as a dark desktop theme would.
    if (qgetenv("QM_PANEL_PALETTE") == "dark") {
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(45, 45, 48));
        dark.setColor(QPalette::WindowText, QColor(235, 235, 235));
        dark.setColor(QPalette::Base, QColor(30, 30, 32));
        dark.setColor(QPalette::Text, QColor(235, 235, 235));
        dark.setColor(QPalette::AlternateBase, QColor(52, 52, 56));
        dark.setColor(QPalette::Button, QColor(58, 58, 62));
        dark.setColor(QPalette::ButtonText, QColor(235, 235, 235));
        dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
        dark.setColor(QPalette::HighlightedText, Qt::white);
        dark.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
        QApplication::setPalette(dark);
    }
    QStringList args = app.arguments().mid(1);
    const QString mode = args.value(0);
    args.removeFirst();
    QString screenshot;
    std::optional<CaretAnchor> anchor;
    QStringList rest;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--screenshot") && i + 1 < args.size()) {
            screenshot = args[++i];
        } else if (args[i] == QLatin1String("--anchor") && i + 1 < args.size()) {
            const QStringList parts = args[++i].split(QLatin1Char(','));
            if (parts.size() == 4)
                anchor = CaretAnchor{
                    QRectF(parts[0].toDouble(), parts[1].toDouble(), parts[2].toDouble(), parts[3].toDouble()), 0, true,
                    CaretAnchor::Placement::caret};
        } else {
            rest << args[i];
        }
    }

    if (mode == QLatin1String("screenshot")) {
        return quillmark::test::saveWindowPicture(rest.value(1).toULongLong(), rest.value(0)) ? 0 : 1;
    }

    auto session = std::make_shared<X11Session>();
    X11Workspace workspace(session);
    QtScreens screens;
    workspace.addActivationObserver(
        [](const RunningApplication& app) { writeLine("ACTIVATED " + QByteArray::number(app.processIdentifier)); });

    if (mode == QLatin1String("fillin")) {
        QList<FillInField> fields;
        for (const QString& label : rest) {
            FillInField field;
            field.id = QUuid::createUuid();
            if (label.startsWith(QLatin1String("date:"))) {
                field.type = FillInFieldType::datePicker;
                field.label = label.mid(5);
            } else {
                field.label = label;
            }
            fields << field;
        }
        pendingFillInAnchor().set(anchor);
        auto* bubble = new FillInBubble(
            &screens, &workspace, [] { return BubbleSize(BubbleSize::medium); }, &app);
        const quint64 target = workspace.focusedWindow();
        bubble->show(
            fields,
            [&](const QHash<QString, QString>& values) {
                writeLine("FOCUSED " + QByteArray::number(workspace.isWindowFocused(target) ? 1 : 0));
                QJsonObject object;
                QStringList ordered;
                for (const FillInField& f : fields) {
                    object.insert(f.label, values.value(f.label));
                    ordered << values.value(f.label);
                }
                writeLine("COMPLETE " + QJsonDocument(object).toJson(QJsonDocument::Compact));
                typeIntoFocusedWindow(ordered.join(QLatin1Char(' ')));
                QTimer::singleShot(0, &app, &QApplication::quit);
            },
            [&] {
                writeLine("FOCUSED " + QByteArray::number(workspace.isWindowFocused(target) ? 1 : 0));
                writeLine("CANCEL");
                QTimer::singleShot(0, &app, &QApplication::quit);
            });
        // The screenshot shows the first step once typing has paused (a date step at once).
        auto* shotTimer = new QTimer(&app);
        shotTimer->setSingleShot(true);
        shotTimer->setInterval(300);
        QObject::connect(shotTimer, &QTimer::timeout, &app, [screenshot] { saveScreenshot(screenshot); });
        whenReady([bubble] { return bubble->panel() && bubble->panel()->isActiveWindow(); },
                  [bubble, screenshot, shotTimer] {
                      writeLine("SHOWN");
                      if (screenshot.isEmpty())
                          return;
                      if (!bubble->textField()) {
                          const QPoint ok = bubble->okButton()->mapToGlobal(bubble->okButton()->rect().center());
                          writeLine("OK " + QByteArray::number(ok.x()) + ' ' + QByteArray::number(ok.y()));
                          shotTimer->start();
                          return;
                      }
                      QObject::connect(bubble->textField(), &QLineEdit::textChanged, shotTimer,
                                       [shotTimer] { shotTimer->start(); });
                  });
        return app.exec();
    }

    if (mode == QLatin1String("search")) {
        std::vector<Snippet> library;
        for (const QString& spec : rest) {
            const QStringList parts = spec.split(QLatin1Char('|'));
            Snippet s;
            s.id = QUuid::createUuid();
            s.title = parts.value(0);
            s.abbreviation = parts.value(1);
            s.content = parts.value(2);
            library.push_back(s);
        }
        InlineSearchSources sources;
        sources.enabledSnippets = [library] { return library; };
        sources.activeSharedSnippets = [] { return std::vector<CachedSharedSnippet>{}; };
        auto* panel = new InlineSearchPanel(sources, &screens, &workspace, &app);
        panel->onSelect = [&, panel](const Snippet& snippet) {
            writeLine("FOCUSED " +
                      QByteArray::number(workspace.isWindowFocused(panel->focusReturn()->target()) ? 1 : 0));
            writeLine("SELECT " + snippet.title.toUtf8());
            typeIntoFocusedWindow(snippet.content);
            QTimer::singleShot(0, &app, &QApplication::quit);
        };
        // The screenshot shows the list once typing has paused.
        QTimer shotTimer;
        shotTimer.setSingleShot(true);
        shotTimer.setInterval(300);
        QObject::connect(&shotTimer, &QTimer::timeout, &app, [screenshot] { saveScreenshot(screenshot); });
        QObject::connect(panel->viewModel(), &InlineSearchViewModel::resultsChanged, &app, [&, panel] {
            const qsizetype count = panel->viewModel()->results().size();
            writeLine("RESULTS " + QByteArray::number(count));
            if (count > 0 && !screenshot.isEmpty())
                shotTimer.start();
        });
        panel->show();
        whenReady([panel] { return panel->window()->isActiveWindow(); }, [] { writeLine("SHOWN"); });
        return app.exec();
    }

    std::fprintf(stderr, "usage: qm_panel_host fillin|search ...\n");
    return 2;
}
