#include "ui/shell/StatsWindowController.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmark {

StatsWindowController::StatsWindowController() : window_(new QWidget(nullptr, Qt::Window)) {
    window_->setObjectName(QStringLiteral("statisticsWindow"));
    window_->setWindowTitle(QCoreApplication::translate("StatsWindowController", "Statistics"));
    window_->resize(540, 440);
    // Closing hides it; the same window comes back next time.
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    // Like any dialog-like window on the desktop, Esc closes it.
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), window_, window_.data(), &QWidget::close);
    close->setObjectName(QStringLiteral("closeOnEscape"));
    auto* layout = new QVBoxLayout(window_);
    layout->setContentsMargins(0, 0, 0, 0);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), window_->size());
        frame.moveCenter(screen->availableGeometry().center());
        window_->move(frame.topLeft());
    }
}

StatsWindowController::~StatsWindowController() {
    delete window_.data();
}

StatsWindowController& StatsWindowController::shared() {
    // Kept for the life of the process, like the window it holds.
    static StatsWindowController* controller = new StatsWindowController();
    return *controller;
}

void StatsWindowController::showWindow() {
    if (!window_)
        return;
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void StatsWindowController::setContentWidget(QWidget* content) {
    if (!window_ || !content)
        return;
    auto* layout = window_->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* old = item->widget())
            old->deleteLater();
        delete item;
    }
    // The window opens as tall as its content asks (the most used list included), within the screen; what
    // does not fit scrolls.
    auto* scroller = new QScrollArea(window_);
    scroller->setObjectName(QStringLiteral("statisticsScroller"));
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setWidget(content);
    layout->addWidget(scroller);
    int height = std::max(window_->height(), content->sizeHint().height());
    if (QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen())
        height = std::min(height, screen->availableGeometry().height() * 9 / 10);
    window_->resize(window_->width(), height);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(window_->pos(), window_->size());
        frame.moveCenter(screen->availableGeometry().center());
        window_->move(frame.topLeft());
    }
}

} // namespace quillmark
