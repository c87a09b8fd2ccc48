// The program's windows as a fresh copy without a service shows them, at a given default font size, on a real X
// display: the library window with a snippet open, every tab of the settings window, the Data tab after an
// import, an export and an import that finds nothing, and the statistics window. Each is checked for text that
// overlaps other text or is cut off (from the widgets' geometry) and saved as a picture.
//
//   qm_windows_host POINT_SIZE SCREENSHOT_DIR
//
// Output lines:
//   PROBLEM <picture name>: <what>     text that does not fit or overlaps
//   SCREENSHOT <picture name> <path>   a window was saved
//   DONE
#include "HostOutput.h"

#include "app/ApplicationWindows.h"
#include "app/LibraryWindow.h"
#include "app/MainWindow.h"
#include "app/SignedOutAccount.h"
#include "library/SharedSnippetCache.h"
#include "library/SnippetStore.h"
#include "library/formats/LibraryJSON.h"
#include "services/AnalyticsRecorder.h"
#include "services/AppUpdateService.h"
#include "services/FeedUpdateDriver.h"
#include "services/RequiredUpdateService.h"
#include "support/Clock.h"
#include "support/FakeFilePicker.h"
#include "support/FakeLoginItem.h"
#include "support/FakePermission.h"
#include "support/FakeUserDefaults.h"
#include "support/LayoutCheck.h"
#include "support/NotificationCenter.h"
#include "support/TestDatabase.h"
#include "support/WaitUntil.h"
#include "ui/library/ConcurrentLibraryStore.h"
#include "ui/library/GroupListView.h"
#include "ui/library/MainView.h"
#include "ui/settings/DataSettingsTab.h"
#include "ui/settings/LibraryExport.h"
#include "ui/settings/SettingsView.h"
#include "ui/shell/PermissionService.h"
#include "ui/shell/StatsWindowController.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QTabWidget>
#include <QTemporaryDir>

using namespace quillmark;
using namespace quillmark::test;

namespace {

QString folder;
int pointSize = 10;

// The sidebar's fixed texts (its headers, "All Snippets", "Browse public packs") are shown whole; group names
// may be shortened.
QStringList sidebarProblems(QWidget* window) {
    auto* sidebar = window->findChild<GroupListView*>();
    if (!sidebar)
        return {};
    return cutRows(sidebar->list(), [](const QModelIndex& index) {
        using Kind = GroupListView::RowKind;
        const auto kind = Kind(index.data(GroupListView::KindRole).toInt());
        return kind == Kind::header || kind == Kind::allSnippets || kind == Kind::browsePacks ||
               kind == Kind::syncError;
    });
}

// Lays the window out, checks it and saves it.
void checkAndSave(QWidget* window, const QString& name) {
    window->show();
    window->raise();
    waitUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }, 10s);
    // Pending layouts and deferred deletions settle on the next turns of the loop.
    drainEvents();
    const QString picture = name + QStringLiteral("-%1pt").arg(pointSize);
    for (const QString& problem : layoutProblems(window) + sidebarProblems(window))
        writeLine("PROBLEM " + picture.toUtf8() + ": " + problem.toUtf8());
    const QString path = folder + QLatin1Char('/') + picture + QStringLiteral(".png");
    if (saveWindowPicture(window->winId(), path))
        writeLine("SCREENSHOT " + picture.toUtf8() + ' ' + path.toUtf8());
}

