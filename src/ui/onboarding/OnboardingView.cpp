#include "ui/onboarding/OnboardingView.h"

#include "account/AuthService.h"
#include "services/RequiredUpdateService.h"
#include "ui/account/LoginView.h"
#include "ui/onboarding/AccessibilityStep.h"
#include "ui/onboarding/FeatureCardsStep.h"
#include "ui/onboarding/TryItStep.h"
#include "ui/onboarding/WelcomeDemoStep.h"
#include "ui/shell/RequiredUpdateNotice.h"
#include "ui/style/StyledButton.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace quillmark {

namespace {

// One progress segment: a 4 px rounded bar in its current colour.
class Segment final : public QWidget {
public:
    explicit Segment(QWidget* parent) : QWidget(parent) { setFixedHeight(4); }
    QColor colour;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawRoundedRect(rect(), 2, 2);
    }
};

// The page area: the page (centred vertically in a holder as tall as the area) follows the area's size, the
// one sliding out included.
class PageArea final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void resizeEvent(QResizeEvent* event) override {
        for (QObject* child : children())
            if (auto* holder = qobject_cast<QWidget*>(child))
                holder->resize(event->size());
    }
};

// The account page: signed in, the address; signed out, why an account is optional and the sign-in form.
class AccountStep final : public OnboardingPage {
public:
    AccountStep(AuthService& auth, QWidget* parent) : OnboardingPage(parent) {
        auto* layout = new QVBoxLayout(this);
        layout->setSpacing(16);
        layout->setContentsMargins(16, 16, 16, 16);
        if (auth.isLoggedIn()) {
            layout->addWidget(
                onboarding::symbolLabel(QStringLiteral("checkmark.circle.fill"), 48, onboarding::green(), this), 0,
                Qt::AlignHCenter);
            layout->addWidget(onboarding::text(tr("Signed In"), 22, QFont::Bold, this), 0, Qt::AlignHCenter);
            // The address comes from the account: plain text, never markup.
            address_ = onboarding::text(auth.userEmail().value_or(QString()), 13, QFont::Normal, this, true);
            address_->setObjectName(QStringLiteral("signedInAddress"));
            layout->addWidget(address_, 0, Qt::AlignHCenter);
            return;
        }
        auto* header = new QVBoxLayout;
        header->setSpacing(6);
        header->addWidget(onboarding::text(tr("Account is optional"), 22, QFont::Bold, this), 0, Qt::AlignHCenter);
        header->addWidget(onboarding::note(tr("Quillmark works without signing in. You need an account only to sync "
                                              "a public snippet pack."),
                                           380, this),
                          0, Qt::AlignHCenter);
        layout->addLayout(header);
        layout->addWidget(new LoginView(auth, this));
    }

    QLabel* address() const { return address_; }

private:
    QLabel* address_ = nullptr;
};

} // namespace

