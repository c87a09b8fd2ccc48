#include "ui/editor/ImageDropZone.h"

#include "support/LogCapture.h"
#include "ui/editor/ImageChooser.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QImageWriter>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>
#include <QtEndian>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>

namespace quillmark {
namespace {

using test::LogCapture;

class ScriptedChooser final : public ImageChooser {
public:
    std::optional<QString> chooseImageFile(QWidget*) override {
        ++asked;
        if (answers.empty())
            return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::deque<std::optional<QString>> answers;
    int asked = 0;
};

QImage sampleImage() {
    QImage image(64, 40, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(x * 4, y * 6, (x * y) % 256, 255));
    return image;
}

QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes;
}

// The Compression tag (259) of the first image of a TIFF file; 0 when it cannot be read.
int tiffCompression(const QByteArray& tiff) {
    if (tiff.size() < 8)
        return 0;
    const bool little = tiff.startsWith(QByteArray("II*\0", 4));
    const auto u16 = [&](qsizetype at) {
        const auto* p = reinterpret_cast<const uchar*>(tiff.constData() + at);
        return little ? qFromLittleEndian<quint16>(p) : qFromBigEndian<quint16>(p);
    };
    const auto u32 = [&](qsizetype at) {
        const auto* p = reinterpret_cast<const uchar*>(tiff.constData() + at);
        return little ? qFromLittleEndian<quint32>(p) : qFromBigEndian<quint32>(p);
    };
    const qsizetype ifd = u32(4);
    if (ifd + 2 > tiff.size())
        return 0;
    const int count = u16(ifd);
    for (int i = 0; i < count && ifd + 2 + (i + 1) * 12 <= tiff.size(); ++i) {
        const qsizetype entry = ifd + 2 + i * 12;
        if (u16(entry) == 259)
            return u16(entry + 8);
    }
    return 0;
}

quint32 crc32(const QByteArray& bytes) {
    quint32 crc = 0xffffffffu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray pngChunk(const char* type, const QByteArray& data) {
    QByteArray chunk;
    uchar length[4];
    qToBigEndian<quint32>(quint32(data.size()), length);
    chunk.append(reinterpret_cast<const char*>(length), 4);
    const QByteArray body = QByteArray(type, 4) + data;
    chunk.append(body);
    uchar crc[4];
    qToBigEndian<quint32>(crc32(body), crc);
    chunk.append(reinterpret_cast<const char*>(crc), 4);
    return chunk;
}

// A valid PNG header that claims 100,000 x 100,000 RGBA pixels (40 GB), with a token of data.
QByteArray hugePng() {
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(100000, reinterpret_cast<uchar*>(header.data()));
    qToBigEndian<quint32>(100000, reinterpret_cast<uchar*>(header.data()) + 4);
    header[8] = 8; // bit depth
    header[9] = 6; // RGBA
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) +
           pngChunk("IDAT", QByteArray::fromHex("78da030000000001")) + pngChunk("IEND", {});
}

class ImageDropZoneTest : public ::testing::Test {
protected:
    std::unique_ptr<ImageDropZone> makeZone() {
        FieldBinding<std::optional<QByteArray>> binding{[this] { return field; },
                                                        [this](std::optional<QByteArray> value) {
                                                            field = std::move(value);
                                                            ++writes;
                                                        }};
        auto zone = std::make_unique<ImageDropZone>(std::move(binding), chooser);
        zone->resize(480, 260);
        return zone;
    }

    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    void expectStoredSample() {
        ASSERT_TRUE(field.has_value());
        EXPECT_TRUE(field->startsWith(QByteArray("II*\0", 4)) || field->startsWith(QByteArray("MM\0*", 4)));
        EXPECT_EQ(tiffCompression(*field), 5); // LZW
        const QImage back = decodeImageData(*field);
        ASSERT_EQ(back.size(), sampleImage().size());
        EXPECT_EQ(back.convertToFormat(QImage::Format_ARGB32), sampleImage());
    }

