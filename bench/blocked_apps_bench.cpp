// What the snippet editor's blocked-apps picker and image drop zone cost the main thread, offscreen:
//   PickerFirstPaint   a new picker over 300 desktop entries: reading the entries, sorting, laying out and the
//                      first paint of the visible rows (icons are loaded only for those);
//   PngToTiff          a 12-megapixel PNG (photo-like or screenshot-like) decoded and written as TIFF,
//                      LZW-compressed (what the drop zone stores) and uncompressed; the counter "bytes" is the size
//                      of the TIFF, "pngBytes" that of the PNG.
#include "BenchMain.h"
#include "platform/Workspace.h"
#include "platform/x11/XdgApplicationCatalogue.h"
#include "ui/editor/AppRestrictionPicker.h"
#include "ui/editor/ImageDropZone.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <string>

using namespace quillmark;

namespace {

// No running applications: the entries are what is measured.
class QuietWorkspace final : public Workspace {
public:
    std::optional<RunningApplication> frontmostApplication() const override { return std::nullopt; }
    int addActivationObserver(ActivationHandler) override { return 0; }
    void removeActivationObserver(int) override {}
};

const char* const themeIcons[] = {"accessories-text-editor", "utilities-terminal", "web-browser", "mail-client",
                                  "no-such-icon-anywhere"};

QTemporaryDir& applicationsTree() {
    static QTemporaryDir root;
    static bool made = false;
    if (!made) {
        const QString folder = root.filePath(QStringLiteral("applications"));
        QDir().mkpath(folder);
        for (int i = 0; i < 300; ++i) {
            QFile file(folder + QStringLiteral("/org.example.App%1.desktop").arg(i));
            file.open(QIODevice::WriteOnly);
            file.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Application %1\nName[de]=Anwendung %1\n"
                                      "Comment=An application of the benchmark\nExec=/usr/bin/true %%U\nIcon=%2\n"
                                      "Categories=Utility;\nStartupWMClass=App%1\n")
                           .arg(i)
                           .arg(QLatin1String(themeIcons[i % 5]))
                           .toUtf8());
        }
        made = true;
    }
    return root;
}

void PickerFirstPaint(benchmark::State& state) {
    XdgApplicationCatalogue catalogue({applicationsTree().filePath(QStringLiteral("applications"))});
    QuietWorkspace workspace;
    std::optional<QString> field = QStringLiteral("org.example.App7,org.example.App42");
    for (auto _ : state) {
        AppRestrictionPicker picker({[&] { return field; }, [&](std::optional<QString> v) { field = std::move(v); }},
                                    catalogue, workspace);
        picker.resize(560, 210);
        picker.show();
        benchmark::DoNotOptimize(picker.grab());
        if (picker.installedApps().size() != 300)
            state.SkipWithError("the entries were not all listed");
    }
}
BENCHMARK(PickerFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

// 4000 x 3000 pixels as PNG: like a photograph (smooth gradients with sensor noise) or like a screenshot (flat
// areas, thin lines and text-like runs).
QByteArray makePng(bool photo) {
    QImage image(4000, 3000, QImage::Format_RGB32);
    quint32 seed = 12345;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (photo) {
                seed = seed * 1664525u + 1013904223u;
                const int noise = int(seed >> 29);
                line[x] = qRgb((x / 16 + noise) & 255, (y / 12 + noise) & 255, ((x + y) / 28) & 255);
            } else {
                const bool text = (y % 40) < 12 && (x % 9) < 5 && ((x / 9 + y / 40) % 7) != 0;
                const bool rule = y % 200 == 0 || x % 800 == 0;
                line[x] = text || rule ? qRgb(30, 30, 30) : (x < 600 ? qRgb(236, 236, 240) : qRgb(255, 255, 255));
            }
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

const QByteArray& samplePng(bool photo) {
    static const QByteArray photoPng = makePng(true);
    static const QByteArray screenPng = makePng(false);
    return photo ? photoPng : screenPng;
}

void PngToTiff(benchmark::State& state) {
    const int compression = int(state.range(0));
    const bool photo = state.range(1) == 0;
    const QByteArray& png = samplePng(photo);
    qsizetype size = 0;
    for (auto _ : state) {
        const QImage image = decodeImageData(png);
        QByteArray tiff;
        QBuffer buffer(&tiff);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "tiff");
        writer.setCompression(compression);
        if (!writer.write(image))
            state.SkipWithError("the TIFF writer failed");
        size = tiff.size();
    }
    state.counters["bytes"] = double(size);
    state.counters["pngBytes"] = double(png.size());
    state.SetLabel(std::string(photo ? "photo, " : "screenshot, ") + (compression ? "LZW" : "uncompressed"));
}
// Arguments: compression (1 LZW, 0 none), picture (0 photo, 1 screenshot).
BENCHMARK(PngToTiff)
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    return quillmark::bench::runBenchmarks(argc, argv);
}