OnboardingView::OnboardingView(Services services, std::function<void()> onComplete, qint64 totalSteps, QWidget* parent)
    : QWidget(parent), services_(std::move(services)),
      model_(services_.isProcessTrusted ? services_.isProcessTrusted() : false, std::move(onComplete), totalSteps) {
    setFixedSize(fixedSize);
    setObjectName(QStringLiteral("onboarding"));
    modes_ = new QStackedLayout(this);

    // The gate: the policy notice, scrollable, and the way to the library.
    gate_ = new QWidget(this);
    auto* gateLayout = new QVBoxLayout(gate_);
    gateLayout->setContentsMargins(0, 0, 0, 0);
    gateLayout->setSpacing(0);
    auto* scroll = new QScrollArea(gate_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* noticeHolder = new QWidget(scroll);
    auto* noticeLayout = new QVBoxLayout(noticeHolder);
    noticeLayout->setContentsMargins(24, 24, 24, 24);
    noticeLayout->addWidget(
        new RequiredUpdateNotice(services_.requiredUpdates, services_.updates, services_.environment, noticeHolder));
    noticeLayout->addStretch(1);
    scroll->setWidget(noticeHolder);
    gateLayout->addWidget(scroll, 1);
    viewLibrary_ = new QPushButton(tr("View library"), gate_);
    connect(viewLibrary_, &QPushButton::clicked, this, [this] { model_.complete(); });
    auto* gateButtons = new QHBoxLayout;
    gateButtons->setContentsMargins(16, 16, 16, 16);
    gateButtons->addStretch(1);
    gateButtons->addWidget(viewLibrary_);
    gateButtons->addStretch(1);
    gateLayout->addLayout(gateButtons);
    modes_->addWidget(gate_);

    // The pages: progress, page area, navigation.
    pages_ = new QWidget(this);
    auto* pagesLayout = new QVBoxLayout(pages_);
    pagesLayout->setContentsMargins(0, 0, 0, 0);
    pagesLayout->setSpacing(0);
    auto* progress = new QHBoxLayout;
    progress->setContentsMargins(32, 24, 32, 0);
    progress->setSpacing(4);
    for (qint64 index = 0; index < model_.totalSteps(); ++index) {
        auto* segment = new Segment(pages_);
        segments_.append(segment);
        segmentTargets_.append(QColor());
        auto* animation = new QVariantAnimation(segment);
        animation->setDuration(300);
        animation->setEasingCurve(QEasingCurve::InOutQuad);
        connect(animation, &QVariantAnimation::valueChanged, segment, [segment](const QVariant& value) {
            segment->colour = value.value<QColor>();
            segment->update();
        });
        segmentAnimations_.append(animation);
        progress->addWidget(segment, 1);
    }
    pagesLayout->addLayout(progress);
    pageArea_ = new PageArea(pages_);
    pageArea_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    pagesLayout->addWidget(pageArea_, 1);
    auto* navigation = new QHBoxLayout;
    navigation->setContentsMargins(24, 24, 24, 24);
    back_ = new StyledButton(tr("Back"), SecondaryButtonStyle{}, pages_);
    connect(back_, &QPushButton::clicked, this, [this] { goBack(); });
    forward_ = new StyledButton(QString(), PrimaryButtonStyle{}, pages_);
    connect(forward_, &QPushButton::clicked, this, [this] { model_.forward(loggedIn_); });
    navigation->addWidget(back_);
    navigation->addStretch(1);
    navigation->addWidget(forward_);
    pagesLayout->addLayout(navigation);
    modes_->addWidget(pages_);

    qint64 shownStep = model_.step();
    model_.onChange = [this, shownStep]() mutable {
        if (model_.step() != shownStep) {
            shownStep = model_.step();
            if (!gated_)
                buildPage(true);
            refreshSegments(true);
        }
        refreshNavigation();
    };
    loggedIn_ = services_.auth.isLoggedIn();
    loginToken_ = services_.auth.observeLoggedIn([this](bool) { accountStateChanged(); });
    stateToken_ = services_.auth.observeState([this] { accountStateChanged(); });
    connect(&services_.requiredUpdates, &RequiredUpdateService::statusChanged, this, [this] { showPagesOrGate(); });

    refreshSegments(false);
    gated_ = !services_.requiredUpdates.status().suspendsExpansion();
    showPagesOrGate();

    // A page that goes (or the practice field once it has done its work) takes its focused widget with it, and the
    // focus would fall to the window, which hands keys to none of the pages: Return would move nothing on. The view
    // keeps it instead; Tab from here enters the page. Not while the window is inactive: it keeps the focus
    // widget it had for when it comes back.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (!now && old && isAncestorOf(old) && isVisible() && window()->isActiveWindow())
            setFocus(Qt::OtherFocusReason);
    });
}

OnboardingView::~OnboardingView() {
    services_.auth.removeLoginObserver(loginToken_);
    services_.auth.removeStateObserver(stateToken_);
    // Pages end their waits before the services they use go.
    if (page_)
        page_->leave();
}

