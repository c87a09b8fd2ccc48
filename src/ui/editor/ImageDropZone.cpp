#include "ui/editor/ImageDropZone.h"

#include "ui/editor/ImageChooser.h"

#include <QBuffer>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QLoggingCategory>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

namespace quillmark {

namespace {

Q_LOGGING_CATEGORY(lcEditor, "app.quillmark.SnippetEditor")

// The image formats a drop may carry, most wanted first; any other "image/..." comes after them.
const char* const preferredFormats[] = {"image/tiff", "image/png", "image/jpeg"};

// The first format of the drop to read as an image, empty when there is none.
QString imageFormatOf(const QMimeData* data) {
    const QStringList formats = data->formats();
    for (const char* preferred : preferredFormats)
        if (formats.contains(QLatin1String(preferred)))
            return QLatin1String(preferred);
    for (const QString& format : formats)
        if (format.startsWith(QLatin1String("image/")))
            return format;
    return {};
}

// The file of a file manager's drop: the first URL, when it is a local file whose type is an image.
QString imageFileOf(const QMimeData* data) {
    if (!data->hasUrls())
        return {};
    const QList<QUrl> urls = data->urls();
    if (urls.isEmpty() || !urls.constFirst().isLocalFile())
        return {};
    const QString path = urls.constFirst().toLocalFile();
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    return type.name().startsWith(QLatin1String("image/")) ? path : QString();
}

std::optional<QByteArray> readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

QFont sized(const QFont& base, int pixels, QFont::Weight weight = QFont::Normal) {
    QFont font = base;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace

// The rounded area: the image or the placeholder, the border that turns dashed while a drag hovers, a click
// that opens the chooser.
class ImageDropArea final : public QWidget {
public:
    explicit ImageDropArea(ImageDropZone* zone) : QWidget(zone), zone_(zone) {
        setAcceptDrops(true);
        setMinimumHeight(160);
        setCursor(Qt::PointingHandCursor);
    }

    QSize sizeHint() const override {
        const QImage& image = zone_->shownImage();
        if (image.isNull())
            return {240, 160};
        return {std::min(image.width(), 480) + 24, std::max(160, std::min(image.height(), 240) + 24)};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF area = QRectF(rect()).adjusted(1, 1, -1, -1);
        painter.setBrush(palette().color(QPalette::Base));
        if (zone_->isTargeted()) {
            QPen pen(palette().color(QPalette::Highlight), 2);
            pen.setDashPattern({3.0, 1.5}); // in pen widths: 6 on, 3 off
            painter.setPen(pen);
        } else {
            painter.setPen(QPen(withAlpha(palette().color(QPalette::Mid), 0.5), 1));
        }
        painter.drawRoundedRect(area, 8, 8);

        const QImage& image = zone_->shownImage();
        if (!image.isNull()) {
            const QRectF frame = QRectF(rect()).adjusted(12, 12, -12, -12);
            QSizeF size = QSizeF(image.size())
                              .scaled(QSizeF(frame.width(), std::min(frame.height(), 240.0)), Qt::KeepAspectRatio);
            const QRectF target(frame.center().x() - size.width() / 2, frame.center().y() - size.height() / 2,
                                size.width(), size.height());
            painter.drawImage(target, preview(image, target.size()));
            return;
        }
        const QColor tertiary = withAlpha(palette().color(QPalette::WindowText), 0.45);
        const QColor secondary = withAlpha(palette().color(QPalette::WindowText), 0.6);
        const QPointF centre = QRectF(rect()).center();
        // The "photo" symbol: a framed picture with a mountain and a sun.
        const QRectF photo(centre.x() - 18, centre.y() - 28, 36, 28);
        painter.setPen(QPen(tertiary, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(photo, 4, 4);
        QPainterPath mountain;
        mountain.moveTo(photo.left() + 4, photo.bottom() - 5);
        mountain.lineTo(photo.left() + 14, photo.top() + 12);
        mountain.lineTo(photo.left() + 22, photo.bottom() - 10);
        mountain.lineTo(photo.left() + 26, photo.bottom() - 14);
        mountain.lineTo(photo.right() - 4, photo.bottom() - 5);
        painter.drawPath(mountain);
        painter.drawEllipse(QPointF(photo.right() - 9, photo.top() + 8), 3, 3);
        painter.setPen(secondary);
        painter.setFont(sized(font(), 13));
        painter.drawText(QRectF(rect().left(), centre.y() + 8, rect().width(), 20), Qt::AlignHCenter | Qt::AlignTop,
                         ImageDropZone::tr("Drop image here"));
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            zone_->chooseImage();
    }

    void dragEnterEvent(QDragEnterEvent* event) override {
        if (!ImageDropZone::acceptsDrop(event->mimeData()))
            return;
        event->acceptProposedAction();
        zone_->setTargeted(true);
    }
    void dragMoveEvent(QDragMoveEvent* event) override {
        if (ImageDropZone::acceptsDrop(event->mimeData()))
            event->acceptProposedAction();
    }
    void dragLeaveEvent(QDragLeaveEvent*) override { zone_->setTargeted(false); }
    void dropEvent(QDropEvent* event) override {
        zone_->setTargeted(false);
        if (zone_->loadDroppedImage(event->mimeData()))
            event->acceptProposedAction();
    }

private:
    // The image scaled once to the size it is painted at: scaling a photo of millions of pixels smoothly at every
    // paint would stall the window each time the editor is repainted.
    const QImage& preview(const QImage& image, const QSizeF& size) {
        const qreal ratio = devicePixelRatioF();
        const QSize pixels = (size * ratio).toSize();
        if (image.cacheKey() != previewOf_ || preview_.size() != pixels) {
            preview_ = image.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            preview_.setDevicePixelRatio(ratio);
            previewOf_ = image.cacheKey();
        }
        return preview_;
    }

    ImageDropZone* zone_;
    QImage preview_;
    qint64 previewOf_ = 0;
};

QImage decodeImageData(const QByteArray& data) {
    QByteArray copy = data; // QBuffer wants a modifiable array; the copy shares the bytes
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer); // format from the content; Qt's allocation limit stays as it is
    return reader.read();
}

ImageDropZone::ImageDropZone(FieldBinding<std::optional<QByteArray>> imageData, ImageChooser& chooser, QWidget* parent)
    : QWidget(parent), imageData_(std::move(imageData)), chooser_(chooser),
      writerFormats_([] { return QImageWriter::supportedImageFormats(); }) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* caption = new QLabel(tr("Content").toUpper(), this);
    caption->setTextFormat(Qt::PlainText);
    caption->setFont(sized(font(), 11, QFont::Medium));
    {
        QPalette palette = caption->palette();
        palette.setColor(QPalette::WindowText, withAlpha(palette.color(QPalette::WindowText), 0.45));
        caption->setPalette(palette);
    }
    layout->addWidget(caption);

    dropArea_ = new ImageDropArea(this);
    dropArea_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    layout->addWidget(dropArea_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    chooseButton_ = new QPushButton(tr("Choose Image"), this);
    pasteButton_ = new QPushButton(tr("Paste from Clipboard"), this);
    trashButton_ = new QPushButton(this);
    trashButton_->setIcon(QIcon::fromTheme(QStringLiteral("user-trash"), style()->standardIcon(QStyle::SP_TrashIcon)));
    trashButton_->setAccessibleName(tr("Remove Image"));
    buttons->addWidget(chooseButton_);
    buttons->addWidget(pasteButton_);
    buttons->addWidget(trashButton_);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    connect(chooseButton_, &QPushButton::clicked, this, &ImageDropZone::chooseImage);
    connect(pasteButton_, &QPushButton::clicked, this, &ImageDropZone::pasteImage);
    connect(trashButton_, &QPushButton::clicked, this, &ImageDropZone::removeImage);
    refresh();
}

ImageDropZone::~ImageDropZone() = default;

bool ImageDropZone::acceptsDrop(const QMimeData* data) {
    return data && (!imageFormatOf(data).isEmpty() || data->hasImage() || !imageFileOf(data).isEmpty());
}

bool ImageDropZone::loadDroppedImage(const QMimeData* data) {
    if (!data)
        return false;
    if (const QString format = imageFormatOf(data); !format.isEmpty()) {
        const QByteArray bytes = data->data(format);
        if (!bytes.isEmpty()) {
            storeImageData(bytes);
            return true;
        }
        // Qt's own image transfer carries no bytes in the named type, only the image itself.
        if (data->hasImage()) {
            const QImage image = qvariant_cast<QImage>(data->imageData());
            if (!image.isNull()) {
                storeImage(image);
                return true;
            }
        }
        return true; // accepted, but nothing arrived: nothing changes
    }
    // A drag inside one Qt program carries the image itself, under no image type.
    if (data->hasImage()) {
        const QImage image = qvariant_cast<QImage>(data->imageData());
        if (!image.isNull())
            storeImage(image);
        return true;
    }
    const QString path = imageFileOf(data);
    if (path.isEmpty())
        return false;
    if (const std::optional<QByteArray> bytes = readFile(path))
        storeImageData(*bytes);
    return true;
}

void ImageDropZone::chooseImage() {
    const std::optional<QString> path = chooser_.chooseImageFile(window());
    if (!path)
        return;
    if (const std::optional<QByteArray> bytes = readFile(*path))
        storeImageData(*bytes);
}

void ImageDropZone::pasteImage() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasImage())
        return;
    const QImage image = qvariant_cast<QImage>(data->imageData());
    if (image.isNull())
        return;
    storeImage(image);
}

void ImageDropZone::storeImageData(const QByteArray& data) {
    const QImage image = decodeImageData(data);
    if (image.isNull()) {
        imageData_.write(std::nullopt);
        refresh();
        return;
    }
    storeImage(image);
}

void ImageDropZone::storeImage(const QImage& image) {
    const std::optional<QByteArray> tiff = tiffRepresentation(image);
    if (!tiff)
        return; // our own encoder failed: the stored image stays
    imageData_.write(*tiff);
    refresh();
}

std::optional<QByteArray> ImageDropZone::tiffRepresentation(const QImage& image) const {
    if (!writerFormats_().contains(QByteArrayLiteral("tiff"))) {
        qCCritical(lcEditor, "Failed to store image: %s", "no TIFF image writer is installed");
        return std::nullopt;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, QByteArrayLiteral("tiff"));
    writer.setCompression(1); // LZW: still TIFF for every reader, a fraction of the size
    if (!writer.write(image)) {
        qCCritical(lcEditor, "Failed to store image: %s", qUtf8Printable(writer.errorString()));
        return std::nullopt;
    }
    return bytes;
}

void ImageDropZone::removeImage() {
    imageData_.write(std::nullopt);
    refresh();
}

void ImageDropZone::refresh() {
    const std::optional<QByteArray> data = imageData_.value();
    shown_ = data ? decodeImageData(*data) : QImage();
    trashButton_->setVisible(data.has_value());
    dropArea_->updateGeometry();
    dropArea_->update();
}

void ImageDropZone::setTargeted(bool targeted) {
    if (targeted_ == targeted)
        return;
    targeted_ = targeted;
    dropArea_->update();
}

} // namespace quillmark
