#include "ui/settings/FilePicker.h"

#include <QApplication>
#include <QFileDialog>

namespace quillmark {

namespace {
// Over the window the user is working in when no parent was given.
QWidget* owner(QWidget* parent) {
    return parent ? parent : QApplication::activeWindow();
}
} // namespace

QStringList DialogFilePicker::openFiles(const QString& title, const QStringList& filters) {
    return QFileDialog::getOpenFileNames(owner(parent_), title, QString(), filters.join(QStringLiteral(";;")));
}

std::optional<QString> DialogFilePicker::saveFile(const QString& title, const QString& defaultName,
                                                  const QString& filter) {
    const QString path = QFileDialog::getSaveFileName(owner(parent_), title, defaultName, filter);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

} // namespace quillmark
