// What the snippet list costs the main thread with 10,000 snippets, offscreen:
//   NewSearchText   a new search text: the filter, the model reset, the layout of the rows and the first paint
//                   of the visible rows;
//   ScrollStep      one scroll step (three rows, as a wheel notch) and the repaint of the visible rows.
#include "library/Migrations.h"
#include "library/SharedSnippetCache.h"
#include "library/SnippetStore.h"
#include "support/Clock.h"
#include "support/NotificationCenter.h"
#include "ui/library/ConcurrentLibraryStore.h"
#include "ui/library/MainViewModel.h"
#include "ui/library/SnippetListDelegate.h"
#include "ui/library/SnippetListModel.h"
#include "ui/library/SnippetListView.h"

#include <QApplication>
#include <QImage>
#include <QListView>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace quillmark;

namespace {

QUuid snippetId(int i) {
    return QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QChar('0')));
}

// A library of `count` snippets: a third without abbreviation, a third sharing theirs, a third unique, every
// seventh disabled, most of them used, so every part of a row is painted.
struct Library {
    explicit Library(int count) {
        queue = std::make_shared<DatabaseQueue>(dir.filePath(QStringLiteral("quillmark.sqlite")),
                                                DatabaseQueue::Mode::readWrite);
        Migrations::apply(*queue);
        cache = std::make_shared<SharedSnippetCache>(queue);
        SnippetStore store(queue, Clock::system(), *cache);
        std::vector<Snippet> snippets;
        for (int i = 0; i < count; ++i) {
            Snippet s;
            s.id = snippetId(i);
            s.title = QStringLiteral("Snippet number %1 for the list, with a title long enough to be cut").arg(i);
            s.abbreviation = i % 3 == 0   ? QString()
                             : i % 3 == 1 ? QStringLiteral(";d%1").arg(i / 6)
                                          : QStringLiteral(";u%1").arg(i);
            s.content = QStringLiteral("Dear customer, thank you for writing to us about order %1.").arg(i);
            s.isEnabled = i % 7 != 0;
            s.usageCount = i % 5 == 0 ? 0 : i * 3;
            s.fillInFieldsData = QByteArray("[]");
            s.createdAt = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
            s.updatedAt = s.createdAt.addSecs(i);
            snippets.push_back(s);
        }
        store.commitImport({}, snippets);
    }

    QTemporaryDir dir;
    std::shared_ptr<DatabaseQueue> queue;
    std::shared_ptr<SharedSnippetCache> cache;
};

struct Window {
    explicit Window(Library& library)
        : model(std::make_shared<ConcurrentLibraryStore>(library.queue, Clock::system(), library.cache), notifications,
                Clock::system(), [](qint64) {}),
          view(model) {
        bool done = false;
        [](MainViewModel& m, bool* finished) -> QCoro::Task<> {
            co_await m.load();
            *finished = true;
        }(model, &done);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        view.resize(320, 800);
        view.show();
        QCoreApplication::processEvents();
        canvas = QImage(view.listView()->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    }

    // What the window does before the next frame: lay the rows out and paint the visible ones.
    void paint() {
        view.listView()->doItemsLayout();
        view.listView()->viewport()->render(&canvas);
    }

    NotificationCenter notifications;
    MainViewModel model;
    SnippetListView view;
    QImage canvas;
};

Library& library() {
    static Library instance(10'000);
    return instance;
}

void NewSearchText(benchmark::State& state) {
    Window window(library());
    // Each text keeps many rows; an empty one keeps them all.
    const QStringList texts = {QStringLiteral("number 1"), QString(), QStringLiteral("order"),
                               QStringLiteral("LIST, WITH"), QStringLiteral("9")};
    qsizetype next = 0;
    int rows = 0;
    for (auto _ : state) {
        window.model.setSearchText(texts[next++ % texts.size()]);
        window.paint();
        rows = std::max(rows, window.view.model()->rowCount());
    }
    state.counters["mostRows"] = rows;
}
BENCHMARK(NewSearchText)->Unit(benchmark::kMillisecond)->UseRealTime();

void ScrollStep(benchmark::State& state) {
    Window window(library());
    QScrollBar* bar = window.view.listView()->verticalScrollBar();
    const int step = 3 * window.view.delegate()->rowHeight();
    window.paint();
    for (auto _ : state) {
        bar->setValue(bar->value() + step >= bar->maximum() ? 0 : bar->value() + step);
        window.view.listView()->viewport()->render(&window.canvas);
    }
    state.counters["rows"] = window.view.model()->rowCount();
}
BENCHMARK(ScrollStep)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
