#include "ui/editor/ImageChooser.h"

#include <QDir>
#include <QFileDialog>

namespace quillmark {

std::optional<QString> DialogImageChooser::chooseImageFile(QWidget* parent) {
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setDirectory(QDir::homePath());
    dialog.setMimeTypeFilters({QStringLiteral("image/tiff"), QStringLiteral("image/png"), QStringLiteral("image/jpeg"),
                               QStringLiteral("image/gif"), QStringLiteral("image/bmp")});
    QStringList filters = dialog.nameFilters();
    filters.prepend(QFileDialog::tr("Images (*.tif *.tiff *.png *.jpg *.jpeg *.gif *.bmp *.webp *.svg *.ico)"));
    dialog.setNameFilters(filters);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

} // namespace quillmark
