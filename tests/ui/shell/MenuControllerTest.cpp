#include "ui/shell/MenuController.h"

#include "ShellFixtures.h"
#include "support/WaitUntil.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

using namespace quillmark;
using namespace quillmark::test;

namespace {

QAction* actionNamed(QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

TEST(MenuControllerTest, KeepsMenusInStepWithTheState) {
    ShellServices services;
    QList<MenuAction> chosen;
    MenuController controller(*services.policy, *services.updates, services.defaults, [&](MenuAction action) {
        chosen.append(action);
        if (action == MenuAction::toggleExpansion)
            toggleExpansionEnabled(services.defaults);
    });
    QMenu tray;
    auto window = std::make_unique<QMenu>();
    controller.addMenu(&tray);
    controller.addMenu(window.get());
    EXPECT_TRUE(actionNamed(tray, "Checking required updates…"));
    EXPECT_TRUE(actionNamed(*window, "Checking required updates…"));

    services.makeAllowed();
    controller.setReadiness(ExpansionReadiness::accessibilityRequired);
    EXPECT_TRUE(actionNamed(tray, "Open Accessibility Settings"));
    EXPECT_TRUE(actionNamed(*window, "Check Again"));

    QAction* toggle = actionNamed(tray, "Enable Expansion");
    ASSERT_TRUE(toggle && toggle->isEnabled() && toggle->isChecked());
    toggle->trigger();
    drainEvents();
    EXPECT_EQ(chosen, QList<MenuAction>{MenuAction::toggleExpansion});
    EXPECT_FALSE(actionNamed(tray, "Enable Expansion")->isChecked()) << "refilled after the action";

    services.updates->start();
    services.driver->onAvailableUpdate(QStringLiteral("2.4.0"));
    EXPECT_TRUE(actionNamed(tray, "Update to 2.4.0…"));

    window.reset(); // a destroyed menu is dropped, not touched
    auto blocking = services.spec();
    blocking.revision = 6; // a changed policy needs a new revision
    services.accept(blocking);
    EXPECT_TRUE(actionNamed(tray, "Update Now"));
}

} // namespace
