// Shows the library window's snippet list under its readiness banner on a real X display, over a small fixed
// library, and saves a picture of the window for each readiness that shows the banner.
//
//   qm_library_host SCREENSHOT_DIR
//
// Output lines:
//   ROWS <n>                       the list shows its rows
//   SCREENSHOT <state> <path>      the window in that readiness was saved
//   DONE
#include "HostOutput.h"

#include "support/FakeLibraryStore.h"
#include "support/FakePermission.h"
#include "support/FakeUserDefaults.h"
#include "support/NotificationCenter.h"
#include "ui/library/ExpansionStatusLayout.h"
#include "ui/library/MainViewModel.h"
#include "ui/library/SnippetListModel.h"
#include "ui/library/SnippetListView.h"
#include "ui/shell/PermissionService.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <deque>

using namespace quillmark;

namespace {

using quillmark::test::writeLine;

QUuid uuid(int n) {
    return QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QChar('0')));
}

// Equal and unique abbreviations, an empty one, a disabled snippet, usage counts and a long title.
void fillLibrary(FakeLibraryStore::Memory& memory) {
    SnippetGroup group;
    group.id = uuid(100);
    group.name = QStringLiteral("R&D");
    memory.groups.push_back(group);
    struct Row {
        const char* title;
        const char* abbreviation;
        qint64 usage;
        bool enabled;
    };
    const Row rows[] = {
        {"Email signature", ";sig", 12345, true},
        {"Signature (short)", ";sig", 3, true},
        {"Meeting follow-up with a title far too long to fit on one line of the list", ";follow", 1, true},
        {"", ";Sig", 0, true},
        {"Address", "", 42, true},
        {"Old greeting", ";hello", 0, false},
        {"<b>markup</b> & stuff", ";mk", 7, true},
    };
    int n = 0;
    for (const Row& row : rows) {
        Snippet s;
        s.id = uuid(++n);
        s.title = QString::fromUtf8(row.title);
        s.abbreviation = QString::fromUtf8(row.abbreviation);
        s.content = s.title;
        s.fillInFieldsData = QByteArray("[]");
        s.usageCount = row.usage;
        s.isEnabled = row.enabled;
        s.createdAt = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
        s.updatedAt = s.createdAt.addSecs(100 - n);
        memory.rows.push_back({s, 0});
    }
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("qm_library_host"));
    if (argc < 2)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);

    auto clock = std::make_shared<TestClock>();
    auto store = std::make_shared<FakeLibraryStore>(clock);
    fillLibrary(store->memory());
    NotificationCenter notifications;
    MainViewModel model(store, notifications, clock, [](qint64) {});
    FakePermission permission;
    PermissionService permissions(permission);
    FakeUserDefaults defaults;

    auto* list = new SnippetListView(model);
    ExpansionStatusLayout window(permissions, list, false, {&defaults, &notifications, [] {}});
    window.setWindowTitle(QStringLiteral("Snippets"));
    window.resize(420, 560);

    std::deque<ExpansionReadiness> states = {ExpansionReadiness::accessibilityRequired, ExpansionReadiness::paused,
                                             ExpansionReadiness::secureInput, ExpansionReadiness::monitorUnavailable};
    const auto names = [](ExpansionReadiness readiness) -> QString {
        switch (readiness) {
        case ExpansionReadiness::accessibilityRequired:
            return QStringLiteral("accessibilityRequired");
        case ExpansionReadiness::paused:
            return QStringLiteral("paused");
        case ExpansionReadiness::secureInput:
            return QStringLiteral("secureInput");
        case ExpansionReadiness::monitorUnavailable:
            return QStringLiteral("monitorUnavailable");
        default:
            return QStringLiteral("other");
        }
    };

    // Each state is shown, painted on the next turns of the loop, then saved; the host ends after the last.
    auto* step = new QTimer(&app);
    step->setInterval(300);
    bool pending = false;
    QObject::connect(step, &QTimer::timeout, &app, [&] {
        if (!window.isVisible() || model.snippets().empty())
            return;
        if (pending) {
            const ExpansionReadiness shown = states.front();
            states.pop_front();
            const QString path = folder + QStringLiteral("/library-list-") + names(shown) + QStringLiteral(".png");
            if (quillmark::test::saveWindowPicture(window.winId(), path))
                writeLine("SCREENSHOT " + names(shown).toUtf8() + ' ' + path.toUtf8());
            pending = false;
        }
        if (states.empty()) {
            writeLine("DONE");
            QApplication::quit();
            return;
        }
        permissions.publishReadiness(states.front());
        pending = true;
    });

    [](MainViewModel& m) -> QCoro::Task<> { co_await m.load(); }(model);
    QObject::connect(&model, &MainViewModel::snippetsChanged, &app, [&] {
        writeLine("ROWS " + QByteArray::number(list->model()->rowCount()));
        model.setSelectedSnippetId(uuid(2));
    });
    window.show();
    step->start();
    return app.exec();
}
