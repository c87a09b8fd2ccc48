#pragma once

#include "ui/shell/MenuModelMenu.h"

#include <QList>
#include <QObject>
#include <QPointer>

class QMenu;

namespace quillmark {

class AppUpdateService;
class RequiredUpdateService;
class UserDefaults;

// Keeps QMenus (the tray icon's, the main window's) filled with the rows of the current state: refilled when
// either service publishes, when the readiness changes, after every chosen action (so the expansion switch
// shows the new value) and each time a menu is about to open (for changes of "expansionEnabled" made
// elsewhere). Main thread only.
class MenuController : public QObject {
    Q_OBJECT
public:
    // `handler` carries out the chosen actions; the services and defaults must outlive the controller.
    MenuController(RequiredUpdateService& requiredUpdates, AppUpdateService& updates, const UserDefaults& defaults,
                   MenuActionHandler handler, QObject* parent = nullptr);

    // Fills `menu` now and on every change until the menu is destroyed.
    void addMenu(QMenu* menu, Qt::ShortcutContext shortcutContext = Qt::WindowShortcut);

    void setReadiness(ExpansionReadiness readiness);
    ExpansionReadiness readiness() const { return readiness_; }

    MenuState state() const;
    // Refills every menu from the current state.
    void refresh();

private:
    struct Target {
        QPointer<QMenu> menu;
        Qt::ShortcutContext context;
    };

    RequiredUpdateService& requiredUpdates_;
    AppUpdateService& updates_;
    const UserDefaults& defaults_;
    MenuActionHandler handler_;
    ExpansionReadiness readiness_ = ExpansionReadiness::checking;
    QList<Target> targets_;
};

} // namespace quillmark
