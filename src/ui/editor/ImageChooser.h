#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace quillmark {

// The file chooser of the image drop zone, behind a seam so that tests can answer it.
class ImageChooser {
public:
    virtual ~ImageChooser() = default;

    // One existing image file, no folders; none when cancelled.
    virtual std::optional<QString> chooseImageFile(QWidget* parent) = 0;
};

// The modal QFileDialog, offering TIFF, PNG, JPEG, GIF, BMP and any image.
class DialogImageChooser final : public ImageChooser {
public:
    std::optional<QString> chooseImageFile(QWidget* parent) override;
};

} // namespace quillmark
