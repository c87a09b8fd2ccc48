#include "ui/shell/MenuModel.h"
#include "ui/shell/MenuModelMenu.h"

#include "support/FakeUserDefaults.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

using namespace quillmark;
using Kind = RequiredUpdateStatus::Kind;

namespace {

std::optional<MenuRow> rowFor(const QList<MenuRow>& rows, MenuAction action) {
    for (const auto& row : rows) {
        if (row.action == action)
            return row;
    }
    return std::nullopt;
}

// The disabled text line that follows the first separator.
QString statusText(const QList<MenuRow>& rows) {
    for (const auto& row : rows) {
        if (row.kind == MenuRow::Kind::text)
            return row.text;
    }
    return {};
}

TEST(MenuModelTest, EveryStatusAndReadiness) {
    const Kind statuses[] = {Kind::required, Kind::checking, Kind::allowed, Kind::unavailable, Kind::incompatible};
    const ExpansionReadiness readinesses[] = {
        ExpansionReadiness::checking,    ExpansionReadiness::accessibilityRequired, ExpansionReadiness::paused,
        ExpansionReadiness::secureInput, ExpansionReadiness::monitorUnavailable,    ExpansionReadiness::ready};
    for (const Kind status : statuses) {
        for (const ExpansionReadiness readiness : readinesses) {
            for (const bool enabled : {true, false}) {
                MenuState state;
                state.requiredUpdate = status;
                state.readiness = readiness;
                state.expansionEnabled = enabled;
                const auto rows = MenuModel::rows(state);
                const bool held = status == Kind::required || status == Kind::checking;
                const bool repairable = readiness == ExpansionReadiness::accessibilityRequired ||
                                        readiness == ExpansionReadiness::monitorUnavailable;
                const std::string where =
                    "status " + std::to_string(int(status)) + ", readiness " + std::to_string(int(readiness));

                const QString expectedText = status == Kind::required ? QString("Update required to use text expansion")
                                             : status == Kind::checking ? QString("Checking required updates…")
                                                                        : readinessTitle(readiness);
                EXPECT_EQ(statusText(rows), expectedText) << where;
                EXPECT_EQ(rowFor(rows, MenuAction::updateNow).has_value(), status == Kind::required) << where;
                EXPECT_EQ(rowFor(rows, MenuAction::openAccessibilitySettings).has_value(), !held && repairable)
                    << where;
                EXPECT_EQ(rowFor(rows, MenuAction::recheckPermissions).has_value(), !held && repairable) << where;

                const auto toggle = rowFor(rows, MenuAction::toggleExpansion);
                ASSERT_TRUE(toggle) << where;
                EXPECT_EQ(toggle->kind, MenuRow::Kind::check);
                EXPECT_EQ(toggle->enabled, !held) << where;
                EXPECT_EQ(toggle->checked, enabled) << where << ": the stored value shows even while held";
            }
        }
    }
}

TEST(MenuModelTest, OrderTextsAndShortcuts) {
    MenuState state;
    state.requiredUpdate = Kind::allowed;
    state.readiness = ExpansionReadiness::accessibilityRequired;
    const auto rows = MenuModel::rows(state);
    QStringList texts;
    for (const auto& row : rows)
        texts.append(row.kind == MenuRow::Kind::separator ? QStringLiteral("---") : row.text);
    EXPECT_EQ(texts, (QStringList{"Open Quillmark", "---", readinessTitle(ExpansionReadiness::accessibilityRequired),
                                  "Open Accessibility Settings", "Check Again", "Enable Expansion",
                                  "New Snippet from Clipboard", "Edit Last Expanded", "---", "Check for Updates…",
                                  "Statistics", "Settings…", "Quit Quillmark"}));
    EXPECT_EQ(rowFor(rows, MenuAction::openMainWindow)->shortcut, QKeySequence("Ctrl+O"));
    EXPECT_EQ(rowFor(rows, MenuAction::newSnippetFromClipboard)->shortcut, QKeySequence("Ctrl+Shift+N"));
    EXPECT_EQ(rowFor(rows, MenuAction::editLastExpanded)->shortcut, QKeySequence("Ctrl+Shift+E"));
    EXPECT_EQ(rowFor(rows, MenuAction::openSettings)->shortcut, QKeySequence("Ctrl+,"));
    EXPECT_EQ(rowFor(rows, MenuAction::quit)->shortcut, QKeySequence("Ctrl+Q"));
    EXPECT_TRUE(rowFor(rows, MenuAction::showStatistics)->shortcut.isEmpty());
}

TEST(MenuModelTest, UpdateItemFollowsTheOfferAndTheMechanism) {
    MenuState state;
    state.requiredUpdate = Kind::allowed;
    EXPECT_FALSE(rowFor(MenuModel::rows(state), MenuAction::checkForUpdates)->enabled);
    state.canCheckForUpdates = true;
    EXPECT_EQ(rowFor(MenuModel::rows(state), MenuAction::checkForUpdates)->text, "Check for Updates…");
    state.availableVersion = QStringLiteral("2.4.0");
    const auto offered = rowFor(MenuModel::rows(state), MenuAction::checkForUpdates);
    EXPECT_EQ(offered->text, "Update to 2.4.0…");
    EXPECT_TRUE(offered->enabled);
    state.availableVersion.reset();
    EXPECT_EQ(rowFor(MenuModel::rows(state), MenuAction::checkForUpdates)->text, "Check for Updates…");
}

TEST(MenuModelTest, ExpansionSwitchReadsAndWritesTheDefault) {
    FakeUserDefaults defaults;
    EXPECT_TRUE(isExpansionEnabled(defaults)) << "on until someone turns it off";
    EXPECT_FALSE(toggleExpansionEnabled(defaults));
    EXPECT_EQ(defaults.value("expansionEnabled"), QVariant(false));
    EXPECT_TRUE(toggleExpansionEnabled(defaults));
    EXPECT_TRUE(defaults.boolean("expansionEnabled"));
}

TEST(MenuModelMenuTest, FillsAndRefillsAQMenu) {
    QMenu menu;
    QList<MenuAction> chosen;
    MenuState state;
    state.requiredUpdate = Kind::required;
    state.expansionEnabled = true;
    state.canCheckForUpdates = true;
    state.availableVersion = QStringLiteral("1.0.0 & more");
    fillMenu(menu, MenuModel::rows(state), [&chosen](MenuAction action) { chosen.append(action); });

    const QList<QAction*> actions = menu.actions();
    ASSERT_EQ(actions.size(), MenuModel::rows(state).size());
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text(), "Update required to use text expansion");
    EXPECT_FALSE(actions[2]->isEnabled());

    QAction* toggle = nullptr;
    QAction* update = nullptr;
    for (QAction* action : actions) {
        if (action->text() == "Enable Expansion")
            toggle = action;
        if (action->text().startsWith("Update to"))
            update = action;
    }
    ASSERT_TRUE(toggle && update);
    EXPECT_TRUE(toggle->isCheckable());
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_FALSE(toggle->isEnabled());
    EXPECT_EQ(update->text(), "Update to 1.0.0 && more…") << "an ampersand is shown, not turned into a mnemonic";
    EXPECT_EQ(actions.first()->shortcut(), QKeySequence("Ctrl+O"));

    update->trigger();
    actions[0]->trigger();
    EXPECT_EQ(chosen, (QList<MenuAction>{MenuAction::checkForUpdates, MenuAction::openMainWindow}));

    state.requiredUpdate = Kind::allowed;
    state.readiness = ExpansionReadiness::monitorUnavailable;
    fillMenu(menu, MenuModel::rows(state), [&chosen](MenuAction action) { chosen.append(action); });
    EXPECT_EQ(menu.actions().size(), MenuModel::rows(state).size()) << "refilled, not appended";
    EXPECT_EQ(menu.actions()[3]->text(), "Open Accessibility Settings");
}

} // namespace
