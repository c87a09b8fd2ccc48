#pragma once

#include "ui/library/ExpansionStatusView.h"
#include "ui/shell/ShellEnvironment.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace quillmark {

class AppUpdateService;
class ExpansionStatusView;
class LoginItem;
class PermissionService;
class RequiredUpdateNotice;
class RequiredUpdateService;
class UserDefaults;

// The General tab: expansion on or off, starting at login, the trigger mode and the panel size, then the
// accessibility permission with either the readiness of expansion or, while a required update holds expansion
// back, the required-update notice. Every control writes its user default the moment it changes; a change made
// elsewhere shows at once. A stored text that no picker entry has shows as the readers take it and is not
// written back.
class GeneralSettingsTab : public QWidget {
    Q_OBJECT
public:
    struct Dependencies {
        UserDefaults& defaults;
        PermissionService& permissions;
        RequiredUpdateService& policy;
        AppUpdateService& updates;
        LoginItem& loginItem;
        ShellEnvironment environment;
        ExpansionStatusActions statusActions;
    };

    explicit GeneralSettingsTab(Dependencies dependencies, QWidget* parent = nullptr);
    ~GeneralSettingsTab() override;

    // The toggle's action: registers or removes the login item, then shows the status read afresh.
    void setLaunchAtLogin(bool enabled);

    // Whether the Permissions section shows the required-update notice (else the readiness view).
    bool showsRequiredUpdateNotice() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshDefaults();
    void refreshGating();
    void refreshAccessibility();
    void refreshLoginItem();

    UserDefaults& defaults_;
    PermissionService& permissions_;
    RequiredUpdateService& policy_;
    LoginItem& loginItem_;
    int defaultsToken_;
    int permissionsToken_;
    QCheckBox* expansionEnabled_;
    QCheckBox* launchAtLogin_;
    QComboBox* trigger_;
    QComboBox* bubbleSize_;
    QWidget* granted_;
    QPushButton* openSettings_;
    QWidget* noticeSlot_;
    RequiredUpdateNotice* notice_;
    ExpansionStatusView* status_;
};

} // namespace quillmark