    QTemporaryDir dir;
    ScriptedChooser chooser;
    std::optional<QByteArray> field;
    int writes = 0;
};

TEST(ImageFormats, TheTiffWriterIsInstalled) {
    EXPECT_TRUE(QImageWriter::supportedImageFormats().contains("tiff"));
}

TEST_F(ImageDropZoneTest, StoresAnyDecodableImageAsLzwTiffAndClearsWhatDoesNotDecode) {
    struct Case {
        const char* name;
        QByteArray data;
        bool stored;
    };
    const Case cases[] = {
        {"png", encoded(sampleImage(), "PNG"), true},
        {"bmp", encoded(sampleImage(), "BMP"), true},
        {"hello", QByteArrayLiteral("hello"), false},
        {"huge png", hugePng(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        field = encoded(sampleImage(), "TIFF");
        writes = 0;
        auto zone = makeZone();
        ASSERT_FALSE(zone->shownImage().isNull());
        zone->storeImageData(c.data);
        EXPECT_EQ(writes, 1);
        if (c.stored) {
            expectStoredSample();
            EXPECT_NE(*field, c.data);
            EXPECT_FALSE(zone->shownImage().isNull());
        } else {
            EXPECT_EQ(field, std::nullopt);
            EXPECT_TRUE(zone->shownImage().isNull());
            EXPECT_FALSE(zone->trashButton()->isVisibleTo(zone.get()));
        }
    }
}

TEST_F(ImageDropZoneTest, AMissingTiffWriterKeepsTheImageAndLogsOnce) {
    const QByteArray before = encoded(sampleImage(), "TIFF");
    field = before;
    auto zone = makeZone();
    zone->setWriterFormats([] { return QList<QByteArray>{"png", "jpeg"}; });
    LogCapture log("app.quillmark.SnippetEditor");
    zone->storeImageData(encoded(sampleImage(), "PNG"));
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(field, before);
    EXPECT_THAT(log.messages(QtCriticalMsg),
                testing::ElementsAre("Failed to store image: no TIFF image writer is installed"));
}

TEST_F(ImageDropZoneTest, PastesOnlyAnImageFromTheClipboard) {
    field = QByteArrayLiteral("not an image, shown as the placeholder");
    auto zone = makeZone();
    EXPECT_TRUE(zone->shownImage().isNull());
    EXPECT_TRUE(zone->trashButton()->isVisibleTo(zone.get()));

    QApplication::clipboard()->setText(QStringLiteral("just text"));
    zone->pasteButton()->click();
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(field, QByteArrayLiteral("not an image, shown as the placeholder"));

    QApplication::clipboard()->setImage(sampleImage());
    zone->pasteButton()->click();
    EXPECT_EQ(writes, 1);
    expectStoredSample();
}

TEST_F(ImageDropZoneTest, DropTakesTheFirstImageOrTheFirstLocalImageFile) {
    const QString png = writeFile(QStringLiteral("photo.png"), encoded(sampleImage(), "PNG"));
    const QString text = writeFile(QStringLiteral("notes.txt"), QByteArrayLiteral("plain words"));

    {
        auto zone = makeZone();
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(png), QUrl::fromLocalFile(text)});
        EXPECT_TRUE(ImageDropZone::acceptsDrop(&files));
        EXPECT_TRUE(zone->loadDroppedImage(&files));
        EXPECT_EQ(writes, 1);
        expectStoredSample();
    }
    {
        writes = 0;
        const std::optional<QByteArray> before = field;
        auto zone = makeZone();
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(text), QUrl::fromLocalFile(png)});
        EXPECT_FALSE(ImageDropZone::acceptsDrop(&files));
        EXPECT_FALSE(zone->loadDroppedImage(&files));
        QMimeData words;
        words.setText(QStringLiteral("words"));
        EXPECT_FALSE(zone->loadDroppedImage(&words));
        EXPECT_EQ(writes, 0);
        EXPECT_EQ(field, before);
    }
    {
        // TIFF is preferred over PNG when the drop offers both.
        writes = 0;
        field.reset();
        auto zone = makeZone();
        QImage other(8, 8, QImage::Format_ARGB32);
        other.fill(Qt::red);
        QMimeData both;
        both.setData(QStringLiteral("image/png"), encoded(other, "PNG"));
        both.setData(QStringLiteral("image/tiff"), encoded(sampleImage(), "TIFF"));
        EXPECT_TRUE(zone->loadDroppedImage(&both));
        EXPECT_EQ(writes, 1);
        expectStoredSample();
    }
    {
        // A drag within one Qt program carries the image, not its bytes.
        writes = 0;
        field.reset();
        auto zone = makeZone();
        QMimeData inProcess;
        inProcess.setImageData(sampleImage());
        EXPECT_TRUE(ImageDropZone::acceptsDrop(&inProcess));
        EXPECT_TRUE(zone->loadDroppedImage(&inProcess));
        EXPECT_EQ(writes, 1);
        expectStoredSample();
    }
}

