#include "ui/onboarding/FeatureCardsStep.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QVBoxLayout>

namespace quillmark {

FeatureCard::FeatureCard(const QString& emoji, const QString& title, const QString& abbreviation, const QString& result,
                         const QColor& color, QWidget* parent)
    : QWidget(parent), title_(title), abbreviation_(abbreviation), result_(result), color_(color) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(10);
    layout->addWidget(onboarding::text(emoji, 28, QFont::Normal, this));
    layout->addWidget(onboarding::text(title, 13, QFont::DemiBold, this));
    auto* example = new QVBoxLayout;
    example->setSpacing(4);
    QLabel* chip = onboarding::text(abbreviation, 11, QFont::Normal, this);
    QFont mono = chip->font();
    mono.setFamily(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    chip->setFont(mono);
    QColor chipBackground = color;
    chipBackground.setAlphaF(0.12f);
    chip->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 4px; padding: 2px 6px;")
                            .arg(color.name(), chipBackground.name(QColor::HexArgb)));
    example->addWidget(chip, 0, Qt::AlignLeft);
    QLabel* arrow =
        onboarding::symbolLabel(QStringLiteral("arrow.down"), 9, palette().color(QPalette::PlaceholderText), this);
    auto* arrowRow = new QHBoxLayout;
    arrowRow->setContentsMargins(4, 0, 0, 0);
    arrowRow->addWidget(arrow);
    arrowRow->addStretch(1);
    example->addLayout(arrowRow);
    QLabel* resultLabel = onboarding::text(result, 11, QFont::Normal, this, true);
    resultLabel->setWordWrap(true);
    resultLabel->setObjectName(QStringLiteral("cardResult"));
    // At most three lines, always shown whole.
    resultLabel->setMaximumHeight(QFontMetrics(resultLabel->font()).lineSpacing() * 3 + 2);
    example->addWidget(resultLabel);
    layout->addLayout(example);
    layout->addStretch(1);
}

void FeatureCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = color_;
    fill.setAlphaF(0.07f);
    QColor border = color_;
    border.setAlphaF(0.18f);
    painter.setBrush(fill);
    painter.setPen(QPen(border, 1.0));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

QString FeatureCardsStep::dateText(QDate date) {
    return QLocale::c().toString(date, QStringLiteral("yyyy-MM-dd"));
}

FeatureCardsStep::FeatureCardsStep(QDate today, QWidget* parent) : OnboardingPage(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(24);
    layout->setContentsMargins(16, 16, 16, 16);
    auto* header = new QVBoxLayout;
    header->setSpacing(8);
    header->addWidget(onboarding::text(tr("Everything You Need"), 24, QFont::Bold, this), 0, Qt::AlignHCenter);
    header->addWidget(
        onboarding::note(tr("Snippets, dates, scripts — all triggered by your custom abbreviations."), 400, this), 0,
        Qt::AlignHCenter);
    layout->addLayout(header);

    auto* rowHolder = new QWidget(this);
    rowHolder->setMaximumWidth(500);
    auto* row = new QHBoxLayout(rowHolder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    cards_ = {
        new FeatureCard(QStringLiteral("\U0001F4DD"), tr("Text Snippets"), QStringLiteral(";sig"),
                        tr("Best regards,\nAlex Morgan"), QColor(0, 122, 255), rowHolder),
        new FeatureCard(QStringLiteral("\U0001F4C5"), tr("Date & Time"), QStringLiteral(";today"), dateText(today),
                        QColor(52, 199, 89), rowHolder),
        new FeatureCard(QStringLiteral("\U0001F4BB"), tr("Macros & Scripts"), QStringLiteral(";ip"),
                        tr("Your current\nIP address"), QColor(175, 82, 222), rowHolder),
    };
    for (FeatureCard* card : cards_)
        row->addWidget(card, 1);
    layout->addWidget(rowHolder, 0, Qt::AlignHCenter);
    rowHolder->setMinimumWidth(500);
}

} // namespace quillmark
