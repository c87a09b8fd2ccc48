#include "ui/onboarding/TryItStep.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace quillmark {

namespace {

// The practice box's rounded background: a thin separator border while waiting, a green one once expanded.
class PracticeBox final : public QWidget {
public:
    using QWidget::QWidget;
    bool expanded = false;
    // How far the change to the expanded look has come, 0 to 1 (it takes 0.3 s).
    qreal progress = 0.0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal shown = expanded ? progress : 0.0;
        const qreal width = 1.0 + shown;
        const QColor from = palette().color(QPalette::Mid);
        const QColor to = onboarding::green();
        const QColor border = QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * float(shown),
                                               from.greenF() + (to.greenF() - from.greenF()) * float(shown),
                                               from.blueF() + (to.blueF() - from.blueF()) * float(shown));
        painter.setBrush(palette().color(QPalette::Base));
        painter.setPen(QPen(border, width));
        const qreal inset = width / 2;
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 10, 10);
    }
};

QFont monospace(QFont font) {
    font.setFamily(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    return font;
}

} // namespace

TryItStep::TryItStep(std::shared_ptr<OnboardingTimer> timer, QWidget* parent)
    : OnboardingPage(parent), timer_(std::move(timer)) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(24);
    layout->setContentsMargins(16, 16, 16, 16);
    auto* header = new QVBoxLayout;
    header->setSpacing(8);
    header->addWidget(
        onboarding::symbolLabel(QStringLiteral("hand.point.up.left.fill"), 40, onboarding::accent(*this), this), 0,
        Qt::AlignHCenter);
    header->addWidget(onboarding::text(tr("Try It Yourself"), 22, QFont::Bold, this), 0, Qt::AlignHCenter);
    header->addWidget(onboarding::note(tr("Type ;hello in the box below and see it expand instantly."), 380, this), 0,
                      Qt::AlignHCenter);
    layout->addLayout(header);

    auto* practice = new QVBoxLayout;
    practice->setSpacing(12);
    auto* box = new PracticeBox(this);
    box->setFixedHeight(100);
    box->setMaximumWidth(440);
    box->setMinimumWidth(440);
    box_ = box;
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(12, 12, 12, 12);
    field_ = new QLineEdit(box);
    field_->setPlaceholderText(tr("Type ;hello here..."));
    field_->setFrame(false);
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    QFont fieldFont = monospace(field_->font());
    fieldFont.setPixelSize(14);
    field_->setFont(fieldFont);
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    field_->setAccessibleName(QStringLiteral("practice field"));
    connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) { checkInput(text); });
    boxLayout->addWidget(field_, 0, Qt::AlignTop);
    result_ = onboarding::text(expandedText(), 14, QFont::Normal, box);
    result_->setWordWrap(true);
    result_->hide();
    boxLayout->addWidget(result_, 0, Qt::AlignTop);
    boxLayout->addStretch(1);
    practice->addWidget(box, 0, Qt::AlignHCenter);

    auto* hintArea = new QWidget(this);
    hintArea->setFixedHeight(24);
    auto* hintStack = new QStackedLayout(hintArea);
    hint_ = new QWidget(hintArea);
    auto* hintRow = new QHBoxLayout(hint_);
    hintRow->setContentsMargins(0, 0, 0, 0);
    hintRow->setSpacing(6);
    QLabel* chip = onboarding::text(trigger(), 12, QFont::Normal, hint_);
    chip->setFont(monospace(chip->font()));
    QColor chipBackground = onboarding::accent(*this);
    chipBackground.setAlphaF(0.12f);
    chip->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 4px; padding: 2px 6px;")
                            .arg(onboarding::accent(*this).name(), chipBackground.name(QColor::HexArgb)));
    hintRow->addStretch(1);
    hintRow->addWidget(chip);
    hintRow->addWidget(
        onboarding::symbolLabel(QStringLiteral("arrow.right"), 10, palette().color(QPalette::PlaceholderText), hint_));
    QLabel* preview = onboarding::text(tr("Hello! Thanks for reaching out..."), 12, QFont::Normal, hint_, true);
    hintRow->addWidget(preview);
    hintRow->addStretch(1);
    success_ = new QWidget(hintArea);
    auto* successRow = new QHBoxLayout(success_);
    successRow->setContentsMargins(0, 0, 0, 0);
    successRow->setSpacing(8);
    successRow->addStretch(1);
    successRow->addWidget(
        onboarding::symbolLabel(QStringLiteral("checkmark.circle.fill"), 16, onboarding::green(), success_));
    QLabel* works = onboarding::text(tr("That's how Quillmark works!"), 14, QFont::Medium, success_);
    QPalette green = works->palette();
    green.setColor(QPalette::WindowText, onboarding::green());
    works->setPalette(green);
    successRow->addWidget(works);
    successRow->addStretch(1);
    hintStack->addWidget(hint_);
    hintStack->addWidget(success_);
    practice->addWidget(hintArea);
    layout->addLayout(practice);
}

TryItStep::~TryItStep() = default;

bool TryItStep::matches(const QString& text) {
    return text.toLower().contains(trigger());
}

