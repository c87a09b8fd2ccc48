#include "ui/settings/FilePicker.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QRegularExpression>

namespace quillmark {

namespace {
// Over the window the user is working in when no parent was given.
QWidget* owner(QWidget* parent) {
    return parent ? parent : QApplication::activeWindow();
}
} // namespace

QString defaultSuffixOf(const QString& filter) {
    static const QRegularExpression firstPattern(QStringLiteral(R"(\*\.([A-Za-z0-9]+))"));
    return firstPattern.match(filter).captured(1);
}

QStringList DialogFilePicker::openFiles(const QString& title, const QStringList& filters) {
    // Start where the user's files are, not in the folder the program happened to be started from.
    return QFileDialog::getOpenFileNames(owner(parent_), title, QDir::homePath(), filters.join(QStringLiteral(";;")));
}

std::optional<QString> DialogFilePicker::saveFile(const QString& title, const QString& defaultName,
                                                  const QString& filter) {
    QFileDialog dialog(owner(parent_), title, QDir::home().filePath(defaultName), filter);
    dialog.setObjectName(QStringLiteral("saveFileDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // A name typed without an extension gets the format's own, so that the file is read back as what it is.
    dialog.setDefaultSuffix(defaultSuffixOf(filter));
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return std::nullopt;
    return chosen.first();
}

} // namespace quillmark
