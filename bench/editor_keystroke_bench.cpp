// What a keystroke in the snippet editor costs the GUI thread, in a library of 10,000 snippets on a real database:
// the library window as the program builds it (its view, its model over a store of its own, the editor host with
// the image drop zone and the blocked-apps picker), and the expansion coordinator reloading its index on the next
// turn after each "snippetsDidSync", as the application's delegate wires it.
//
//   PacedKeys/<kind>   one key at a time, each left to settle (save, the window's reload, the index rebuild):
//                      the GUI thread's CPU time per key, p50 / p95 / worst (target: p95 at most 16 ms; for kind 2
//                      at most 33 ms); kind 0 is a plain-text snippet typed into its content, kind 1 a 12-megapixel
//                      image snippet typed into its title (each save carries the image), kind 2 a plain-text snippet
//                      of 560 KB (7,000 lines of 80 characters) typed into its content; keysKept counts the keys
//                      whose text the stored content holds at the end (target: all)
//   Burst/<kind>       20 keys delivered back to back, without a turn of the event loop between them: how many
//                      writes reach the snippets table (target: at most 3), and the longest single event the GUI
//                      thread handled from the first key until everything settled (the reloads run on workers), by
//                      its CPU time (named in the label: receiver class and event type) and by the clock
//   ShowLongLine       the time from choosing a snippet whose content is one line of 10 MB until the editor shows
//                      it (laid out and painted), by the GUI thread's CPU time and by the clock
#include "ExpansionBenchLibrary.h"

#include "app/LibraryWindow.h"
#include "app/SignedOutAccount.h"
#include "expansion/ExpansionCoordinator.h"
#include "services/AnalyticsRecorder.h"
#include "services/AppUpdateService.h"
#include "services/RequiredUpdateService.h"
#include "support/FakeAppUpdateDriver.h"
#include "support/FakeApplicationCatalogue.h"
#include "support/FakePermission.h"
#include "support/FakeWorkspace.h"
#include "support/NotificationCenter.h"
#include "support/StorageForms.h"
#include "support/UserDefaults.h"
#include "ui/editor/ImageChooser.h"
#include "ui/editor/SnippetEditorView.h"
#include "ui/library/MainView.h"
#include "ui/shell/PermissionService.h"

#include <QApplication>
#include <QBuffer>
#include <QFutureWatcher>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>

using namespace quillmark;
using namespace quillmark::bench;

namespace {

using SteadyClock = std::chrono::steady_clock;

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The application, timing every event it delivers on the GUI thread (outermost deliveries only).
class TimedApplication final : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (depth_++ > 0) {
            const bool handled = QApplication::notify(receiver, event);
            --depth_;
            return handled;
        }
        const auto began = SteadyClock::now();
        const double cpuBefore = threadCpuMs();
        const QEvent::Type type = event->type();
        const QByteArray what = QByteArray(receiver->metaObject()->className()) + ' ' + QByteArray::number(int(type));
        const bool handled = QApplication::notify(receiver, event);
        const double cpu = threadCpuMs() - cpuBefore;
        const double wall = std::chrono::duration<double, std::milli>(SteadyClock::now() - began).count();
        if (cpu > longestMs) {
            longestMs = cpu;
            longestWhat = what;
        }
        longestWallMs = std::max(longestWallMs, wall);
        --depth_;
        return handled;
    }
    double longestMs = 0;     // GUI-thread CPU time of the costliest single event
    double longestWallMs = 0; // the longest single event by the clock (includes time the thread was not running)
    QByteArray longestWhat;   // the receiver's class and the event's type

private:
    int depth_ = 0;
};

class MemoryDefaults final : public UserDefaults {
protected:
    std::optional<QVariant> storedValue(const QString&) const override { return std::nullopt; }
    void store(const QString&, const std::optional<QVariant>&) override {}
};

