#pragma once

#include "ui/shell/MenuModel.h"

#include <QList>

#include <functional>

class QMenu;

namespace quillmark {

using MenuActionHandler = std::function<void(MenuAction)>;

// Fills `menu` with `rows`, replacing whatever it held (call it again on every state change: the tray menu
// and the main window's menu are rebuilt, never patched). Each row becomes a QAction owned by the menu:
// - action rows: enabled as the row says; triggering calls `handler` with the row's action;
// - text rows: disabled items; check rows: checkable items showing `checked`;
// - separators: menu separators.
// Shortcuts are set on the actions with the context given (the main window's menu bar wants the default
// Qt::WindowShortcut; a tray menu shows them while open). Texts are shown as given: a "&" stays a "&" and
// never becomes a mnemonic, so server-provided versions cannot change what the row reads.
// Rebuilding from inside a triggered action is safe: old actions are deleted later, not at once.
void fillMenu(QMenu& menu, const QList<MenuRow>& rows, const MenuActionHandler& handler,
              Qt::ShortcutContext shortcutContext = Qt::WindowShortcut);

} // namespace quillmark
