#include "ui/shell/UpdateSettingsTab.h"

#include "services/AppUpdateService.h"
#include "services/BuildInfo.h"
#include "services/RequiredUpdateService.h"
#include "ui/shell/MenuModel.h"
#include "ui/shell/RequiredUpdateNotice.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace quillmark {

namespace {

QLabel* plainLabel(const QString& text, const char* name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    return label;
}

QLabel* secondaryCaption(const QString& text, const char* name, QWidget* parent) {
    QLabel* label = plainLabel(text, name, parent);
    QFont font = label->font();
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QString valueOrDash(const std::optional<QString>& value) {
    return value && !value->isEmpty() ? *value : QStringLiteral("—");
}

} // namespace

InstalledVersion InstalledVersion::current() {
    InstalledVersion version;
    if (!BuildInfo::shortVersion().isEmpty())
        version.shortVersion = BuildInfo::shortVersion();
    if (!BuildInfo::buildNumber().isEmpty())
        version.build = BuildInfo::buildNumber();
    return version;
}

QString InstalledVersion::text() const {
    return valueOrDash(shortVersion) + QStringLiteral(" (") + valueOrDash(build) + QLatin1Char(')');
}

UpdateSettingsTab::UpdateSettingsTab(AppUpdateService& updates, RequiredUpdateService& policy,
                                     ShellEnvironment environment, InstalledVersion installed, QWidget* parent)
    : QWidget(parent), updates_(updates), policy_(policy), locale_(environment.locale) {
    auto* layout = new QVBoxLayout(this);

    noticeSection_ = new QGroupBox(this);
    noticeSection_->setObjectName(QStringLiteral("noticeSection"));
    auto* noticeLayout = new QVBoxLayout(noticeSection_);
    notice_ = new RequiredUpdateNotice(policy, updates, std::move(environment), noticeSection_);
    noticeLayout->addWidget(notice_);
    layout->addWidget(noticeSection_);

    auto* section = new QGroupBox(tr("Updates"), this);
    section->setObjectName(QStringLiteral("updatesSection"));
    auto* form = new QFormLayout(section);
    form->addRow(tr("Installed version"), plainLabel(installed.text(), "installedVersion", section));

    // A copy built without a service origin has nowhere to look for updates: it says so instead of offering
    // checks that could only fail.
    noService_ = plainLabel(tr("This copy of Quillmark checks for no updates: it is not connected to a Quillmark "
                               "service."),
                            "noUpdateServiceNote", section);
    form->addRow(noService_);

    automaticChecks_ = new QCheckBox(tr("Automatically check for updates"), section);
    automaticChecks_->setObjectName(QStringLiteral("automaticChecks"));
    connect(automaticChecks_, &QCheckBox::toggled, this, &UpdateSettingsTab::setAutomaticChecks);
    form->addRow(automaticChecks_);
    scheduleNote_ = secondaryCaption(
        tr("Checks when Quillmark starts and every six hours. You'll be asked before an update is installed."),
        "scheduleNote", section);
    form->addRow(scheduleNote_);
    requiredNote_ = secondaryCaption(tr("Required security and compatibility updates are checked separately, even "
                                        "when automatic checks are off."),
                                     "requiredNote", section);
    form->addRow(requiredNote_);

    available_ = plainLabel({}, "availableVersion", section);
    available_->setForegroundRole(QPalette::Link);
    form->addRow(available_);
    updaterFailed_ =
        plainLabel(tr("The updater couldn't start. Restart Quillmark and try again."), "updaterFailedNote", section);
    QPalette warning = updaterFailed_->palette();
    warning.setColor(QPalette::WindowText, QColor(0xd9, 0x73, 0x00));
    updaterFailed_->setPalette(warning);
    form->addRow(updaterFailed_);

    auto* checkRow = new QWidget(section);
    auto* checkLayout = new QHBoxLayout(checkRow);
    checkLayout->setContentsMargins(0, 0, 0, 0);
    checkButton_ = new QPushButton(checkRow);
    checkButton_->setObjectName(QStringLiteral("checkForUpdatesButton"));
    connect(checkButton_, &QPushButton::clicked, this, [this] { updates_.checkForUpdates(); });
    checkLayout->addWidget(checkButton_);
    checkLayout->addStretch(1);
    form->addRow(checkRow);

    lastCheckedTitle_ = plainLabel(tr("Last checked"), "lastCheckedTitle", section);
    lastChecked_ = plainLabel({}, "lastChecked", section);
    lastCheckedTitle_->setForegroundRole(QPalette::PlaceholderText);
    lastChecked_->setForegroundRole(QPalette::PlaceholderText);
    form->addRow(lastCheckedTitle_, lastChecked_);

    layout->addWidget(section);
    layout->addStretch(1);

    connect(&updates_, &AppUpdateService::changed, this, &UpdateSettingsTab::refresh);
    connect(&policy_, &RequiredUpdateService::changed, this, &UpdateSettingsTab::refresh);
    refresh();
}

void UpdateSettingsTab::setAutomaticChecks(bool enabled) {
    updates_.setAutomaticallyChecksForUpdates(enabled);
    // Whatever happened, the switch shows what the service publishes.
    const QSignalBlocker blocker(automaticChecks_);
    automaticChecks_->setChecked(updates_.automaticallyChecksForUpdates());
}

void UpdateSettingsTab::refresh() {
    noticeSection_->setVisible(policy_.status().kind != RequiredUpdateStatus::Kind::allowed);

    {
        const QSignalBlocker blocker(automaticChecks_);
        automaticChecks_->setChecked(updates_.automaticallyChecksForUpdates());
    }
    automaticChecks_->setEnabled(!updates_.startupFailed());

    const bool hasService = policy_.hasService();
    noService_->setVisible(!hasService);
    automaticChecks_->setVisible(hasService);
    scheduleNote_->setVisible(hasService);
    requiredNote_->setVisible(hasService);
    checkButton_->setVisible(hasService);

    const auto version = updates_.availableVersion();
    available_->setVisible(hasService && version.has_value());
    available_->setText(version ? tr("Quillmark %1 is available").arg(*version) : QString());
    updaterFailed_->setVisible(hasService && updates_.startupFailed());

    checkButton_->setText(checkForUpdatesTitle(version));
    checkButton_->setEnabled(updates_.canCheckForUpdates());

    const auto lastCheck = updates_.lastUpdateCheckDate();
    lastCheckedTitle_->setVisible(hasService && lastCheck.has_value());
    lastChecked_->setVisible(hasService && lastCheck.has_value());
    if (lastCheck) {
        // Abbreviated month, day, then the locale's own short time (with AM/PM where it uses one).
        const QDateTime local = lastCheck->toLocalTime();
        lastChecked_->setText(locale_.toString(local, QStringLiteral("MMM d")) + QLatin1Char(' ') +
                              locale_.toString(local.time(), QLocale::ShortFormat));
    }
}

} // namespace quillmark