const QUuid plainId = QUuid::fromString(QStringLiteral("0b000000-0000-4000-8000-000000000001"));
const QUuid imageId = QUuid::fromString(QStringLiteral("0b000000-0000-4000-8000-000000000002"));
const QUuid largeId = QUuid::fromString(QStringLiteral("0b000000-0000-4000-8000-000000000003"));
const QUuid longLineId = QUuid::fromString(QStringLiteral("0b000000-0000-4000-8000-000000000004"));

// 560 KB of text in lines of 80 characters.
QString largeContent() {
    QString content;
    const QString line = QStringLiteral("Dear customer, thank you for your letter of the fifth; we will answer soon. ");
    for (int i = 0; content.size() < 560 * 1024; ++i)
        content += line.left(79) + QLatin1Char('\n');
    return content;
}

// 12 megapixels as the image drop zone stores them: TIFF.
QByteArray twelveMegapixelTiff() {
    QImage image(4000, 3000, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb(x % 256, y % 256, (x ^ y) % 256);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "TIFF"))
        bytes = QByteArray(4000 * 3000 * 4, 'i'); // no TIFF writer here: the same weight of bytes
    return bytes;
}

struct Library {
    Library() {
        path = dir.filePath(QStringLiteral("quillmark.sqlite"));
        populateLibrary(path, 10000, 0);
        auto queue = std::make_shared<DatabaseQueue>(path, DatabaseQueue::Mode::readWrite);
        SharedSnippetCache cache(queue);
        SnippetStore store(queue, Clock::system(), cache);
        Snippet plain;
        plain.id = plainId;
        plain.title = QStringLiteral("Typed into");
        plain.abbreviation = QStringLiteral(";typed");
        plain.content = QStringLiteral("Dear customer, thank you for your letter. ");
        plain.createdAt = QDateTime::currentDateTimeUtc();
        plain.updatedAt = plain.createdAt;
        Snippet large = plain;
        large.id = largeId;
        large.title = QStringLiteral("Large");
        large.abbreviation = QStringLiteral(";large");
        large.content = largeContent();
        Snippet image = plain;
        image.id = imageId;
        image.title = QStringLiteral("Photo");
        image.abbreviation = QStringLiteral(";photo");
        image.contentType = ContentType::image;
        image.content.clear();
        image.richContent = twelveMegapixelTiff();
        imageBytes = image.richContent->size();
        store.commitImport({}, {plain, image, large});
        // Every write of a snippet row is counted in the database itself: the window's store is its own.
        queue->write([](SQLite::Database& db) {
            db.exec("CREATE TABLE bench_writes (n INTEGER NOT NULL)");
            db.exec("INSERT INTO bench_writes (n) VALUES (0)");
            db.exec("CREATE TRIGGER bench_count_updates AFTER UPDATE ON snippets BEGIN "
                    "UPDATE bench_writes SET n = n + 1; END");
            db.exec("CREATE TRIGGER bench_count_inserts AFTER INSERT ON snippets BEGIN "
                    "UPDATE bench_writes SET n = n + 1; END");
        });
    }
    QTemporaryDir dir;
    QString path;
    qsizetype imageBytes = 0;
};

Library& library() {
    static Library instance;
    return instance;
}

class NoImages final : public ImageChooser {
public:
    std::optional<QString> chooseImageFile(QWidget*) override { return std::nullopt; }
};

