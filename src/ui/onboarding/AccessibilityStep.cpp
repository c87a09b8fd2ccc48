#include "ui/onboarding/AccessibilityStep.h"

#include "ui/shell/PermissionService.h"
#include "ui/style/StyledButton.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPropertyAnimation>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quillmark {

namespace {

// The orange lock in its tinted circle.
class PermissionIcon final : public QWidget {
public:
    explicit PermissionIcon(QWidget* parent) : QWidget(parent) { setFixedSize(88, 88); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = onboarding::orange();
        fill.setAlphaF(0.12f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(rect());
        painter.drawPixmap(
            24, 24, onboarding::symbol(QStringLiteral("lock.shield"), 40, onboarding::orange(), devicePixelRatioF()));
    }
};

// The green "Permission Granted" row on its tinted rounded rectangle.
class GrantedBadge final : public QWidget {
public:
    explicit GrantedBadge(QWidget* parent) : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(20, 10, 20, 10);
        row->setSpacing(8);
        row->addWidget(onboarding::symbolLabel(QStringLiteral("checkmark.circle.fill"), 20, onboarding::green(), this));
        QLabel* label = onboarding::text(tr("Permission Granted"), 14, QFont::Medium, this);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, onboarding::green());
        label->setPalette(palette);
        row->addWidget(label);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = onboarding::green();
        fill.setAlphaF(0.1f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(rect(), 8, 8);
    }
};

} // namespace

AccessibilityStep::AccessibilityStep(Binding isGranted, PermissionService& permissions,
                                     std::function<bool()> isProcessTrusted, std::shared_ptr<OnboardingTimer> timer,
                                     QWidget* parent)
    : OnboardingPage(parent), isGranted_(std::move(isGranted)), permissions_(permissions),
      isProcessTrusted_(std::move(isProcessTrusted)), timer_(std::move(timer)) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(20);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(new PermissionIcon(this), 0, Qt::AlignHCenter);
    auto* header = new QVBoxLayout;
    header->setSpacing(8);
    header->addWidget(onboarding::text(tr("Accessibility Permission"), 22, QFont::Bold, this), 0, Qt::AlignHCenter);
    header->addWidget(
        onboarding::note(tr("To expand text in other apps, Quillmark needs Accessibility access."), 380, this), 0,
        Qt::AlignHCenter);
    layout->addLayout(header);

    states_ = new QStackedWidget(this);
    grant_ = new StyledButton(tr("Grant Accessibility"), PrimaryButtonStyle{}, states_);
    connect(grant_, &QPushButton::clicked, this, [this] { permissions_.requestAccessibility(); });
    badge_ = new GrantedBadge(states_);
    states_->addWidget(grant_);
    states_->addWidget(badge_);
    states_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    layout->addWidget(states_, 0, Qt::AlignHCenter);
    busNote_ = onboarding::note(tr("Quillmark can read and send keys, so your snippets expand. The accessibility "
                                   "bus cannot be reached, though: panels at the caret, fill-in fields and scripts "
                                   "may not work in some applications."),
                                380, this);
    busNote_->setObjectName(QStringLiteral("accessibilityBusNote"));
    busNote_->hide();
    layout->addWidget(busNote_, 0, Qt::AlignHCenter);
    showState(isGranted_.get(), false);
}

void AccessibilityStep::setAccessibilityReachable(std::function<bool()> reachable) {
    accessibilityReachable_ = std::move(reachable);
    busNote_->setVisible(isGranted_.get() && accessibilityReachable_ && !accessibilityReachable_());
}

AccessibilityStep::~AccessibilityStep() = default;

bool AccessibilityStep::showsBadge() const {
    return states_->currentWidget() == badge_;
}

void AccessibilityStep::showEvent(QShowEvent* event) {
    OnboardingPage::showEvent(event);
    // The permission service exists before the page (the application makes it at launch); the first read
    // comes before any tick.
    pollPermission(false);
    scheduleTick();
}

void AccessibilityStep::hideEvent(QHideEvent* event) {
    leave();
    OnboardingPage::hideEvent(event);
}

void AccessibilityStep::leave() {
    pending_.reset();
}

void AccessibilityStep::scheduleTick() {
    pending_ = timer_->start(pollIntervalMs, [this] {
        pollPermission(true);
        scheduleTick();
    });
}

void AccessibilityStep::pollPermission(bool animated) {
    const bool trusted = isProcessTrusted_();
    busNote_->setVisible(trusted && accessibilityReachable_ && !accessibilityReachable_());
    if (animated && trusted == isGranted_.get())
        return;
    isGranted_.set(trusted);
    showState(trusted, animated);
}

void AccessibilityStep::showState(bool granted, bool animated) {
    QWidget* shown = granted ? badge_ : static_cast<QWidget*>(grant_);
    if (states_->currentWidget() == shown)
        return;
    states_->setCurrentWidget(shown);
    states_->setFixedSize(shown->sizeHint());
    if (!animated)
        return;
    auto* effect = new QGraphicsOpacityEffect(shown);
    shown->setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", shown);
    fade->setDuration(350);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setEasingCurve(QEasingCurve::InOutQuad);
    connect(fade, &QPropertyAnimation::finished, shown, [shown] { shown->setGraphicsEffect(nullptr); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace quillmark
