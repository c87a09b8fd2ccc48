#include "ui/onboarding/WelcomeDemoStep.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace quillmark {

namespace {

// The rounded box the demo types into.
class DemoBox final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(palette().color(QPalette::Base));
        painter.setPen(QPen(palette().color(QPalette::Mid), 1.0));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
};

// The cursor bar; its opacity is the blink. It paints the box's fill under itself, so a step of the blink
// repaints the bar alone and not the box and the page behind it.
class CursorBar final : public QWidget {
public:
    explicit CursorBar(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }
    qreal opacity = 1.0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Base));
        painter.setOpacity(opacity);
        painter.fillRect(rect(), palette().color(QPalette::Active, QPalette::Highlight));
    }
};

// The blink fades the bar out over half a second and back in over the next, easing in and out each way, in a few
// visible steps. Every step the window shows is a round trip to the display server; drawn at the frame rate they
// came some sixty a second for as long as the page was open, and an expansion made meanwhile (the very thing the
// page invites) waited behind them.
constexpr int blinkHalfMs = 500;
constexpr int blinkSteps = 8; // per half
constexpr int blinkStepMs = blinkHalfMs / blinkSteps;

qreal blinkOpacity(qint64 elapsedMs) {
    static const QEasingCurve easing(QEasingCurve::InOutQuad);
    const qint64 inCycle = elapsedMs % (2 * blinkHalfMs);
    const bool fadingOut = inCycle < blinkHalfMs;
    const qreal eased = easing.valueForProgress(qreal(fadingOut ? inCycle : inCycle - blinkHalfMs) / blinkHalfMs);
    const qreal opacity = fadingOut ? 1.0 - eased : eased;
    return std::round(opacity * blinkSteps) / blinkSteps;
}

QStringList graphemes(const QString& text) {
    QStringList parts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        parts.append(text.mid(start, finder.position() - start));
        start = finder.position();
    }
    return parts;
}

} // namespace

WelcomeDemoStep::WelcomeDemoStep(std::shared_ptr<OnboardingTimer> timer, Values values, QWidget* parent)
    : OnboardingPage(parent), timer_(std::move(timer)), values_(std::move(values)),
      characters_(graphemes(values_.abbreviation)) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(24);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(
        onboarding::symbolLabel(QStringLiteral("keyboard.badge.ellipsis"), 56, onboarding::accent(*this), this), 0,
        Qt::AlignHCenter);
    auto* header = new QVBoxLayout;
    header->setSpacing(8);
    header->addWidget(onboarding::text(tr("Type less. Do more."), 28, QFont::Bold, this), 0, Qt::AlignHCenter);
    header->addWidget(
        onboarding::note(tr("Type an abbreviation, and it auto-expands into your saved text."), 400, this), 0,
        Qt::AlignHCenter);
    layout->addLayout(header);

    auto* box = new DemoBox(this);
    box->setFixedHeight(80);
    box->setMaximumWidth(440);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(0);
    box_ = onboarding::text(QString(), 14, QFont::Normal, box);
    QFont mono = box_->font();
    mono.setFamily(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    box_->setFont(mono);
    box_->setWordWrap(true);
    box_->setObjectName(QStringLiteral("demoText"));
    auto* cursor = new CursorBar(box);
    cursor->setObjectName(QStringLiteral("demoCursor"));
    cursor->setFixedSize(2, 16);
    cursor_ = cursor;
    row->addWidget(box_, 0, Qt::AlignTop);
    row->addWidget(cursor_, 0, Qt::AlignTop);
    row->addStretch(1);
    layout->addWidget(box, 0, Qt::AlignHCenter);
    box->setMinimumWidth(440);

    // Visible, fading out and back in, forever.
    blink_ = new QTimer(this);
    blink_->setInterval(blinkStepMs);
    connect(blink_, &QTimer::timeout, this, &WelcomeDemoStep::blinkStep);

    colour_ = new QVariantAnimation(this);
    colour_->setDuration(150);
    colour_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(colour_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        QPalette palette = box_->palette();
        palette.setColor(QPalette::WindowText, value.value<QColor>());
        box_->setPalette(palette);
    });
    QPalette palette = box_->palette();
    palette.setColor(QPalette::WindowText, onboarding::accent(*this));
    box_->setPalette(palette);

    auto* opacity = new QGraphicsOpacityEffect(box_);
    opacity->setOpacity(1.0);
    box_->setGraphicsEffect(opacity);
    textFade_ = new QVariantAnimation(this);
    // Setting the next fade's values on a stopped animation reports a value too (that of the old run's time): only
    // a running fade shows its steps.
    connect(textFade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        if (textFade_->state() == QAbstractAnimation::Running)
            setTextOpacity(value.toReal());
    });
    connect(textFade_, &QVariantAnimation::finished, this, &WelcomeDemoStep::finishFade);
}

