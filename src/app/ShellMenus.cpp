#include "app/ShellMenus.h"

#include <QMenu>

namespace quillmark {

ShellMenus::ShellMenus(std::function<MenuState()> state, MenuActionHandler handler, QObject* parent)
    : QObject(parent), state_(std::move(state)), handler_(std::move(handler)) {
    rows_ = MenuModel::rows(state_());
}

void ShellMenus::attach(QMenu* menu, Qt::ShortcutContext context) {
    menus_.append({menu, context});
    fillMenu(*menu, rows_, handler_, context);
}

void ShellMenus::refresh() {
    const QList<MenuRow> rows = MenuModel::rows(state_());
    if (rows == rows_)
        return;
    rows_ = rows;
    menus_.removeIf([](const Attached& attached) { return attached.menu.isNull(); });
    for (const Attached& attached : menus_)
        fillMenu(*attached.menu, rows_, handler_, attached.context);
}

} // namespace quillmark
