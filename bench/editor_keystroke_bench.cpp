// What a keystroke in the snippet editor costs the GUI thread, in a library of 10,000 snippets on a real database,
// with the window's model saving every change and the expansion coordinator reloading its index on each
// "snippetsDidSync", as the application does. Until the library window has its editor host, the bench holds the
// editor the way that host will: built for the selected snippet, rebuilt when its identity changes.
//
//   PacedKeys/<kind>   one key at a time, each left to settle (save, the window's reload, the index rebuild):
//                      the GUI thread's CPU time per key, p50 / p95 / worst (target: p95 at most 16 ms); kind 0 is
//                      a plain-text snippet typed into its content, kind 1 a 12-megapixel image snippet typed into
//                      its title (each save carries the image)
//   Burst/<kind>       20 keys delivered back to back, without a turn of the event loop between them: how many
//                      saves reach the store (target: at most 3), and the longest single event the GUI thread
//                      handled from the first key until everything settled (the reloads run on workers)
#include "ExpansionBenchLibrary.h"

#include "expansion/ExpansionCoordinator.h"
#include "support/NotificationCenter.h"
#include "support/UserDefaults.h"
#include "ui/editor/SnippetEditorView.h"
#include "ui/library/ConcurrentLibraryStore.h"
#include "ui/library/MainViewModel.h"

#include <QApplication>
#include <QBuffer>
#include <QFutureWatcher>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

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
        const bool handled = QApplication::notify(receiver, event);
        longestMs = std::max(longestMs, std::chrono::duration<double, std::milli>(SteadyClock::now() - began).count());
        --depth_;
        return handled;
    }
    double longestMs = 0;

private:
    int depth_ = 0;
};

class MemoryDefaults final : public UserDefaults {
protected:
    std::optional<QVariant> storedValue(const QString&) const override { return std::nullopt; }
    void store(const QString&, const std::optional<QVariant>&) override {}
};

// Counts the editor saves that reach the real store.
class CountingStore final : public LibraryStore {
public:
    explicit CountingStore(std::shared_ptr<LibraryStore> inner) : inner_(std::move(inner)) {}
    int saves = 0;

    QCoro::Task<std::vector<SnippetGroup>> fetchGroups() override { return inner_->fetchGroups(); }
    QCoro::Task<SnippetCollectionSnapshot> fetchCollection() override { return inner_->fetchCollection(); }
    QCoro::Task<EditableSnippetSaveResult> saveEditableSnippet(Snippet snippet, qint64 baseRevision) override {
        ++saves;
        return inner_->saveEditableSnippet(std::move(snippet), baseRevision);
    }
    QCoro::Task<SnippetActivationResult> addSnippet(Snippet snippet, bool startDisabled) override {
        return inner_->addSnippet(std::move(snippet), startDisabled);
    }
    QCoro::Task<SnippetActivationResult> setSnippetEnabled(QUuid id, bool enabled, qint64 baseRevision) override {
        return inner_->setSnippetEnabled(id, enabled, baseRevision);
    }
    QCoro::Task<SharedSnippetActivationResult> setSharedSnippetEnabled(QString id, bool enabled) override {
        return inner_->setSharedSnippetEnabled(std::move(id), enabled);
    }
    QCoro::Task<> deleteSnippet(QUuid id) override { return inner_->deleteSnippet(id); }
    QCoro::Task<> moveSnippet(QUuid id, std::optional<QUuid> groupId) override {
        return inner_->moveSnippet(id, groupId);
    }
    QCoro::Task<> saveGroup(SnippetGroup group) override { return inner_->saveGroup(std::move(group)); }
    QCoro::Task<bool> deleteGroup(QUuid id) override { return inner_->deleteGroup(id); }
    QCoro::Task<qint64> activeSnippetCount() override { return inner_->activeSnippetCount(); }
    QCoro::Task<ImportCommitResult> commitImport(std::vector<SnippetGroup> groups,
                                                 std::vector<Snippet> snippets) override {
        return inner_->commitImport(std::move(groups), std::move(snippets));
    }
    QCoro::Task<ImportedSnippetStatus> importedSnippetStatus(std::vector<QUuid> ids) override {
        return inner_->importedSnippetStatus(std::move(ids));
    }
    QCoro::Task<std::vector<CachedSharedSnippet>> fetchAllSharedSnippets() override {
        return inner_->fetchAllSharedSnippets();
    }

private:
    std::shared_ptr<LibraryStore> inner_;
};

const QUuid plainId = QUuid::fromString(QStringLiteral("0b000000-0000-4000-8000-000000000001"));
const QUuid imageId = QUuid::fromString(QStringLiteral("0b000000-0000-4000-8000-000000000002"));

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
        Snippet image = plain;
        image.id = imageId;
        image.title = QStringLiteral("Photo");
        image.abbreviation = QStringLiteral(";photo");
        image.contentType = ContentType::image;
        image.content.clear();
        image.richContent = twelveMegapixelTiff();
        imageBytes = image.richContent->size();
        store.commitImport({}, {plain, image});
    }
    QTemporaryDir dir;
    QString path;
    qsizetype imageBytes = 0;
};