void WelcomeDemoStep::setTextOpacity(qreal opacity) {
    static_cast<QGraphicsOpacityEffect*>(box_->graphicsEffect())->setOpacity(opacity);
}

void WelcomeDemoStep::finishFade() {
    // A fade to nothing ends with the label holding the text of the moment, at full opacity again.
    if (textFade_->endValue().toReal() == 0.0) {
        box_->setText(displayedText_);
        setTextOpacity(1.0);
        return;
    }
    setTextOpacity(textFade_->endValue().toReal());
}

void WelcomeDemoStep::fadeText(qreal from, qreal to, int milliseconds, QEasingCurve::Type curve) {
    textFade_->stop();
    textFade_->setDuration(milliseconds);
    textFade_->setEasingCurve(curve);
    textFade_->setStartValue(from);
    textFade_->setEndValue(to);
    // The first step is drawn here: the animation reports only values that differ from its last one.
    setTextOpacity(from);
    textFade_->start();
}

WelcomeDemoStep::~WelcomeDemoStep() = default;

int WelcomeDemoStep::waitMilliseconds(double seconds) {
    return int(std::trunc(seconds * 1000.0));
}

void WelcomeDemoStep::showEvent(QShowEvent* event) {
    OnboardingPage::showEvent(event);
    runDemoLoop();
}

void WelcomeDemoStep::hideEvent(QHideEvent* event) {
    endPlay();
    OnboardingPage::hideEvent(event);
}

void WelcomeDemoStep::runDemoLoop() {
    endPlay();
    ++play_;
    setDisplayedText(QString());
    cursorVisible_ = true;
    cursor_->setVisible(true);
    blink_->stop();
    blinkClock_.start();
    blinkStep();
    blink_->start();
    setPhase(DemoPhase::idle);
    wait(startDelayMs, &WelcomeDemoStep::beginTyping);
}

void WelcomeDemoStep::blinkStep() {
    auto* cursor = static_cast<CursorBar*>(cursor_);
    const qreal opacity = blinkOpacity(blinkClock_.elapsed());
    if (opacity == cursor->opacity)
        return;
    cursor->opacity = opacity;
    cursor->update();
}

void WelcomeDemoStep::endPlay() {
    ++play_;
    textFade_->stop();
    // A fade cut short leaves the label with the text of the moment, fully drawn.
    box_->setText(displayedText_);
    setTextOpacity(1.0);
    pending_.reset();
    blink_->stop();
}

void WelcomeDemoStep::wait(int milliseconds, void (WelcomeDemoStep::*next)()) {
    const quint64 play = play_;
    pending_ = timer_->start(milliseconds, [this, play, next] {
        if (play != play_)
            return;
        (this->*next)();
    });
}

void WelcomeDemoStep::beginTyping() {
    typed_ = 0;
    setPhase(DemoPhase::typing);
    typeNext();
}

void WelcomeDemoStep::typeNext() {
    if (typed_ < characters_.size()) {
        setDisplayedText(displayedText_ + characters_.at(typed_++));
        wait(waitMilliseconds(values_.typingSpeed), &WelcomeDemoStep::typeNext);
        return;
    }
    setPhase(DemoPhase::pausing);
    wait(waitMilliseconds(values_.pauseBeforeExpand), &WelcomeDemoStep::expand);
}

void WelcomeDemoStep::expand() {
    setDisplayedText(values_.expanded);
    // The typed abbreviation gives way to the expansion over 0.2 s.
    fadeText(0.0, 1.0, 200, QEasingCurve::InOutQuad);
    setPhase(DemoPhase::expanding);
    setPhase(DemoPhase::showing);
    wait(waitMilliseconds(values_.expandedDisplayDuration), &WelcomeDemoStep::reset);
}

void WelcomeDemoStep::reset() {
    // The text is empty from here on; what is on screen fades out over 0.15 s before it goes.
    displayedText_.clear();
    fadeText(1.0, 0.0, 150, QEasingCurve::OutQuad);
    setPhase(DemoPhase::resetting);
    wait(resetDelayMs, &WelcomeDemoStep::runDemoLoop);
}

void WelcomeDemoStep::setPhase(DemoPhase phase) {
    const bool wasShowing = phase_ == DemoPhase::showing;
    phase_ = phase;
    const bool showing = phase == DemoPhase::showing;
    if (showing != wasShowing) {
        colour_->stop();
        colour_->setStartValue(box_->palette().color(QPalette::WindowText));
        colour_->setEndValue(showing ? palette().color(QPalette::WindowText) : onboarding::accent(*this));
        colour_->start();
    }
    if (onPhaseChanged)
        onPhaseChanged(phase);
}

void WelcomeDemoStep::setDisplayedText(const QString& text) {
    displayedText_ = text;
    box_->setText(text);
}

} // namespace quillmark
