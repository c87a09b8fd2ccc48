#include "ui/shell/MenuController.h"

#include "services/AppUpdateService.h"
#include "services/RequiredUpdateService.h"

#include <QMenu>

namespace quillmark {

MenuController::MenuController(RequiredUpdateService& requiredUpdates, AppUpdateService& updates,
                               const UserDefaults& defaults, MenuActionHandler handler, QObject* parent)
    : QObject(parent), requiredUpdates_(requiredUpdates), updates_(updates), defaults_(defaults),
      handler_(std::move(handler)) {
    connect(&requiredUpdates_, &RequiredUpdateService::changed, this, &MenuController::refresh);
    connect(&updates_, &AppUpdateService::changed, this, &MenuController::refresh);
}

void MenuController::addMenu(QMenu* menu, Qt::ShortcutContext shortcutContext) {
    if (!menu)
        return;
    targets_.append({menu, shortcutContext});
    connect(menu, &QMenu::aboutToShow, this, &MenuController::refresh);
    refresh();
}

void MenuController::setReadiness(ExpansionReadiness readiness) {
    readiness_ = readiness;
    refresh();
}

MenuState MenuController::state() const {
    return MenuState::current(requiredUpdates_, readiness_, defaults_, updates_);
}

void MenuController::refresh() {
    const QList<MenuRow> rows = MenuModel::rows(state());
    const QPointer<MenuController> self(this);
    const MenuActionHandler chosen = [self](MenuAction action) {
        if (!self)
            return;
        if (self->handler_)
            self->handler_(action);
        // The action may have changed what the rows show (the expansion switch); refill once it is done.
        QMetaObject::invokeMethod(self, &MenuController::refresh, Qt::QueuedConnection);
    };
    for (qsizetype i = targets_.size() - 1; i >= 0; --i) {
        if (!targets_[i].menu) {
            targets_.removeAt(i);
            continue;
        }
        fillMenu(*targets_[i].menu, rows, chosen, targets_[i].context);
    }
}

} // namespace quillmark
