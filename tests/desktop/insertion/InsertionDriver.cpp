// The insertion as the application runs it, in a process of its own on the test display: the desktop tests
// need a real X client that owns and serves the clipboard (the test executable's own Qt runs offscreen).
//
//   qm_insertion_driver <job.json>        capture the focused field, insert, report, then keep serving
//   qm_insertion_driver --own <items.json> [<primary items.json>]
//                                          own the clipboard with the given formats (another client), and the
//                                          primary selection with the second file's
//   qm_insertion_driver --write <items.json>
//                                          write the clipboard as an insertion does, and say "FETCHES <n>" and
//                                          "REFUSALS <n>" whenever the count of fetches of that content, or of
//                                          requests for formats it lacks, changes
//
// Job: {"goFile": "/path" (start once it exists), "focusWaitMs": 5000, "trigger": "g", "deleteCount": 4, "text":
// "Dear%key:enter%Sir", "cursorOffset": 2,
//       "rtf": "...", "plainText": "...", "tiffFile": "/path",
//       "afterPaste": {"delayMs": 50, "program": "xclip", "arguments": [...]}}
// Items: {"text/plain": "<base64>", ...}
//
// Output lines: READY, CAPTURED <pid> <has element>, PASTED (the paste chord went out), OTHER CLIENT STARTED <ms
// after the paste>, RESULT true|false,
// OWNED, ERROR <text>.
#include "expansion/insertion/AttemptValidator.h"
#include "expansion/insertion/ClipboardTransactionActor.h"
#include "expansion/insertion/InsertionSleeper.h"
#include "expansion/insertion/PreparedExpansionInserter.h"
#include "expansion/insertion/TextInserter.h"
#include "expansion/macros/KeyAction.h"
#include "platform/x11/AtspiAccessibility.h"
#include "platform/x11/LinuxApplicationLists.h"
#include "platform/x11/X11KeyInjector.h"
#include "platform/x11/X11Pasteboard.h"
#include "platform/x11/X11Workspace.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QProcess>
#include <QTimer>

#include <cstdio>

using namespace quillmark;