void OnboardingView::keyPressEvent(QKeyEvent* event) {
    const bool returnKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (returnKey && event->modifiers() == Qt::NoModifier && !gated_ && forward_->isVisible() &&
        forward_->isEnabled()) {
        forward_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void OnboardingView::goNext() {
    model_.goNext();
}

void OnboardingView::goBack() {
    model_.goBack();
}

bool OnboardingView::showsGate() const {
    return gated_;
}

LoginView* OnboardingView::loginView() const {
    if (gated_ || !page_ || model_.step() != OnboardingModel::accountStep)
        return nullptr;
    return page_->findChild<LoginView*>();
}

QList<QColor> OnboardingView::segmentColours() const {
    return segmentTargets_;
}

void OnboardingView::showPagesOrGate() {
    const bool gated = services_.requiredUpdates.status().suspendsExpansion();
    if (gated == gated_)
        return;
    gated_ = gated;
    if (gated) {
        // The pages go; step, direction and the accessibility answer stay in the model.
        for (QObject* child : pageArea_->children())
            if (auto* holder = qobject_cast<QWidget*>(child))
                delete holder;
        page_ = nullptr;
        modes_->setCurrentWidget(gate_);
        return;
    }
    modes_->setCurrentWidget(pages_);
    buildPage(false);
    refreshNavigation();
}

OnboardingPage* OnboardingView::makePage() {
    switch (model_.step()) {
    case 0:
        return new WelcomeDemoStep(services_.timer);
    case 1:
        return new FeatureCardsStep(services_.today());
    case OnboardingModel::accessibilityStep: {
        auto* step = new AccessibilityStep({[this] { return model_.accessibilityGranted(); },
                                            [this](bool granted) { model_.setAccessibilityGranted(granted); }},
                                           services_.permissions, services_.isProcessTrusted, services_.timer);
        step->setAccessibilityReachable(services_.accessibilityReachable);
        return step;
    }
    case OnboardingModel::tryItStep:
        return new TryItStep(services_.timer);
    case OnboardingModel::accountStep:
        return makeAccountStep();
    default:
        return new ReadyStep;
    }
}

OnboardingPage* OnboardingView::makeAccountStep() {
    return new AccountStep(services_.auth, nullptr);
}

void OnboardingView::buildPage(bool animated) {
    QWidget* old = page_ ? page_->parentWidget() : nullptr;
    if (page_)
        page_->leave();

    auto* holder = new QWidget(pageArea_);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->addStretch(1);
    page_ = makePage();
    page_->setParent(holder);
    column->addWidget(page_);
    column->addStretch(1);
    holder->setGeometry(pageArea_->rect());
    holder->show();

    if (!old)
        return;
    if (!animated || !isVisible()) {
        delete old;
        return;
    }
    // Forward, pages slide from the trailing edge to the leading one; back, the other way. Both fade.
    const int width = pageArea_->width();
    const int direction = model_.isForward() ? 1 : -1;
    auto* group = new QParallelAnimationGroup(holder);
    const auto slide = [group](QWidget* widget, QPoint from, QPoint to, qreal fromOpacity, qreal toOpacity) {
        auto* effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
        auto* move = new QPropertyAnimation(widget, "pos");
        move->setDuration(transitionMs);
        move->setStartValue(from);
        move->setEndValue(to);
        move->setEasingCurve(QEasingCurve::InOutCubic);
        auto* fade = new QPropertyAnimation(effect, "opacity");
        fade->setDuration(transitionMs);
        fade->setStartValue(fromOpacity);
        fade->setEndValue(toOpacity);
        group->addAnimation(move);
        group->addAnimation(fade);
    };
    slide(holder, QPoint(direction * width, 0), QPoint(0, 0), 0.0, 1.0);
    slide(old, QPoint(0, 0), QPoint(-direction * width, 0), 1.0, 0.0);
    QPointer<QWidget> leaving(old);
    connect(group, &QAbstractAnimation::finished, holder, [holder, leaving] {
        holder->setGraphicsEffect(nullptr);
        delete leaving.data();
    });
    // The page that goes must not take clicks or keys while it slides away.
    old->setEnabled(false);
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void OnboardingView::refreshNavigation() {
    back_->setVisible(model_.showsBack());
    const OnboardingModel::ForwardButton button = model_.forwardButton(loggedIn_);
    forward_->setText(button.label);
    forward_->setEnabled(button.enabled);
    forward_->setDimmed(button.opacity);
    forward_->updateGeometry();
}

void OnboardingView::refreshSegments(bool animated) {
    const QColor accent = palette().color(QPalette::Active, QPalette::Highlight);
    const QColor separator = palette().color(QPalette::Active, QPalette::Mid);
    for (qsizetype index = 0; index < segments_.size(); ++index) {
        const QColor target = model_.isSegmentFilled(index) ? accent : separator;
        auto* segment = static_cast<Segment*>(segments_[index]);
        QVariantAnimation* animation = segmentAnimations_[index];
        if (segmentTargets_[index] == target)
            continue;
        segmentTargets_[index] = target;
        animation->stop();
        if (!animated) {
            segment->colour = target;
            segment->update();
            continue;
        }
        animation->setStartValue(segment->colour);
        animation->setEndValue(target);
        animation->start();
    }
}

void OnboardingView::accountStateChanged() {
    const bool loggedIn = services_.auth.isLoggedIn();
    const bool changed = loggedIn != loggedIn_;
    loggedIn_ = loggedIn;
    if (!gated_ && model_.step() == OnboardingModel::accountStep && page_) {
        auto* account = static_cast<AccountStep*>(page_);
        if (changed) {
            // The page turns into the other form by itself; the old one (which may hold the clicked button)
            // goes on a later turn.
            QWidget* holder = page_->parentWidget();
            page_->leave();
            OnboardingPage* old = page_;
            page_ = makeAccountStep();
            page_->setParent(holder);
            delete holder->layout()->replaceWidget(old, page_);
            page_->show();
            old->hide();
            old->deleteLater();
        } else if (account->address()) {
            account->address()->setText(services_.auth.userEmail().value_or(QString()));
        }
    }
    refreshNavigation();
}

} // namespace quillmark
