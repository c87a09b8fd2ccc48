// A tiny window for desktop tests: one text field that takes the keyboard focus and writes its text to standard
// output after every change, so a test can compare exactly what a key source or injector produced.
//
// Output lines:
//   READY <window id>      once the window is shown, active and the field has the focus
//   TEXT <json string>     the field's whole text, after every change
//
//   TEXT2 <json string>    the second field's text, after every change (with --two-fields)
//   TIME <nanoseconds>     the monotonic clock right after the line before (with --timestamps)
//
// Options: --multiline (a QTextEdit instead of a QLineEdit), --two-fields (two single-line fields; Tab moves
// between them), --timestamps, --title <text>, --tall (a single-line field 120 pixels high, its text in the
// middle, as forms lay out search boxes).
#include "HostOutput.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <ctime>

namespace {

using quillmark::test::writeLine;

bool timestamps = false;

void reportText(const QString& text, const QByteArray& tag = "TEXT") {
    timespec now{};
    if (timestamps)
        ::clock_gettime(CLOCK_MONOTONIC, &now); // as soon as the change is known, before any formatting
    QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    json = json.mid(1, json.size() - 2); // the string without the array brackets
    writeLine(tag + ' ' + json);
    if (timestamps)
        writeLine("TIME " + QByteArray::number(qint64(now.tv_sec) * 1000000000 + now.tv_nsec));
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("qm_target_window"));
    const QStringList args = app.arguments();
    const bool multiline = args.contains(QStringLiteral("--multiline"));
    const bool twoFields = args.contains(QStringLiteral("--two-fields"));
    timestamps = args.contains(QStringLiteral("--timestamps"));
    const qsizetype titleAt = args.indexOf(QStringLiteral("--title"));

    QWidget window;
    window.setWindowTitle(titleAt > 0 && titleAt + 1 < args.size() ? args.at(titleAt + 1)
                                                                   : QStringLiteral("Quillmark target"));
    auto* layout = new QVBoxLayout(&window);
    QWidget* field = nullptr;
    if (multiline) {
        auto* edit = new QTextEdit(&window);
        QObject::connect(edit, &QTextEdit::textChanged, edit, [edit] { reportText(edit->toPlainText()); });
        field = edit;
    } else {
        auto* edit = new QLineEdit(&window);
        QObject::connect(edit, &QLineEdit::textChanged, edit, [](const QString& text) { reportText(text); });
        if (args.contains(QStringLiteral("--tall")))
            edit->setFixedHeight(120);
        field = edit;
    }
    field->setObjectName(QStringLiteral("field"));
    layout->addWidget(field);
    if (twoFields) {
        auto* second = new QLineEdit(&window);
        second->setObjectName(QStringLiteral("second"));
        QObject::connect(second, &QLineEdit::textChanged, second,
                         [](const QString& text) { reportText(text, "TEXT2"); });
        layout->addWidget(second);
    }
    window.resize(400, multiline || args.contains(QStringLiteral("--tall")) ? 300 : 80);
    window.move(100, 100);
    window.show();
    window.activateWindow();
    field->setFocus();

    // Without a window manager the activation request may race the map; check until the field really has
    // the focus, then announce the window.
    bool announced = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &window, [&] {
        if (announced)
            return;
        if (!window.isActiveWindow()) {
            window.activateWindow();
            return;
        }
        if (!field->hasFocus()) {
            field->setFocus();
            return;
        }
        announced = true;
        poll.stop();
        writeLine("READY " + QByteArray::number(quint64(window.winId())));
    });
    poll.start(10);
    return app.exec();
}
