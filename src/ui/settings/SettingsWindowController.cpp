#include "ui/settings/SettingsWindowController.h"

#include "ui/settings/SettingsView.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

namespace quillmark {

SettingsWindowController::SettingsWindowController(ViewFactory makeView) : makeView_(std::move(makeView)) {}

SettingsView* SettingsWindowController::view() const {
    return view_;
}

SettingsWindowController::~SettingsWindowController() {
    delete window_.data();
}

void SettingsWindowController::showWindow() {
    if (!window_) {
        window_ = new QWidget(nullptr, Qt::Window);
        window_->setObjectName(QStringLiteral("settingsWindow"));
        window_->setWindowTitle(QCoreApplication::translate("SettingsWindowController", "Quillmark Settings"));
        window_->setAttribute(Qt::WA_DeleteOnClose, false);
        // Like any dialog-like window on the desktop, Esc closes it.
        auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), window_, window_.data(), &QWidget::close);
        close->setObjectName(QStringLiteral("closeOnEscape"));
        auto* layout = new QVBoxLayout(window_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSizeConstraint(QLayout::SetFixedSize);
        view_ = makeView_ ? makeView_() : nullptr;
        if (view_)
            layout->addWidget(view_);
        window_->adjustSize();
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(0, 0), window_->size());
            frame.moveCenter(screen->availableGeometry().center());
            window_->move(frame.topLeft());
        }
    } else if (view_) {
        view_->showStoredTab();
    }
    window_->show();
    window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->raise();
    window_->activateWindow();
}

} // namespace quillmark
