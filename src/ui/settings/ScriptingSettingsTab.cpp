#include "ui/settings/ScriptingSettingsTab.h"

#include "expansion/scripts/ScriptDispatcher.h"
#include "support/UserDefaults.h"

#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QSlider>
#include <QThread>
#include <QVBoxLayout>

#include <cmath>

namespace quillmark {
namespace {

const QString scriptTimeoutKey = QStringLiteral("scriptTimeout");

} // namespace

ScriptingSettingsTab::ScriptingSettingsTab(UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), defaults_(defaults) {
    auto* layout = new QVBoxLayout(this);
    auto* section = new QGroupBox(tr("Script Execution"), this);
    auto* column = new QVBoxLayout(section);
    column->setSpacing(8);
    label_ = new QLabel(section);
    label_->setObjectName(QStringLiteral("scriptTimeoutLabel"));
    slider_ = new QSlider(Qt::Horizontal, section);
    slider_->setObjectName(QStringLiteral("scriptTimeout"));
    slider_->setRange(1, 28);
    slider_->setSingleStep(1);
    slider_->setPageStep(1);
    auto* note = new QLabel(tr("Maximum time a script snippet is allowed to run before being terminated."), section);
    note->setWordWrap(true);
    QFont small = note->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    note->setFont(small);
    note->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(label_);
    column->addWidget(slider_);
    column->addWidget(note);
    layout->addWidget(section);
    layout->addStretch(1);

    connect(slider_, &QSlider::valueChanged, this, [this](int seconds) {
        label_->setText(timeoutText(seconds));
        if (!applying_)
            defaults_.set(scriptTimeoutKey, static_cast<double>(seconds));
    });
    QPointer<ScriptingSettingsTab> self(this);
    observerToken_ = defaults_.addChangeObserver([self](const QString& key) {
        if (!self || key != scriptTimeoutKey)
            return;
        if (QThread::currentThread() == self->thread())
            self->refresh();
        else
            QMetaObject::invokeMethod(self.data(), &ScriptingSettingsTab::refresh, Qt::QueuedConnection);
    });
    refresh();
}

ScriptingSettingsTab::~ScriptingSettingsTab() {
    defaults_.removeChangeObserver(observerToken_);
}

int ScriptingSettingsTab::shownSeconds(const UserDefaults& defaults) {
    // The pipeline's value always lies in [1, 28], so the conversion cannot leave the range of an int.
    return static_cast<int>(std::trunc(scriptTimeout(defaults)));
}

QString ScriptingSettingsTab::timeoutText(int seconds) {
    return tr("Script Timeout: %ds").replace(QLatin1String("%d"), QString::number(seconds));
}

void ScriptingSettingsTab::refresh() {
    const int seconds = shownSeconds(defaults_);
    applying_ = true;
    slider_->setValue(seconds);
    applying_ = false;
    label_->setText(timeoutText(seconds));
}

} // namespace quillmark