TEST_F(ImageDropZoneTest, DragOverTheAreaShowsTheTargetBorderOnlyForImages) {
    auto zone = makeZone();
    zone->show();
    QMimeData image;
    image.setData(QStringLiteral("image/png"), encoded(sampleImage(), "PNG"));
    QMimeData words;
    words.setText(QStringLiteral("words"));

    QDragEnterEvent wordsEnter(QPoint(10, 10), Qt::CopyAction, &words, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(zone->dropArea(), &wordsEnter);
    EXPECT_FALSE(zone->isTargeted());

    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &image, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(zone->dropArea(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(zone->isTargeted());
    const QString folder = QStringLiteral(QUILLMARK_BINARY_DIR "/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(zone->grab().save(folder + QStringLiteral("/image_drop_zone_targeted.png")));

    QDragLeaveEvent leave;
    QApplication::sendEvent(zone->dropArea(), &leave);
    EXPECT_FALSE(zone->isTargeted());
    EXPECT_EQ(writes, 0);
}

TEST_F(ImageDropZoneTest, ChooserAndTrash) {
    const QString png = writeFile(QStringLiteral("photo.png"), encoded(sampleImage(), "PNG"));
    const QString fake = writeFile(QStringLiteral("fake.png"), QByteArrayLiteral("named as an image"));
    auto zone = makeZone();
    zone->show();
    EXPECT_FALSE(zone->trashButton()->isVisible());

    chooser.answers = {std::nullopt, dir.filePath(QStringLiteral("missing.png")), png};
    zone->chooseButton()->click(); // cancelled
    zone->chooseButton()->click(); // unreadable
    EXPECT_EQ(writes, 0);
    // A click anywhere on the area opens the same chooser.
    const QPoint at(5, 5);
    QMouseEvent press(QEvent::MouseButtonPress, at, zone->dropArea()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, zone->dropArea()->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(zone->dropArea(), &press);
    QApplication::sendEvent(zone->dropArea(), &release);
    EXPECT_EQ(chooser.asked, 3);
    EXPECT_EQ(writes, 1);
    expectStoredSample();
    EXPECT_TRUE(zone->trashButton()->isVisible());

    const QString folder = QStringLiteral(QUILLMARK_BINARY_DIR "/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(zone->grab().save(folder + QStringLiteral("/image_drop_zone_image.png")));

    chooser.answers = {fake};
    zone->chooseImage();
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(field, std::nullopt);

    field = encoded(sampleImage(), "TIFF");
    zone->refresh();
    EXPECT_TRUE(zone->trashButton()->isVisible());
    zone->trashButton()->click();
    EXPECT_EQ(writes, 3);
    EXPECT_EQ(field, std::nullopt);
    EXPECT_FALSE(zone->trashButton()->isVisible());
    EXPECT_TRUE(zone->shownImage().isNull());
    ASSERT_TRUE(zone->grab().save(folder + QStringLiteral("/image_drop_zone_empty.png")));
}

} // namespace
} // namespace quillmark
