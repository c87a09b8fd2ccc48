#pragma once

// The services a settings tab is built over, each a fake or a service in a chosen state.

#include "support/FakeLoginItem.h"
#include "support/FakePermission.h"
#include "support/NotificationCenter.h"
#include "ui/library/ExpansionStatusView.h"
#include "ui/settings/GeneralSettingsTab.h"
#include "ui/settings/ScriptingSettingsTab.h"
#include "ui/settings/SettingsView.h"
#include "ui/shell/PermissionService.h"
#include "ui/shell/ShellFixtures.h"
#include "ui/shell/UpdateSettingsTab.h"

#include <QPushButton>

namespace quillmark::test {

class SettingsServices {
public:
    explicit SettingsServices(UserDefaults& defaults, ShellServices& shell) : defaults(defaults), shell(shell) {}

    UserDefaults& defaults;
    ShellServices& shell;
    FakePermission permission;
    PermissionService permissions{permission};
    FakeLoginItem loginItem;
    NotificationCenter notifications;
    int settingsShown = 0;
    int settingsOpened = 0;
    std::function<void()> showSettingsWindow = [this] { ++settingsShown; };

    ShellEnvironment environment() {
        ShellEnvironment env;
        env.defaults = &defaults;
        env.showSettingsWindow = [this] { showSettingsWindow(); };
        return env;
    }

    GeneralSettingsTab* general() {
        return new GeneralSettingsTab(
            {defaults, permissions, *shell.policy, *shell.updates, loginItem, environment(),
             ExpansionStatusActions{&defaults, &notifications, [this] { ++settingsOpened; }}});
    }

    SettingsView::Pages pages() {
        SettingsView::Pages pages;
        pages.general = [this] { return general(); };
        pages.updates = [this] { return new UpdateSettingsTab(*shell.updates, *shell.policy, environment()); };
        pages.scripting = [this] { return new ScriptingSettingsTab(defaults); };
        return pages;
    }
};

// The visible push button with that text, if any.
inline QPushButton* visibleButton(const QWidget& root, const QString& text) {
    for (QPushButton* button : root.findChildren<QPushButton*>()) {
        if (button->isVisibleTo(&root) && button->text() == text)
            return button;
    }
    return nullptr;
}

} // namespace quillmark::test
