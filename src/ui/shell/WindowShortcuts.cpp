#include "ui/shell/WindowShortcuts.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace quillmark {

WindowShortcuts::WindowShortcuts(std::function<void(MenuAction)> perform, QObject* parent)
    : QObject(parent), perform_(std::move(perform)) {
    qApp->installEventFilter(this);
}

WindowShortcuts::~WindowShortcuts() {
    qApp->removeEventFilter(this);
}

bool WindowShortcuts::eventFilter(QObject* watched, QEvent* event) {
    // A key press reaches the window first and then its focused widget: acting on the widget's copy only
    // runs an action once, and only for a key that no shortcut of the window has taken.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() != Qt::ControlModifier || QApplication::activeModalWidget())
        return false;
    std::optional<MenuAction> action;
    if (key->key() == Qt::Key_Comma)
        action = MenuAction::openSettings;
    else if (key->key() == Qt::Key_Q)
        action = MenuAction::quit;
    if (!action)
        return false;
    if (perform_)
        perform_(*action);
    return true;
}

} // namespace quillmark
