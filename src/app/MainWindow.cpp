#include "app/MainWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

namespace quillmark {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(tr("Quillmark"));
    setAttribute(Qt::WA_DeleteOnClose, false);
}

void MainWindow::showLibrary(QWidget* content) {
    setCentralWidget(content);
    setMinimumSize(libraryMinimumSize);
    resize(librarySize);
}

void MainWindow::showOnboarding(QWidget* content) {
    setCentralWidget(content);
    setMinimumSize(0, 0);
    resize(onboardingSize);
}

void MainWindow::centre() {
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

void MainWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    hide();
}

} // namespace quillmark
