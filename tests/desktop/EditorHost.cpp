// Shows the snippet editor read-only over a shared snippet on a real X display, built by the library window's own
// editor host exactly as the window builds it for a shared snippet, and saves a picture of it. The program signed
// out shows no shared snippet, so the editor is hosted here.
//
//   qm_editor_host SCREENSHOT_DIR
//
// Output lines:
//   SCREENSHOT <path>     the editor was saved
//   CALLBACK <name>       the editor asked to save or switch (it must never, read-only)
//   READY                 shown and saved; the host stays until it is stopped (at most a minute)
#include "support/FakeApplicationCatalogue.h"
#include "support/FakeWorkspace.h"

#include "library/CachedSharedSnippet.h"
#include "ui/editor/ImageChooser.h"
#include "ui/library/SnippetEditorHost.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

using namespace quillmark;

namespace {

void writeLine(const QByteArray& line) {
    std::fwrite(line.constData(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class NoImages final : public ImageChooser {
public:
    std::optional<QString> chooseImageFile(QWidget*) override { return std::nullopt; }
};

CachedSharedSnippet sharedSnippet() {
    CachedSharedSnippet shared;
    shared.id = QStringLiteral("team-signature");
    shared.groupId = QStringLiteral("support-team");
    shared.title = QStringLiteral("Team signature");
    shared.abbreviation = QStringLiteral(";team");
    shared.content = QStringLiteral("Kind regards,\nThe <b>Support</b> Team\n%clipboard");
    shared.updatedBy = QStringLiteral("someone@example.com");
    shared.caseSensitive = false;
    shared.isEnabled = true;
    return shared;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("qm_editor_host"));
    if (argc < 2)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);

    test::FakeApplicationCatalogue installed;
    FakeWorkspace running;
    NoImages chooser;
    SnippetEditorViewHost host(installed, running, chooser);

    // The inputs the library window gives the editor of a shared snippet.
    SnippetEditorInputs inputs;
    inputs.snippet = sharedSnippet().toSnippet();
    inputs.editorContentRevision = 0;
    inputs.onSave = [](const Snippet&, qint64) { writeLine("CALLBACK onSave"); };
    inputs.onSetEnabled = [](bool, qint64) { writeLine("CALLBACK onSetEnabled"); };
    inputs.activationInFlight = false;
    inputs.readOnly = true;

    QWidget window;
    window.setWindowTitle(QStringLiteral("Shared snippet"));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(host.makeEditor(inputs, &window));
    window.resize(560, 720);
    window.show();

    // Saved once the window has been painted on a later turn; the host then waits to be read and stopped.
    QTimer::singleShot(500, &app, [&] {
        const QString path = folder + QStringLiteral("/editor-read-only.png");
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(window.winId());
        if (shot.save(path, "PNG"))
            writeLine("SCREENSHOT " + path.toUtf8());
        writeLine("READY");
    });
    QTimer::singleShot(60000, &app, &QApplication::quit);
    return app.exec();
}
