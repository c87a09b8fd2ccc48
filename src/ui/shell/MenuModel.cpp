#include "ui/shell/MenuModel.h"

#include "services/AppUpdateService.h"
#include "services/RequiredUpdateService.h"
#include "support/UserDefaults.h"

#include <QCoreApplication>

namespace quillmark {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("MenuModel", text);
}

MenuRow item(QString text, MenuAction action, QKeySequence shortcut = {}) {
    MenuRow row;
    row.kind = MenuRow::Kind::action;
    row.text = std::move(text);
    row.action = action;
    row.shortcut = std::move(shortcut);
    return row;
}

MenuRow textRow(QString text) {
    MenuRow row;
    row.kind = MenuRow::Kind::text;
    row.text = std::move(text);
    row.enabled = false;
    return row;
}

MenuRow separator() {
    MenuRow row;
    row.kind = MenuRow::Kind::separator;
    row.enabled = false;
    return row;
}

} // namespace

MenuState MenuState::current(const RequiredUpdateService& requiredUpdates, ExpansionReadiness readiness,
                             const UserDefaults& defaults, const AppUpdateService& updates) {
    MenuState state;
    state.requiredUpdate = requiredUpdates.status().kind;
    state.readiness = readiness;
    state.expansionEnabled = isExpansionEnabled(defaults);
    state.canCheckForUpdates = updates.canCheckForUpdates();
    state.availableVersion = updates.availableVersion();
    return state;
}

QList<MenuRow> MenuModel::rows(const MenuState& state) {
    using Kind = RequiredUpdateStatus::Kind;
    const bool held = state.requiredUpdate == Kind::required || state.requiredUpdate == Kind::checking;

    QList<MenuRow> rows;
    rows.append(item(tr("Open Quillmark"), MenuAction::openMainWindow, QKeySequence(Qt::CTRL | Qt::Key_O)));
    rows.append(separator());

    switch (state.requiredUpdate) {
    case Kind::required:
        rows.append(textRow(tr("Update required to use text expansion")));
        rows.append(item(tr("Update Now"), MenuAction::updateNow));
        break;
    case Kind::checking:
        rows.append(textRow(tr("Checking required updates…")));
        break;
    case Kind::allowed:
    case Kind::unavailable:
    case Kind::incompatible:
        rows.append(textRow(readinessTitle(state.readiness)));
        break;
    }

    if (!held && (state.readiness == ExpansionReadiness::accessibilityRequired ||
                  state.readiness == ExpansionReadiness::monitorUnavailable)) {
        rows.append(item(tr("Open Accessibility Settings"), MenuAction::openAccessibilitySettings));
        rows.append(item(tr("Check Again"), MenuAction::recheckPermissions));
    }

    MenuRow toggle;
    toggle.kind = MenuRow::Kind::check;
    toggle.text = tr("Enable Expansion");
    toggle.action = MenuAction::toggleExpansion;
    // While an update holds expansion the switch cannot change, but it still shows what is stored.
    toggle.enabled = !held;
    toggle.checked = state.expansionEnabled;
    rows.append(toggle);

    rows.append(item(tr("New Snippet from Clipboard"), MenuAction::newSnippetFromClipboard,
                     QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)));
    rows.append(
        item(tr("Edit Last Expanded"), MenuAction::editLastExpanded, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E)));
    rows.append(separator());

    MenuRow check = item(checkForUpdatesTitle(state.availableVersion), MenuAction::checkForUpdates);
    check.enabled = state.canCheckForUpdates;
    rows.append(check);
    rows.append(item(tr("Statistics"), MenuAction::showStatistics));
    rows.append(item(tr("Settings…"), MenuAction::openSettings, QKeySequence(Qt::CTRL | Qt::Key_Comma)));
    rows.append(item(tr("Quit Quillmark"), MenuAction::quit, QKeySequence(Qt::CTRL | Qt::Key_Q)));
    return rows;
}

QString checkForUpdatesTitle(const std::optional<QString>& availableVersion) {
    if (!availableVersion || availableVersion->isEmpty())
        return tr("Check for Updates…");
    return tr("Update to %1…").arg(*availableVersion);
}

} // namespace quillmark
