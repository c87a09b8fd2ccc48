#include "ui/settings/GeneralSettingsTab.h"

#include "expansion/ExpansionTaskLauncher.h"
#include "library/BubbleSize.h"
#include "platform/LoginItem.h"
#include "services/RequiredUpdateService.h"
#include "support/ExpansionEnabledSetting.h"
#include "support/UserDefaults.h"
#include "ui/settings/SettingsLog.h"
#include "ui/shell/MenuModel.h"
#include "ui/shell/PermissionService.h"
#include "ui/shell/RequiredUpdateNotice.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

namespace quillmark {
namespace {

const QString triggerModeKey = QStringLiteral("triggerMode");
const QString bubbleSizeKey = QString::fromLatin1(BubbleSize::defaultsKey);

} // namespace

GeneralSettingsTab::GeneralSettingsTab(Dependencies d, QWidget* parent)
    : QWidget(parent), defaults_(d.defaults), permissions_(d.permissions), policy_(d.policy), loginItem_(d.loginItem) {
    auto* layout = new QVBoxLayout(this);

    auto* expansion = new QGroupBox(tr("Expansion"), this);
    auto* form = new QFormLayout(expansion);
    expansionEnabled_ = new QCheckBox(tr("Enable text expansion"), expansion);
    expansionEnabled_->setObjectName(QStringLiteral("expansionEnabled"));
    launchAtLogin_ = new QCheckBox(tr("Launch at login"), expansion);
    launchAtLogin_->setObjectName(QStringLiteral("launchAtLogin"));
    trigger_ = new QComboBox(expansion);
    trigger_->setObjectName(QStringLiteral("triggerMode"));
    trigger_->addItem(tr("Immediate"), QStringLiteral("immediate"));
    trigger_->addItem(tr("After Space/Punctuation"), QStringLiteral("afterDelimiter"));
    bubbleSize_ = new QComboBox(expansion);
    bubbleSize_->setObjectName(QStringLiteral("bubbleSize"));
    for (BubbleSize::Value size : BubbleSize::allCases)
        bubbleSize_->addItem(BubbleSize(size).displayName(), BubbleSize(size).rawValue());
    form->addRow(expansionEnabled_);
    form->addRow(launchAtLogin_);
    form->addRow(tr("Trigger"), trigger_);
    form->addRow(tr("Suggestion popup size"), bubbleSize_);
    layout->addWidget(expansion);

    auto* permissionsBox = new QGroupBox(tr("Permissions"), this);
    auto* permissionsLayout = new QVBoxLayout(permissionsBox);
    auto* accessibilityRow = new QHBoxLayout;
    accessibilityRow->addWidget(new QLabel(tr("Accessibility"), permissionsBox));
    accessibilityRow->addStretch(1);
    granted_ = new QWidget(permissionsBox);
    granted_->setObjectName(QStringLiteral("accessibilityGranted"));
    auto* grantedLayout = new QHBoxLayout(granted_);
    grantedLayout->setContentsMargins(0, 0, 0, 0);
    auto* check = new QLabel(granted_);
    const int iconSize = check->fontMetrics().height();
    check->setPixmap(readinessIcon(ExpansionReadiness::ready).pixmap(iconSize, iconSize));
    grantedLayout->addWidget(check);
    auto* grantedText = new QLabel(tr("Granted"), granted_);
    grantedText->setForegroundRole(QPalette::PlaceholderText);
    grantedLayout->addWidget(grantedText);
    accessibilityRow->addWidget(granted_);
    openSettings_ = new QPushButton(tr("Open Settings…"), permissionsBox);
    openSettings_->setObjectName(QStringLiteral("openAccessibilitySettings"));
    accessibilityRow->addWidget(openSettings_);
    permissionsLayout->addLayout(accessibilityRow);
    // The notice hides itself only when the verdict is `allowed`; the slot around it follows the gating.
    noticeSlot_ = new QWidget(permissionsBox);
    auto* noticeLayout = new QVBoxLayout(noticeSlot_);
    noticeLayout->setContentsMargins(0, 0, 0, 0);
    notice_ = new RequiredUpdateNotice(d.policy, d.updates, d.environment, noticeSlot_);
    noticeLayout->addWidget(notice_);
    permissionsLayout->addWidget(noticeSlot_);
    status_ = new ExpansionStatusView(d.permissions, d.statusActions, permissionsBox);
    permissionsLayout->addWidget(status_);
    layout->addWidget(permissionsBox);
    layout->addStretch(1);

    // User actions only: a value shown because it changed elsewhere is never written back.
    connect(expansionEnabled_, &QCheckBox::clicked, this,
            [this](bool checked) { setExpansionEnabled(defaults_, checked); });
    connect(launchAtLogin_, &QCheckBox::clicked, this, &GeneralSettingsTab::setLaunchAtLogin);
    connect(trigger_, &QComboBox::activated, this,
            [this](int index) { defaults_.set(triggerModeKey, trigger_->itemData(index).toString()); });
    connect(bubbleSize_, &QComboBox::activated, this,
            [this](int index) { defaults_.set(bubbleSizeKey, bubbleSize_->itemData(index).toString()); });
    connect(openSettings_, &QPushButton::clicked, this, [this] { permissions_.requestAccessibility(); });
    connect(&policy_, &RequiredUpdateService::changed, this, &GeneralSettingsTab::refreshGating);

    QPointer<GeneralSettingsTab> self(this);
    defaultsToken_ = defaults_.addChangeObserver([self](const QString& key) {
        if (!self || (key != expansionEnabledKey() && key != triggerModeKey && key != bubbleSizeKey))
            return;
        if (QThread::currentThread() == self->thread())
            self->refreshDefaults();
        else
            QMetaObject::invokeMethod(self.data(), &GeneralSettingsTab::refreshDefaults, Qt::QueuedConnection);
    });
    permissionsToken_ = permissions_.addObserver([this] { refreshAccessibility(); });

    refreshDefaults();
    refreshGating();
    refreshAccessibility();
    refreshLoginItem();
}

GeneralSettingsTab::~GeneralSettingsTab() {
    defaults_.removeChangeObserver(defaultsToken_);
    permissions_.removeObserver(permissionsToken_);
}

void GeneralSettingsTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refreshLoginItem();
}

