#pragma once

#include "ui/shell/ShellEnvironment.h"

#include <QWidget>

#include <optional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace quillmark {

class AppUpdateService;
class RequiredUpdateNotice;
class RequiredUpdateService;

// This build's version as the tab shows it; a missing value shows as "—".
struct InstalledVersion {
    std::optional<QString> shortVersion;
    std::optional<QString> build;

    // From the generated build information.
    static InstalledVersion current();
    // "<short> (<build>)".
    QString text() const;
};

// The "Updates" tab of the settings window: the notice while the verdict is not `allowed`, then the installed
// version, in a copy without a service only the sentence that it checks for no updates, otherwise the automatic-check
// switch with its two notes, the offered version, the updater failure, the check button and the time of the last check.
// Redrawn on every change of either service.
class UpdateSettingsTab : public QWidget {
    Q_OBJECT
public:
    UpdateSettingsTab(AppUpdateService& updates, RequiredUpdateService& policy, ShellEnvironment environment,
                      InstalledVersion installed = InstalledVersion::current(), QWidget* parent = nullptr);

    // The switch's setter: changes the mechanism's setting only once the service started and only when the
    // value differs; the switch then shows the published value again either way.
    void setAutomaticChecks(bool enabled);

private:
    void refresh();

    AppUpdateService& updates_;
    RequiredUpdateService& policy_;
    QLocale locale_;
    QGroupBox* noticeSection_;
    RequiredUpdateNotice* notice_;
    QLabel* noService_;
    QCheckBox* automaticChecks_;
    QLabel* scheduleNote_;
    QLabel* requiredNote_;
    QLabel* available_;
    QLabel* updaterFailed_;
    QPushButton* checkButton_;
    QLabel* lastCheckedTitle_;
    QLabel* lastChecked_;
};

} // namespace quillmark
