#include "app/MessageBoxNotices.h"

#include <QMessageBox>

namespace quillmark {

namespace {
void showBox(QMessageBox::Icon icon, const QString& message, const QString& informativeText) {
    auto* box = new QMessageBox(icon, message, message, QMessageBox::Ok);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(informativeText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
    box->raise();
    box->activateWindow();
}
} // namespace

void MessageBoxNotices::showUnexpectedQuit(const QString& message, const QString& informativeText) {
    showBox(QMessageBox::Warning, message, informativeText);
}

void MessageBoxNotices::showReadOnlyRecovery(const QString& message, const QString& informativeText) {
    showBox(QMessageBox::Critical, message, informativeText);
}

} // namespace quillmark