void GeneralSettingsTab::setLaunchAtLogin(bool enabled) {
    QString error;
    if (!loginItem_.setEnabled(enabled, error)) {
        if (enabled)
            qCCritical(lcSettings, "Failed to register login item: %s", qUtf8Printable(error));
        else
            qCCritical(lcSettings, "Failed to unregister login item: %s", qUtf8Printable(error));
    }
    // What the desktop will do, not what was asked: a failed registration never shows as on.
    refreshLoginItem();
}

bool GeneralSettingsTab::showsRequiredUpdateNotice() const {
    return !noticeSlot_->isHidden() && status_->isHidden();
}

void GeneralSettingsTab::refreshDefaults() {
    expansionEnabled_->setChecked(isExpansionEnabled(defaults_));
    trigger_->setCurrentIndex(readTriggerMode(defaults_) == TriggerMode::afterDelimiter ? 1 : 0);
    bubbleSize_->setCurrentIndex(static_cast<int>(BubbleSize::current(defaults_).value()));
}

void GeneralSettingsTab::refreshGating() {
    const bool held = policy_.status().suspendsExpansion();
    expansionEnabled_->setEnabled(!held);
    noticeSlot_->setVisible(held);
    status_->setVisible(!held);
}

void GeneralSettingsTab::refreshAccessibility() {
    const bool granted = permissions_.accessibilityGranted();
    granted_->setVisible(granted);
    openSettings_->setVisible(!granted);
}

void GeneralSettingsTab::refreshLoginItem() {
    launchAtLogin_->setChecked(loginItem_.isEnabled());
}

} // namespace quillmark