Snippet snippet(int n, const QString& title, const QString& abbreviation, std::optional<QUuid> group = {}) {
    Snippet s;
    s.id = QUuid::createUuid();
    s.title = title;
    s.abbreviation = abbreviation;
    s.content = QStringLiteral("Content of %1").arg(title);
    s.fillInFieldsData = QByteArray("[]");
    s.usageCount = 100 - n;
    s.groupId = group;
    s.createdAt = QDateTime::currentDateTimeUtc();
    s.updatedAt = s.createdAt.addSecs(n);
    return s;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("qm_windows_host"));
    if (argc < 3)
        return 2;
    pointSize = QString::fromLocal8Bit(argv[1]).toInt();
    folder = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(folder);
    QFont font = QApplication::font();
    font.setPointSize(pointSize);
    QApplication::setFont(font);

    // The services of a copy built without a service origin, over a fresh library.
    FakeUserDefaults defaults;
    NotificationCenter notifications;
    std::shared_ptr<Clock> clock = Clock::system();
    TestDatabase database;
    auto cache = std::make_shared<SharedSnippetCache>(database.queue());
    auto store = std::make_shared<SnippetStore>(database.queue(), clock, *cache);
    RequiredUpdateService policy(
        RequiredUpdateService::installedBuildNumber(), RequiredUpdateService::runningSystemVersion(), &defaults, clock,
        [](FetchCompletion done) {
            done(FetchResult{{}, FetchError::noOrigin});
        },
        QString());
    QNetworkAccessManager network;
    AppUpdateService updates(
        std::make_shared<FeedUpdateDriver>(QString(), QStringLiteral("1"), defaults, clock, &network));
    updates.start();
    policy.start();
    FakePermission permission;
    PermissionService permissions(permission);
    permissions.publishReadiness(ExpansionReadiness::ready);
    FakeLoginItem loginItem;
    AnalyticsRecorder analytics(
        defaults, [](const AnalyticsRequest&, std::function<void(bool)> done) { done(true); }, QString());
    SignedOutAuthService auth;
    SignedOutSharedSync sync;

    SnippetGroup work;
    work.id = QUuid::createUuid();
    work.name = QStringLiteral("Work and everything that belongs to it");
    work.isEnabled = true;
    store->saveGroup(work);
    const Snippet first = snippet(1, QStringLiteral("Email signature"), QStringLiteral(";sig"), work.id);
    store->createSnippet(first);
    store->createSnippet(snippet(2, QStringLiteral("Meeting follow-up with a title far too long for one line"),
                                 QStringLiteral(";follow")));
    store->createSnippet(snippet(3, QStringLiteral("Address"), QString()));
    for (int n = 4; n <= 12; ++n)
        store->createSnippet(snippet(n, QStringLiteral("Reply %1").arg(n), QStringLiteral(";r%1").arg(n)));

    QTemporaryDir files;
    FakeFilePicker picker;
    ApplicationWindows::Services services{
        defaults,
        notifications,
        policy,
        updates,
        loginItem,
        auth,
        store,
        [] {},
        libraryViewFactory({policy, updates, permissions, defaults, notifications, analytics, auth, sync, nullptr,
                            QString(), database.queue(), clock, cache, [] {}})};
    services.makeDataPage = [&]() -> QWidget* {
        return new DataSettingsTab({std::make_shared<ConcurrentLibraryStore>(database.queue(), clock, cache),
                                    std::make_shared<StoreExportSource>(database.queue(), clock),
                                    notifications,
                                    clock,
                                    picker,
                                    {}});
    };
    services.isProcessTrusted = [] { return true; };
    ApplicationWindows host(permissions, std::move(services));

    // The library window with the first snippet open in the editor.
    MainWindow window;
    window.showLibrary(host.makeLibraryView());
    auto* library = qobject_cast<MainView*>(window.centralWidget());
    window.show();
    waitUntil([&] { return library && library->viewModel().snippets().size() == 12; }, 10s);
    library->viewModel().setSelectedSnippetId(first.id);
    waitUntil([&] { return library->detailColumn() && library->detailColumn()->objectName() != "editor-placeholder"; },
              10s);
    checkAndSave(&window, QStringLiteral("library"));

    // Every tab of the settings window.
    host.showSettingsWindow();
    QWidget* settings = QApplication::activeWindow();
    SettingsView* view = settings ? settings->findChild<SettingsView*>() : nullptr;
    for (QWidget* candidate : QApplication::topLevelWidgets())
        if (!view && candidate->objectName() == QLatin1String("settingsWindow"))
            view = candidate->findChild<SettingsView*>();
    if (!view) {
        writeLine("PROBLEM settings: the settings window did not open");
        writeLine("DONE");
        return 0;
    }
    settings = view->window();
    const QStringList tags = SettingsView::tags();
    for (int i = 0; i < tags.size(); ++i) {
        view->tabs()->setCurrentIndex(i);
        checkAndSave(settings, QStringLiteral("settings-") + tags[i]);
    }

    // The Data tab after an import with a report, an export, and an import that finds nothing: every line shows.
    auto* data = qobject_cast<DataSettingsTab*>(view->page(int(tags.indexOf(QStringLiteral("data")))));
    if (data) {
        view->tabs()->setCurrentIndex(int(tags.indexOf(QStringLiteral("data"))));
        std::vector<Snippet> imported;
        for (int i = 0; i < 4; ++i)
            imported.push_back(snippet(10 + i, QStringLiteral("Imported %1").arg(i), QStringLiteral(";i%1").arg(i)));
        imported[0].contentType = ContentType::script;
        imported[0].scriptType = ScriptType::shell;
        const QString good = files.filePath(QStringLiteral("library.json"));
        QFile goodFile(good);
        if (goodFile.open(QIODevice::WriteOnly))
            goodFile.write(exportLibraryJSON(imported, {}));
        goodFile.close();
        const QString broken = files.filePath(QStringLiteral("broken.csv"));
        QFile brokenFile(broken);
        if (brokenFile.open(QIODevice::WriteOnly))
            brokenFile.write("title,abbreviation,content\n\"never closed,;x,y\n");
        brokenFile.close();

        const auto settle = [&] { waitUntil([&] { return !data->isImporting() && !data->isWorking(); }, 20s); };
        picker.openAnswers.push_back({good});
        data->importLibrary();
        settle();
        picker.saveAnswers.push_back(files.filePath(QStringLiteral("backup.json")));
        data->exportLibrary(ExportFormat::json);
        settle();
        checkAndSave(settings, QStringLiteral("settings-data-after-export"));
        picker.openAnswers.push_back({broken});
        data->importLibrary();
        settle();
        checkAndSave(settings, QStringLiteral("settings-data-after-failed-import"));
    } else {
        writeLine("PROBLEM settings-data: no Data page");
    }
    settings->close();

    // The statistics window.
    host.showStatisticsWindow();
    if (QWidget* statistics = StatsWindowController::shared().window()) {
        waitUntil([&] { return statistics->findChildren<QWidget*>(QStringLiteral("topSnippetRow")).size() == 10; },
                  10s);
        checkAndSave(statistics, QStringLiteral("statistics"));
        // All ten most used snippets are on screen at once, none behind a scroll bar.
        int fullyShown = 0;
        for (QWidget* row : statistics->findChildren<QWidget*>(QStringLiteral("topSnippetRow")))
            if (row->isVisible() && row->visibleRegion().boundingRect() == row->rect())
                ++fullyShown;
        if (fullyShown != 10)
            writeLine(QStringLiteral("PROBLEM statistics-%1pt: %2 of the 10 most used rows are fully shown")
                          .arg(pointSize)
                          .arg(fullyShown)
                          .toUtf8());
        statistics->close();
    }

    writeLine("DONE");
    window.hide();
    return 0;
}