namespace {

void say(const QByteArray& line) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QJsonObject readJson(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

class AlwaysCurrent final : public AttemptValidator {
public:
    bool revalidateAttempt(const ExpansionInputState::Attempt&, const Snippet&) override { return true; }
};

// Tells when the paste chord went out, and starts the "other client" of a test a set time after it (but not
// before the target has fetched our content: a target slowed down by a loaded machine would otherwise paste
// the other client's text, which says nothing about our restore).
class ObservedInjector final : public KeyInjector {
public:
    ObservedInjector(KeyInjector& inner, Pasteboard& pasteboard, QJsonObject afterPaste)
        : inner_(inner), pasteboard_(pasteboard), afterPaste_(std::move(afterPaste)) {}
    bool postKey(quint16 code, quint64 modifiers) override {
        const bool posted = inner_.postKey(code, modifiers);
        const bool pasteChord = (code == keycode::v && (modifiers & modifier::control)) ||
                                (code == keycode::insert && (modifiers & modifier::shift));
        if (posted && pasteChord) {
            say("PASTED");
            if (!afterPaste_.isEmpty()) {
                since_.start();
                poll_.setInterval(2);
                QObject::connect(&poll_, &QTimer::timeout, [this] { startOtherClientWhenDue(); });
                poll_.start();
            }
        }
        return posted;
    }
    bool canPost(quint16 code, quint64 modifiers) override { return inner_.canPost(code, modifiers); }

private:
    void startOtherClientWhenDue() {
        if (since_.elapsed() < afterPaste_.value("delayMs").toInt() || !pasteboard_.ownWriteWasRead())
            return;
        poll_.stop();
        QStringList arguments;
        for (const auto& a : afterPaste_.value("arguments").toArray())
            arguments << a.toString();
        QProcess::startDetached(afterPaste_.value("program").toString(), arguments);
        say("OTHER CLIENT STARTED " + QByteArray::number(since_.elapsed()));
        afterPaste_ = {};
    }

    KeyInjector& inner_;
    Pasteboard& pasteboard_;
    QJsonObject afterPaste_;
    QElapsedTimer since_;
    QTimer poll_;
};

QMimeData* mimeDataFrom(const QString& path) {
    const QJsonObject items = readJson(path);
    auto* data = new QMimeData;
    for (auto it = items.begin(); it != items.end(); ++it)
        data->setData(it.key(), QByteArray::fromBase64(it.value().toString().toLatin1()));
    return data;
}

int ownClipboard(const QString& path, const QString& primaryPath) {
    QGuiApplication::clipboard()->setMimeData(mimeDataFrom(path), QClipboard::Clipboard);
    if (!primaryPath.isEmpty())
        QGuiApplication::clipboard()->setMimeData(mimeDataFrom(primaryPath), QClipboard::Selection);
    say("OWNED");
    return QApplication::exec();
}

int writeAndCountFetches(const QString& path) {
    X11Pasteboard pasteboard(QClipboard::Clipboard);
    const QJsonObject items = readJson(path);
    PasteboardItem item;
    for (auto it = items.begin(); it != items.end(); ++it)
        item.representations.append({it.key(), QByteArray::fromBase64(it.value().toString().toLatin1())});
    pasteboard.clearAndWrite({item});
    say("OWNED");
    int said = 0;
    int refusalsSaid = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (const int fetches = pasteboard.ownWriteFetches(); fetches != said) {
            said = fetches;
            say("FETCHES " + QByteArray::number(fetches));
        }
        if (const int refusals = pasteboard.ownWriteRefusals(); refusals != refusalsSaid) {
            refusalsSaid = refusals;
            say("REFUSALS " + QByteArray::number(refusals));
        }
    });
    poll.start(5);
    return QApplication::exec();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args.at(1) == QLatin1String("--own"))
        return ownClipboard(args.at(2), args.value(3));
    if (args.size() >= 3 && args.at(1) == QLatin1String("--write"))
        return writeAndCountFetches(args.at(2));
    if (args.size() < 2) {
        say("ERROR usage");
        return 2;
    }
    const QJsonObject job = readJson(args.at(1));

    auto session = std::make_shared<X11Session>();
    X11KeyInjector x11Injector(session);
    X11Pasteboard pasteboard(QClipboard::Clipboard);
    X11Pasteboard primarySelection(QClipboard::Selection);
    ObservedInjector injector(x11Injector, pasteboard, job.value("afterPaste").toObject());
    X11Workspace workspace(session);
    AtspiAccessibility accessibility;
    if (!accessibility.start())
        say("NO-ACCESSIBILITY");
    EventLoopSleeper sleeper;
    AlwaysCurrent validator;
    TextInserter textInserter(pasteboard, primarySelection, injector, workspace, linuxPasteChord);
    ClipboardTransactionActor actor(textInserter, sleeper);
    PreparedExpansionInserter inserter(injector, workspace, accessibility, validator, actor, sleeper);
    say("READY");

    // The test types the key that completes the abbreviation only now, while we run, as the application would
    // be running when the user types it: the accessibility layer learns where the focus is from such events.
    // A test that never says go (it failed before) gets an answer rather than a driver that waits for ever.
    if (const QString go = job.value("goFile").toString();
        !go.isEmpty() && !test::waitUntil([&] { return QFile::exists(go); }, std::chrono::seconds(60))) {
        say("ERROR no go file");
        return 1;
    }
    if (const auto app = workspace.frontmostApplication()) {
        test::waitUntil(
            [&] { return bool(ExpansionTarget::focusedElement(accessibility, qint32(app->processIdentifier))); },
            std::chrono::milliseconds(job.value("focusWaitMs").toInt(5000)));
    }

    std::optional<QString> trigger;
    if (job.contains("trigger"))
        trigger = job.value("trigger").toString();
    const auto target = ExpansionTarget::capture(workspace, accessibility, trigger);
    if (!target) {
        say("ERROR no frontmost application");
        return 1;
    }
    say("CAPTURED " + QByteArray::number(target->processID) + ' ' + (target->element ? "1" : "0"));

    PreparedExpansion prepared;
    if (job.contains("rtf")) {
        prepared.content =
            PreparedExpansion::RichText{job.value("rtf").toString().toUtf8(), job.value("plainText").toString()};
    } else if (job.contains("tiffFile")) {
        QFile file(job.value("tiffFile").toString());
        file.open(QIODevice::ReadOnly);
        prepared.content = PreparedExpansion::Image{file.readAll()};
    } else {
        const KeyActionExtraction extracted = extractKeyActions(job.value("text").toString());
        MacroResult result;
        result.text = extracted.text;
        result.keyActions = extracted.actions;
        if (job.contains("cursorOffset"))
            result.cursorOffset = job.value("cursorOffset").toInt();
        prepared.content = result;
    }

    QCoro::connect(inserter.insertPreparedExpansion(prepared, Snippet{}, *target, job.value("deleteCount").toInt(),
                                                    ExpansionInputState::Attempt{QUuid::createUuid(), 1}),
                   &app, [](bool result) { say(result ? "RESULT true" : "RESULT false"); });
    // Keeps running: after the restore this process owns the user's clipboard, as the application would.
    return QApplication::exec();
}
