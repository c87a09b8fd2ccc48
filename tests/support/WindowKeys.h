#pragma once

#include <QApplication>
#include <QTest>
#include <QWidget>

namespace quillmark::test {

// Shows the widget's window and makes it the active one, as a click on it would, so that keys reach it as the
// window system delivers them (shortcuts first, then the focused widget).
inline void activate(QWidget* widget) {
    QWidget* window = widget->window();
    window->show();
    QApplication::setActiveWindow(window);
    window->activateWindow();
}

// A key press and release through the window system's path: a window's shortcut (Esc) fires and Tab moves the
// focus, where a plain sendEvent would only reach the widget.
inline void systemKeyClick(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(widget, key, modifiers);
}

} // namespace quillmark::test
