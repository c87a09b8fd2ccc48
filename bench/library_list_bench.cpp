// What the snippet list costs the main thread with 10,000 snippets, offscreen:
//   NewSearchText   a new search text: the filter, the model reset, the layout of the rows and the first paint
//                   of the visible rows;
//   ScrollStep      one scroll step (three rows, as a wheel notch) and the repaint of the visible rows.
#include "BenchMain.h"
#include "LibraryBenchFixture.h"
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

#include <benchmark/benchmark.h>

using namespace quillmark;
using namespace quillmark::bench;

namespace {

// A library of `count` snippets in a list shape, most of them used, so every part of a row is painted.
struct Library : LibraryDatabase {
    explicit Library(int count) {
        SnippetStore store(queue, Clock::system(), *cache);
        std::vector<Snippet> snippets;
        for (int i = 0; i < count; ++i) {
            Snippet s = listSnippet(
                i, QStringLiteral("Snippet number %1 for the list, with a title long enough to be cut").arg(i),
                QStringLiteral("Dear customer, thank you for writing to us about order %1.").arg(i));
            s.usageCount = i % 5 == 0 ? 0 : i * 3;
            snippets.push_back(s);
        }
        store.commitImport({}, snippets);
    }
};

struct Window {
    explicit Window(Library& library)
        : model(std::make_shared<ConcurrentLibraryStore>(library.queue, Clock::system(), library.cache), notifications,
                Clock::system(), [](qint64) {}),
          view(model) {
        finish(model.load());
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
    return bench::runBenchmarks(argc, argv);
}
