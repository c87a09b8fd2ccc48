#include "ui/settings/FilePicker.h"

#include <QFileDialog>

namespace quillmark {

QStringList DialogFilePicker::openFiles(const QString& title, const QStringList& filters) {
    return QFileDialog::getOpenFileNames(parent_, title, QString(), filters.join(QStringLiteral(";;")));
}

std::optional<QString> DialogFilePicker::saveFile(const QString& title, const QString& defaultName,
                                                  const QString& filter) {
    const QString path = QFileDialog::getSaveFileName(parent_, title, defaultName, filter);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

} // namespace quillmark