// The program's library window over the bench library, signed out, with the coordinator reloading on
// "snippetsDidSync" on the next turn as the application's delegate does.
struct Window {
    explicit Window(const QUuid& selected)
        : queue(std::make_shared<DatabaseQueue>(library().path, DatabaseQueue::Mode::readWrite)),
          cache(std::make_shared<SharedSnippetCache>(queue)),
          policy(
              QStringLiteral("1"), RequiredUpdateService::runningSystemVersion(), nullptr, Clock::system(),
              [](FetchCompletion) {}, QString()),
          updates(std::make_shared<test::FakeAppUpdateDriver>()),
          analytics(
              defaults, [](const AnalyticsRequest&, std::function<void(bool)>) {}, QString()),
          id(selected) {
        ExpansionCoordinator::Dependencies deps;
        deps.store = std::make_shared<SnippetStore>(queue, Clock::system(), *cache);
        deps.sharedCache = cache;
        deps.userDefaults = std::make_shared<MemoryDefaults>();
        deps.suggestions = std::make_shared<NoPanel>();
        coordinator = ExpansionCoordinator::create(std::move(deps));
        coordinator->reloadSnippets().waitForFinished();
        notifications.addObserver(notifications::snippetsDidSync, [this](const QVariantMap&) {
            ++reloadsAsked;
            QTimer::singleShot(0, [this] {
                // Watched so that its end wakes the event loop: the wait for it costs the GUI thread nothing.
                auto* watcher = new QFutureWatcher<void>();
                QObject::connect(watcher, &QFutureWatcher<void>::finished, watcher, [this, watcher] {
                    ++reloadsFinished;
                    watcher->deleteLater();
                });
                watcher->setFuture(coordinator->reloadSnippets());
                ++reloadsStarted;
            });
        });
        const auto makeView = libraryViewFactory({policy, updates, permissions, defaults, notifications, analytics,
                                                  auth, sync, nullptr, QString(), queue, Clock::system(), cache, [] {},
                                                  [](QWidget*, const QString&, const QString&) { return QString(); },
                                                  std::make_shared<test::FakeApplicationCatalogue>(),
                                                  std::make_shared<FakeWorkspace>(), std::make_shared<NoImages>()});
        view.reset(qobject_cast<MainView*>(makeView([] {})));
        view->resize(1100, 800);
        view->show();
        while (view->viewModel().snippets().size() < 10000 || view->viewModel().activeSnippetCount() == 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        view->viewModel().setSelectedSnippetId(id);
        settle();
    }
    ~Window() {
        view.reset();
        coordinator->stop();
    }

    SnippetEditorView* editor() const { return qobject_cast<SnippetEditorView*>(view->editor()); }
    QWidget* typingTarget() const {
        return id == imageId ? static_cast<QWidget*>(editor()->titleField())
                             : static_cast<QWidget*>(editor()->contentEditor());
    }
    QString storedContent() const {
        return queue->read([this](SQLite::Database& db) {
            SQLite::Statement query(db, "SELECT content FROM snippets WHERE id = ?");
            query.bind(1, storage::uuidText(id).toStdString());
            return query.executeStep() ? QString::fromStdString(query.getColumn(0).getString()) : QString();
        });
    }

    void key(QChar c) {
        QWidget* target = typingTarget();
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &release);
    }

    int writes() const {
        return queue->read([](SQLite::Database& db) { return db.execAndGet("SELECT n FROM bench_writes").getInt(); });
    }

    bool settled() const {
        return !view->viewModel().hasEditTask(id) && reloadsStarted == reloadsAsked &&
               reloadsFinished == reloadsStarted;
    }
    // Every step ends in an event for this thread (a queued call, a watcher's signal): it sleeps in between.
    void settle() {
        while (!settled())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    NotificationCenter notifications;
    MemoryDefaults defaults;
    FakePermission permission;
    PermissionService permissions{permission};
    std::shared_ptr<DatabaseQueue> queue;
    std::shared_ptr<SharedSnippetCache> cache;
    RequiredUpdateService policy;
    AppUpdateService updates;
    AnalyticsRecorder analytics;
    SignedOutAuthService auth;
    SignedOutSharedSync sync;
    QUuid id;
    std::shared_ptr<ExpansionCoordinator> coordinator;
    int reloadsAsked = 0;
    int reloadsStarted = 0;
    int reloadsFinished = 0;
    std::unique_ptr<MainView> view;
};

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(double(values.size()) * p))];
}

const QUuid& snippetOfKind(int64_t kind) {
    return kind == 1 ? imageId : kind == 2 ? largeId : plainId;
}

