#include "ui/shell/MenuModelMenu.h"

#include <QAction>
#include <QMenu>

namespace quillmark {

namespace {
// QAction reads "&" as a mnemonic marker; doubling it shows the character itself.
QString plainActionText(const QString& text) {
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return escaped;
}
} // namespace

void fillMenu(QMenu& menu, const QList<MenuRow>& rows, const MenuActionHandler& handler,
              Qt::ShortcutContext shortcutContext) {
    const QList<QAction*> old = menu.actions();
    for (QAction* action : old) {
        menu.removeAction(action);
        if (action->parent() == &menu)
            action->deleteLater();
    }
    for (const MenuRow& row : rows) {
        if (row.kind == MenuRow::Kind::separator) {
            menu.addSeparator();
            continue;
        }
        auto* action = new QAction(plainActionText(row.text), &menu);
        action->setEnabled(row.kind != MenuRow::Kind::text && row.enabled);
        if (row.kind == MenuRow::Kind::check) {
            action->setCheckable(true);
            action->setChecked(row.checked);
        }
        if (!row.shortcut.isEmpty()) {
            action->setShortcut(row.shortcut);
            action->setShortcutContext(shortcutContext);
        }
        if (row.action && handler) {
            const MenuAction what = *row.action;
            QObject::connect(action, &QAction::triggered, &menu, [handler, what] { handler(what); });
        }
        menu.addAction(action);
    }
}

} // namespace quillmark