void TryItStep::showEvent(QShowEvent* event) {
    OnboardingPage::showEvent(event);
    // The field takes the keyboard half a second after the page shows. The wait belongs to this page: leaving
    // it cancels the wait, and a field already gone is never touched.
    focus_ = timer_->start(focusDelayMs, [this] {
        if (field_)
            field_->setFocus(Qt::OtherFocusReason);
    });
}

void TryItStep::hideEvent(QHideEvent* event) {
    leave();
    OnboardingPage::hideEvent(event);
}

void TryItStep::leave() {
    focus_.reset();
}

void TryItStep::checkInput(const QString& text) {
    userInput_ = text;
    if (expanded_ || !matches(text))
        return;
    expanded_ = true;
    showExpanded();
}

void TryItStep::showExpanded() {
    auto* box = static_cast<PracticeBox*>(box_);
    box->expanded = true;
    // The border, the expanded text and the success row all change over the same 0.3 s ease-in-out.
    auto* change = new QVariantAnimation(this);
    change->setObjectName(QStringLiteral("expandAnimation"));
    change->setDuration(300);
    change->setEasingCurve(QEasingCurve::InOutQuad);
    change->setStartValue(0.0);
    change->setEndValue(1.0);
    auto* resultFade = new QGraphicsOpacityEffect(result_);
    auto* successFade = new QGraphicsOpacityEffect(success_);
    result_->setGraphicsEffect(resultFade);
    success_->setGraphicsEffect(successFade);
    const auto step = [box, resultFade, successFade](const QVariant& value) {
        box->progress = value.toReal();
        box->update();
        resultFade->setOpacity(value.toReal());
        successFade->setOpacity(value.toReal());
    };
    step(0.0);
    connect(change, &QVariantAnimation::valueChanged, this, step);
    connect(change, &QVariantAnimation::finished, this, [this, box] {
        box->progress = 1.0;
        box->update();
        result_->setGraphicsEffect(nullptr);
        success_->setGraphicsEffect(nullptr);
    });
    change->start(QAbstractAnimation::DeleteWhenStopped);
    // The field and what was typed in it go; nothing typed afterwards reaches this page. It is deleted on a
    // later turn: its own signal is running.
    QLineEdit* field = field_;
    field_ = nullptr;
    field->hide();
    field->deleteLater();
    result_->show();
    static_cast<QStackedLayout*>(hint_->parentWidget()->layout())->setCurrentWidget(success_);
}

TipRow::TipRow(const QString& icon, const QString& title, const QString& desc, QWidget* parent)
    : QWidget(parent), icon_(icon), title_(title), desc_(desc) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(14);
    auto* tile = new QLabel(this);
    tile->setFixedSize(36, 36);
    QPixmap tilePixmap(QSize(36, 36) * devicePixelRatioF());
    tilePixmap.setDevicePixelRatio(devicePixelRatioF());
    tilePixmap.fill(Qt::transparent);
    {
        QPainter painter(&tilePixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = onboarding::accent(*this);
        fill.setAlphaF(0.1f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(0, 0, 36, 36), 8, 8);
        painter.drawPixmap(10, 10, onboarding::symbol(icon, 16, onboarding::accent(*this), devicePixelRatioF()));
    }
    tile->setPixmap(tilePixmap);
    row->addWidget(tile);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(onboarding::text(title, 13, QFont::DemiBold, this));
    texts->addWidget(onboarding::text(desc, 12, QFont::Normal, this, true));
    row->addLayout(texts, 1);
}

void TipRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(palette().color(QPalette::Base));
    painter.setPen(QPen(palette().color(QPalette::Mid), 1.0));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

ReadyStep::ReadyStep(QWidget* parent) : OnboardingPage(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(28);
    layout->setContentsMargins(16, 16, 16, 16);
    auto* header = new QVBoxLayout;
    header->setSpacing(8);
    header->addWidget(onboarding::symbolLabel(QStringLiteral("checkmark.circle.fill"), 56, onboarding::green(), this),
                      0, Qt::AlignHCenter);
    header->addWidget(onboarding::text(tr("You're all set!"), 28, QFont::Bold, this), 0, Qt::AlignHCenter);
    header->addWidget(onboarding::note(tr("Quillmark is ready. Start typing your abbreviations anywhere."), 380, this),
                      0, Qt::AlignHCenter);
    layout->addLayout(header);
    auto* column = new QWidget(this);
    column->setFixedWidth(440);
    auto* tipsLayout = new QVBoxLayout(column);
    tipsLayout->setContentsMargins(0, 0, 0, 0);
    tipsLayout->setSpacing(10);
    // The search hot key the shell installs and the tray it lives in on this desktop.
    tips_ = {
        new TipRow(QStringLiteral("magnifyingglass"), tr("Search anywhere"),
                   tr("Press Ctrl+/ to search your snippets from any app."), column),
        new TipRow(QStringLiteral("menubar.rectangle"), tr("Lives in the tray"),
                   tr("Quillmark runs quietly in your tray, always ready."), column),
        new TipRow(QStringLiteral("square.and.arrow.down"), tr("Import anytime"),
                   tr("Import from TextExpander or CSV in Settings."), column),
    };
    for (TipRow* tip : tips_)
        tipsLayout->addWidget(tip);
    layout->addWidget(column, 0, Qt::AlignHCenter);
}

} // namespace quillmark
