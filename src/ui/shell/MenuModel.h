#pragma once

#include "services/RequiredUpdateStatus.h"
#include "support/ExpansionEnabledSetting.h"
#include "ui/shell/ExpansionReadiness.h"

#include <QKeySequence>
#include <QList>
#include <QString>

#include <optional>

namespace quillmark {

class AppUpdateService;
class RequiredUpdateService;
class UserDefaults;

// What choosing a menu row asks for. The application carries these out (see fillMenu in MenuModelMenu.h).
enum class MenuAction {
    openMainWindow,
    updateNow,                 // AppUpdateService::checkForUpdates
    openAccessibilitySettings, // AccessibilitySettingsOpener
    recheckPermissions,        // ask for a readiness check now
    toggleExpansion,           // flip "expansionEnabled" (toggleExpansionEnabled)
    newSnippetFromClipboard,
    editLastExpanded,
    checkForUpdates, // AppUpdateService::checkForUpdates
    showStatistics,  // StatsWindowController
    openSettings,
    quit,
};

// One row of the tray menu.
struct MenuRow {
    enum class Kind {
        action,    // a plain item
        text,      // a disabled line of information
        check,     // an item with a check mark
        separator, //
    };
    Kind kind = Kind::action;
    QString text;
    std::optional<MenuAction> action;
    bool enabled = true;
    bool checked = false;
    QKeySequence shortcut;

    friend bool operator==(const MenuRow&, const MenuRow&) = default;
};

// Everything the menu depends on; a change of any of these means a new set of rows.
struct MenuState {
    RequiredUpdateStatus::Kind requiredUpdate = RequiredUpdateStatus::Kind::checking;
    ExpansionReadiness readiness = ExpansionReadiness::checking;
    bool expansionEnabled = true;
    bool canCheckForUpdates = false;
    std::optional<QString> availableVersion;

    // Reads the current values of the two services and the user default "expansionEnabled".
    static MenuState current(const RequiredUpdateService& requiredUpdates, ExpansionReadiness readiness,
                             const UserDefaults& defaults, const AppUpdateService& updates);
};

// The tray menu as data: its rows, texts, enabled and checked states and shortcuts for a state. Pure.
class MenuModel {
public:
    static QList<MenuRow> rows(const MenuState& state);
};

// "Check for Updates…", or "Update to <version>…" while a version is offered.
QString checkForUpdatesTitle(const std::optional<QString>& availableVersion);

} // namespace quillmark
