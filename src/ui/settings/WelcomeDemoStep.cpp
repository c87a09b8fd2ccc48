#include "ui/settings/WelcomeDemoStep.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTextBoundaryFinder>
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

// The cursor bar; its opacity is the blink.
class CursorBar final : public QWidget {
public:
    using QWidget::QWidget;
    qreal opacity = 1.0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setOpacity(opacity);
        painter.fillRect(rect(), palette().color(QPalette::Active, QPalette::Highlight));
    }
};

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
    cursor->setFixedSize(2, 16);
    cursor_ = cursor;
    row->addWidget(box_, 0, Qt::AlignTop);
    row->addWidget(cursor_, 0, Qt::AlignTop);
    row->addStretch(1);
    layout->addWidget(box, 0, Qt::AlignHCenter);
    box->setMinimumWidth(440);

    // Visible, fading out and back in, forever.
    blink_ = new QVariantAnimation(this);
    blink_->setDuration(1000);
    blink_->setKeyValueAt(0.0, 1.0);
    blink_->setKeyValueAt(0.5, 0.0);
    blink_->setKeyValueAt(1.0, 1.0);
    blink_->setEasingCurve(QEasingCurve::InOutQuad);
    blink_->setLoopCount(-1);
    connect(blink_, &QVariantAnimation::valueChanged, this, [cursor](const QVariant& value) {
        cursor->opacity = value.toReal();
        cursor->update();
    });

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
    blink_->start();
    setPhase(DemoPhase::idle);
    wait(startDelayMs, &WelcomeDemoStep::beginTyping);
}

void WelcomeDemoStep::endPlay() {
    ++play_;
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
    setPhase(DemoPhase::expanding);
    setPhase(DemoPhase::showing);
    wait(waitMilliseconds(values_.expandedDisplayDuration), &WelcomeDemoStep::reset);
}

void WelcomeDemoStep::reset() {
    setDisplayedText(QString());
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
