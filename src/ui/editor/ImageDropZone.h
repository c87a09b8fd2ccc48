#pragma once

#include "ui/editor/FieldBinding.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class QMimeData;
class QPushButton;

namespace quillmark {

class ImageChooser;

// The content of an image snippet: the image, or a placeholder, in an area that takes a dropped image or
// opens the chooser on a click, with "Choose Image", "Paste from Clipboard" and, while an image is stored, a
// trash button. Whatever the source, the field (`richContent`) receives the image re-encoded as TIFF (LZW), or
// becomes absent when the data does not decode as an image. It writes the field only through its binding,
// at most once per action.
class ImageDropZone final : public QWidget {
    Q_OBJECT
public:
    ImageDropZone(FieldBinding<std::optional<QByteArray>> imageData, ImageChooser& chooser, QWidget* parent = nullptr);
    ~ImageDropZone() override;

    // What a drop offers: an image type (TIFF, PNG, JPEG, then any image), else the first URL of a list when it
    // is a local image file. Returns false, changing nothing, when none is there.
    bool loadDroppedImage(const QMimeData* data);
    // Whether a drag of this data is one the area takes (the area shows the drop border while it hovers).
    static bool acceptsDrop(const QMimeData* data);
    void chooseImage();
    void pasteImage();
    // Decodes `data` and stores the image as TIFF; data that does not decode clears the field. When the TIFF
    // writer is missing or fails, the field stays as it was and the failure is logged.
    void storeImageData(const QByteArray& data);
    void removeImage();

    // Shows the field as it reads now (decoded once here, not at each paint).
    void refresh();

    bool isTargeted() const { return targeted_; }
    // The image as shown; null while the placeholder is shown.
    const QImage& shownImage() const { return shown_; }
    QWidget* dropArea() const { return dropArea_; }
    QPushButton* chooseButton() const { return chooseButton_; }
    QPushButton* pasteButton() const { return pasteButton_; }
    QPushButton* trashButton() const { return trashButton_; }

    // The formats the TIFF encoder looks for; QImageWriter's list unless a test says otherwise.
    void setWriterFormats(std::function<QList<QByteArray>()> formats) { writerFormats_ = std::move(formats); }

private:
    friend class ImageDropArea;
    void setTargeted(bool targeted);
    // The TIFF form of an image; none (logged) when it cannot be written.
    std::optional<QByteArray> tiffRepresentation(const QImage& image) const;
    void storeImage(const QImage& image);

    FieldBinding<std::optional<QByteArray>> imageData_;
    ImageChooser& chooser_;
    std::function<QList<QByteArray>()> writerFormats_;
    bool targeted_ = false;
    QImage shown_;
    QWidget* dropArea_ = nullptr;
    QPushButton* chooseButton_ = nullptr;
    QPushButton* pasteButton_ = nullptr;
    QPushButton* trashButton_ = nullptr;
};

// Decodes image data with Qt's default allocation limit, so a header that claims a huge size is refused rather
// than allocated. Null when the data is no image.
QImage decodeImageData(const QByteArray& data);

} // namespace quillmark
