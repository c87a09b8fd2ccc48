#pragma once

#include "ui/shell/MenuModelMenu.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QMenu;

namespace quillmark {

// Keeps every menu that offers the shell's actions (the tray icon's, or the main window's own where the
// desktop has no tray) filled with the rows of the current state. Rebuilt, never patched, on each refresh.
// Main thread.
class ShellMenus final : public QObject {
    Q_OBJECT
public:
    ShellMenus(std::function<MenuState()> state, MenuActionHandler handler, QObject* parent = nullptr);

    // Keeps `menu` filled from now on, for as long as it exists.
    void attach(QMenu* menu, Qt::ShortcutContext context = Qt::WindowShortcut);
    // Reads the state and refills every menu whose rows changed.
    void refresh();

    const QList<MenuRow>& rows() const { return rows_; }

private:
    struct Attached {
        QPointer<QMenu> menu;
        Qt::ShortcutContext context;
    };

    std::function<MenuState()> state_;
    MenuActionHandler handler_;
    QList<MenuRow> rows_;
    QList<Attached> menus_;
};

} // namespace quillmark