Library& library() {
    static Library instance;
    return instance;
}

// The window: its model over its own store, the editor of the selected snippet (rebuilt when its identity
// changes), and the coordinator reloading on "snippetsDidSync" on the next turn, as the application wires it.
struct Window {
    explicit Window(const QUuid& selected)
        : queue(std::make_shared<DatabaseQueue>(library().path, DatabaseQueue::Mode::readWrite)),
          cache(std::make_shared<SharedSnippetCache>(queue)),
          counting(
              std::make_shared<CountingStore>(std::make_shared<ConcurrentLibraryStore>(queue, Clock::system(), cache))),
          model(counting, notifications, Clock::system(), [](qint64) {}), id(selected) {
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
                auto* watcher = new QFutureWatcher<void>(&column);
                QObject::connect(watcher, &QFutureWatcher<void>::finished, watcher, [this, watcher] {
                    ++reloadsFinished;
                    watcher->deleteLater();
                });
                watcher->setFuture(coordinator->reloadSnippets());
                ++reloadsStarted;
            });
        });
        layout = new QVBoxLayout(&column);
        for (auto signal : {&MainViewModel::snippetsChanged, &MainViewModel::editorContentRevisionsChanged,
                            &MainViewModel::selectedSnippetIdChanged, &MainViewModel::activationRequestsInFlightChanged,
                            &MainViewModel::failedSaveSnippetIdsChanged})
            QObject::connect(&model, signal, &column, [this] { showEditor(); });
        column.resize(700, 800);
        column.show();
        finish(model.load());
        model.setSelectedSnippetId(id);
    }

    void showEditor() {
        const std::optional<Snippet> snippet = model.selectedSnippet();
        if (!snippet)
            return;
        SnippetEditorInputs inputs;
        inputs.snippet = *snippet;
        inputs.editorContentRevision = model.editorContentRevision(snippet->id);
        inputs.onSave = [this](const Snippet& s, qint64 base) { model.updateSnippet(s, base); };
        inputs.onSetEnabled = [this, id = snippet->id](bool on, qint64 base) { model.setSnippetEnabled(id, on, base); };
        inputs.activationInFlight = model.activationRequestsInFlight().contains(snippet->id);
        inputs.saveFailed = model.lastSaveFailed(snippet->id);
        const QString identity = snippetEditorIdentity(snippet->id, inputs.editorContentRevision);
        if (editor && identity == editorIdentity) {
            editor->setInputs(std::move(inputs));
            return;
        }
        delete editor;
        editor = new SnippetEditorView(std::move(inputs), &column);
        layout->addWidget(editor);
        editorIdentity = identity;
    }

    QWidget* typingTarget() const {
        return id == imageId ? static_cast<QWidget*>(editor->titleField())
                             : static_cast<QWidget*>(editor->contentEditor());
    }

    void key(QChar c) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(typingTarget(), &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(typingTarget(), &release);
    }

    bool settled() const {
        return !model.hasEditTask(id) && reloadsStarted == reloadsAsked && reloadsFinished == reloadsStarted;
    }
    // Every step ends in an event for this thread (a queued call, a watcher's signal): it sleeps in between.
    void settle() {
        while (!settled())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    template <typename T> void finish(QCoro::Task<T> task) {
        bool done = false;
        [](QCoro::Task<T> running, bool* finished) -> QCoro::Task<> {
            co_await running;
            *finished = true;
        }(std::move(task), &done);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    NotificationCenter notifications;
    std::shared_ptr<DatabaseQueue> queue;
    std::shared_ptr<SharedSnippetCache> cache;
    std::shared_ptr<CountingStore> counting;
    MainViewModel model;
    QUuid id;
    std::shared_ptr<ExpansionCoordinator> coordinator;
    int reloadsAsked = 0;
    int reloadsStarted = 0;
    int reloadsFinished = 0;
    QWidget column;
    QVBoxLayout* layout = nullptr;
    SnippetEditorView* editor = nullptr;
    QString editorIdentity;
};

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(double(values.size()) * p))];
}

void PacedKeys(benchmark::State& state) {
    const bool image = state.range(0) != 0;
    Window window(image ? imageId : plainId);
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
    state.counters["storeWrites"] = window.counting->saves;
    if (image)
        state.counters["imageMB"] = double(library().imageBytes) / 1e6;
}
BENCHMARK(PacedKeys)->ArgName("image")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void Burst(benchmark::State& state) {
    const bool image = state.range(0) != 0;
    Window window(image ? imageId : plainId);
    auto* app = static_cast<TimedApplication*>(QCoreApplication::instance());
    double writes = 0;
    double longest = 0;
    for (auto _ : state) {
        window.settle();
        window.counting->saves = 0;
        app->longestMs = 0;
        for (int k = 0; k < 20; ++k)
            window.key(QChar(u'a' + k));
        window.settle();
        writes = std::max(writes, double(window.counting->saves));
        longest = std::max(longest, app->longestMs);
    }
    state.counters["storeWrites"] = writes;
    state.counters["longestGuiEventMs"] = longest;
}
BENCHMARK(Burst)->ArgName("image")->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    library();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
