// The figure the whole road is judged by: xdotool types "hello ;hello" into a Qt window on a private Xvfb, and
// the capture, coordinator, expansion run and insertion of qm_expander_host (the application's wiring) replace
// the abbreviation with the starter snippet "Hello! Thanks for reaching out." through the clipboard. Measured:
// from the last typed key reaching the window to the expanded text shown by it, both stamped by the window
// itself on the monotonic clock, over 20 runs; after every run the clipboard must hold the user's bytes again.
//
// Counters: median and p90 of the whole (ms); the parts as the window saw them (median ms): until the first
// Delete arrived, the Delete presses, and from the last Delete to the pasted text; clipboard_ok = runs whose
// clipboard came back byte-identical.
#include "desktop/DesktopSession.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

namespace {

using namespace quillmark::test;

constexpr int runs = 20;
const QString expanded = QStringLiteral("hello Hello! Thanks for reaching out.");
const QByteArray userClipboard = "the user's own copy \xe2\x9c\x93";

// The window's TEXT lines with the TIME stamp that follows each.
struct Change {
    QString text;
    qint64 ns = 0;
};

std::vector<Change> changes(TargetWindow& window) {
    std::vector<Change> result;
    for (const QByteArray& line : window.process().lines()) {
        if (line.startsWith("TEXT "))
            result.push_back({QJsonDocument::fromJson("[" + line.mid(5) + "]").array().at(0).toString(), 0});
        else if (line.startsWith("TIME ") && !result.empty())
            result.back().ns = line.mid(5).toLongLong();
    }
    return result;
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const double rank = p * double(values.size() - 1);
    const auto low = std::size_t(rank);
    const auto high = std::min(low + 1, values.size() - 1);
    return values[low] + (values[high] - values[low]) * (rank - double(low));
}

void writeJson(const QString& path, const QJsonObject& object) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(QJsonDocument(object).toJson());
}

void BM_TypedAbbreviationToShownText(benchmark::State& state) {
    QTemporaryDir dir;
    DesktopSession desktop;
    if (!desktop.start()) {
        state.SkipWithError(desktop.errorString().toUtf8().constData());
        return;
    }
    ChildProcess::Options xcb;
    xcb.extraEnvironment = {QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("QT_ACCESSIBILITY=1"),
                            QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1")};
    auto window = desktop.startTargetWindow(false, {QStringLiteral("--timestamps")});
    if (!window || !window->waitForReady()) {
        state.SkipWithError("the target window did not start");
        return;
    }
    // The user's clipboard belongs to another application.
    const QString items = dir.filePath(QStringLiteral("clipboard.json"));
    writeJson(items, QJsonObject{{QStringLiteral("text/plain"), QString::fromLatin1(userClipboard.toBase64())}});
    ChildProcess* owner =
        desktop.spawn(QStringLiteral(QUILLMARK_INSERTION_DRIVER), {QStringLiteral("--own"), items}, xcb);
    if (!owner || !waitUntil([&] { return owner->lines().contains("OWNED"); }, 20s)) {
        state.SkipWithError("no clipboard owner");
        return;
    }
    const QString job = dir.filePath(QStringLiteral("job.json"));
    writeJson(job, QJsonObject{{QStringLiteral("database"), dir.filePath(QStringLiteral("quillmark.sqlite"))},
                               {QStringLiteral("snippets"),
                                QJsonArray{QJsonObject{
                                    {QStringLiteral("abbreviation"), QStringLiteral(";hello")},
                                    {QStringLiteral("content"), QStringLiteral("Hello! Thanks for reaching out.")}}}}});
    ChildProcess* host = desktop.spawn(QStringLiteral(QUILLMARK_EXPANDER_HOST), {job}, xcb);
    if (!host || !waitUntil([&] { return !host->lines().isEmpty(); }, 30s) || !host->lines().contains("READY")) {
        state.SkipWithError("the expansion host did not start");
        return;
    }
    const auto runLines = [&] {
        return host->lines().count(QByteArray("RUN 1")) + host->lines().count(QByteArray("RUN 0"));
    };

    std::vector<double> total, untilDelete, deleting, pasting;
    int clipboardOk = 0;
    for (auto _ : state) {
        for (int run = 0; run < runs; ++run) {
            const std::size_t before = changes(*window).size();
            const auto runsBefore = runLines();
            desktop.run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("hello ;hello")});
            if (!window->waitForText(expanded, 10s) || !waitUntil([&] { return runLines() > runsBefore; }, 10s)) {
                state.SkipWithError("the abbreviation did not expand");
                return;
            }
            const std::vector<Change> all = changes(*window);
            qint64 lastKey = 0, firstDelete = 0, lastDelete = 0, shown = 0;
            for (std::size_t i = before; i < all.size(); ++i) {
                const Change& c = all[i];
                if (c.text == QStringLiteral("hello ;hello"))
                    lastKey = c.ns;
                else if (lastKey && !firstDelete && c.text == QStringLiteral("hello ;hell"))
                    firstDelete = c.ns;
                else if (lastKey && c.text == QStringLiteral("hello "))
                    lastDelete = c.ns;
                else if (c.text == expanded)
                    shown = c.ns;
            }
            total.push_back(double(shown - lastKey) / 1e6);
            untilDelete.push_back(double(firstDelete - lastKey) / 1e6);
            deleting.push_back(double(lastDelete - firstDelete) / 1e6);
            pasting.push_back(double(shown - lastDelete) / 1e6);

            QByteArray clipboard;
            desktop.run(QStringLiteral("xclip"),
                        {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                         QStringLiteral("-t"), QStringLiteral("text/plain")},
                        &clipboard);
            clipboardOk += clipboard == userClipboard ? 1 : 0;

            desktop.run(QStringLiteral("xdotool"),
                        {QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
            window->waitForText(QString(), 5s);
        }
    }
    state.counters["median_ms"] = percentile(total, 0.5);
    state.counters["p90_ms"] = percentile(total, 0.9);
    state.counters["max_ms"] = *std::max_element(total.begin(), total.end());
    state.counters["until_first_delete_ms"] = percentile(untilDelete, 0.5);
    state.counters["deletes_ms"] = percentile(deleting, 0.5);
    state.counters["paste_ms"] = percentile(pasting, 0.5);
    state.counters["clipboard_ok"] = clipboardOk;
    state.counters["runs"] = double(total.size());
}
BENCHMARK(BM_TypedAbbreviationToShownText)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