void PacedKeys(benchmark::State& state) {
    const bool image = state.range(0) == 1;
    Window window(snippetOfKind(state.range(0)));
    const int writesBefore = window.writes();
    const QString contentBefore = window.storedContent();
    std::vector<double> cpu;
    std::vector<double> wall;
    int i = 0;
    for (auto _ : state) {
        for (int k = 0; k < 15; ++k) {
            const auto began = SteadyClock::now();
            const double before = threadCpuMs();
            window.key(QChar(u'a' + (i++ % 26)));
            window.settle();
            cpu.push_back(threadCpuMs() - before);
            wall.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - began).count());
        }
    }
    state.counters["p50GuiCpuMs"] = percentile(cpu, 0.5);
    state.counters["p95GuiCpuMs"] = percentile(cpu, 0.95);
    state.counters["worstGuiCpuMs"] = percentile(cpu, 1.0);
    state.counters["p95WallMs"] = percentile(wall, 0.95);
    state.counters["storeWrites"] = window.writes() - writesBefore;
    if (image)
        state.counters["imageMB"] = double(library().imageBytes) / 1e6;
    else
        state.counters["keysKept"] = double(window.storedContent().size() - contentBefore.size());
}
BENCHMARK(PacedKeys)
    ->ArgName("kind")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void Burst(benchmark::State& state) {
    Window window(snippetOfKind(state.range(0)));
    auto* app = static_cast<TimedApplication*>(QCoreApplication::instance());
    double writes = 0;
    double longest = 0;
    double longestWall = 0;
    QByteArray longestWhat;
    for (auto _ : state) {
        window.settle();
        const int writesBefore = window.writes();
        app->longestMs = 0;
        app->longestWallMs = 0;
        for (int k = 0; k < 20; ++k)
            window.key(QChar(u'a' + k));
        window.settle();
        writes = std::max(writes, double(window.writes() - writesBefore));
        if (app->longestMs > longest) {
            longest = app->longestMs;
            longestWhat = app->longestWhat;
        }
        longestWall = std::max(longestWall, app->longestWallMs);
    }
    state.counters["storeWrites"] = writes;
    state.counters["longestGuiEventCpuMs"] = longest;
    state.counters["longestGuiEventWallMs"] = longestWall;
    state.SetLabel(longestWhat.toStdString());
}
BENCHMARK(Burst)->ArgName("kind")->Arg(0)->Arg(1)->Arg(2)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The snippet with the long line is in the library for this benchmark only: every reload of the others would read
// its 10 MB.
void ShowLongLine(benchmark::State& state) {
    auto queue = std::make_shared<DatabaseQueue>(library().path, DatabaseQueue::Mode::readWrite);
    SharedSnippetCache cache(queue);
    SnippetStore store(queue, Clock::system(), cache);
    Snippet longLine;
    longLine.id = longLineId;
    longLine.title = QStringLiteral("One long line");
    longLine.abbreviation = QStringLiteral(";long");
    longLine.content = QString(10 * 1024 * 1024, u'x');
    longLine.createdAt = QDateTime::currentDateTimeUtc();
    longLine.updatedAt = longLine.createdAt;
    store.commitImport({}, {longLine});
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        Window window(plainId);
        const auto began = SteadyClock::now();
        const double before = threadCpuMs();
        window.view->viewModel().setSelectedSnippetId(longLineId);
        while (!window.editor() || window.editor()->model().editableSnippet().id != longLineId)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        window.view->repaint();
        QCoreApplication::processEvents();
        cpu = std::max(cpu, threadCpuMs() - before);
        wall = std::max(wall, std::chrono::duration<double, std::milli>(SteadyClock::now() - began).count());
        state.counters["shownCut"] = window.editor()->showsContentCut() ? 1 : 0;
    }
    state.counters["guiCpuMs"] = cpu;
    state.counters["wallMs"] = wall;
    store.deleteSnippet(longLineId);
}
BENCHMARK(ShowLongLine)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication app(argc, argv);
    // A blinking caret repaints its field twice a second whatever is typed; while a key settles for seconds under
    // load, that would be counted as the key's cost.
    QApplication::setCursorFlashTime(0);
    benchmark::Initialize(&argc, argv);
    library();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
