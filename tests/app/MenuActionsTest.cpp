#include "FakeShell.h"

#include "app/MainWindow.h"
#include "ui/shell/MenuModelMenu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include <gtest/gtest.h>

namespace quillmark {
namespace {

QStringList texts(const QMenu& menu) {
    QStringList result;
    for (const QAction* action : menu.actions())
        result.append(action->isSeparator() ? QStringLiteral("---") : action->text());
    return result;
}

QAction* actionNamed(const QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// The main window's own menu, as the program gives it where there is no tray: filled from the menu model,
// its rows carried out by the delegate.
struct MenuFixture {
    FakeShell shell;
    std::unique_ptr<AppDelegate> delegate;
    QPointer<QMenu> windowMenu;

    MenuFixture() {
        shell.defaults.registerDefaults({{QStringLiteral("expansionEnabled"), true}});
        shell.onMainWindow = [this](MainWindow* window) {
            windowMenu = window->menuBar()->addMenu(QStringLiteral("Quillmark"));
            refresh();
        };
        delegate = shell.makeDelegate();
        shell.permissions.addObserver([this] { refresh(); });
    }

    void refresh() {
        if (!windowMenu)
            return;
        MenuState state;
        state.requiredUpdate = shell.requiredUpdates.current.kind;
        state.readiness = shell.permissions.readiness();
        state.expansionEnabled = isExpansionEnabled(shell.defaults);
        fillMenu(*windowMenu, MenuModel::rows(state),
                 [this](MenuAction action) { delegate->performMenuAction(action); });
    }
};

TEST(MenuActionsTest, TheMainWindowsMenuOffersTheActionsOfTheCurrentState) {
    MenuFixture f;
    f.delegate->showMainWindow();
    ASSERT_NE(f.windowMenu, nullptr);
    EXPECT_TRUE(texts(*f.windowMenu).contains(QStringLiteral("New Snippet from Clipboard")));
    EXPECT_TRUE(texts(*f.windowMenu).contains(QStringLiteral("Checking text expansion…")));

    f.shell.permission.trusted = false;
    f.delegate->startPermissionMonitoring();
    f.shell.scheduler.runTurns();
    EXPECT_TRUE(texts(*f.windowMenu).contains(QStringLiteral("Text expansion needs Accessibility permission")));
    QAction* settings = actionNamed(*f.windowMenu, QStringLiteral("Open Accessibility Settings"));
    ASSERT_NE(settings, nullptr);
    settings->trigger();
    EXPECT_EQ(f.shell.permission.settingsOpened, 1);

    QAction* toggle = actionNamed(*f.windowMenu, QStringLiteral("Enable Expansion"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->isChecked());
    toggle->trigger();
    EXPECT_FALSE(f.shell.defaults.boolean(QStringLiteral("expansionEnabled")));
    f.refresh();
    EXPECT_FALSE(actionNamed(*f.windowMenu, QStringLiteral("Enable Expansion"))->isChecked());
}

TEST(MenuActionsTest, EachActionReachesWhatItNames) {
    MenuFixture f;
    int rechecks = 0;
    f.shell.notifications.addObserver(notifications::expansionPermissionRecheck,
                                      [&](const QVariantMap&) { ++rechecks; });
    f.delegate->performMenuAction(MenuAction::recheckPermissions);
    EXPECT_EQ(rechecks, 1);
    f.delegate->performMenuAction(MenuAction::showStatistics);
    f.delegate->performMenuAction(MenuAction::openSettings);
    f.delegate->performMenuAction(MenuAction::checkForUpdates);
    f.delegate->performMenuAction(MenuAction::updateNow);
    f.delegate->performMenuAction(MenuAction::quit);
    EXPECT_EQ(f.shell.log.calls, (QStringList{"windows.showStatisticsWindow", "windows.showSettingsWindow",
                                              "appUpdates.checkForUpdates", "appUpdates.checkForUpdates", "quit"}));

    f.delegate->performMenuAction(MenuAction::editLastExpanded);
    EXPECT_EQ(f.delegate->mainWindow(), nullptr) << "nothing expanded yet: nothing opens";
    f.shell.clipboard = QStringLiteral("from the menu");
    f.delegate->performMenuAction(MenuAction::newSnippetFromClipboard);
    ASSERT_NE(f.delegate->mainWindow(), nullptr);
    QList<QVariantMap> created;
    f.shell.notifications.addObserver(notifications::createSnippetFromClipboard,
                                      [&](const QVariantMap& info) { created.append(info); });
    f.shell.scheduler.advance(0.3);
    ASSERT_EQ(created.size(), 1);
    EXPECT_EQ(created.front().value(QStringLiteral("content")).toString(), QStringLiteral("from the menu"));
}

} // namespace
} // namespace quillmark
