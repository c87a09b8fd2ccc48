#include "ui/statistics/StatCard.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace quillmark {

StatCard::StatCard(const QString& title, const QString& value, QWidget* parent)
    : QWidget(parent), value_(new QLabel(value, this)), title_(new QLabel(title, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(4);
    value_->setObjectName(QStringLiteral("statValue"));
    title_->setObjectName(QStringLiteral("statTitle"));
    QFont valueFont = value_->font();
    valueFont.setPixelSize(28);
    valueFont.setBold(true);
    value_->setFont(valueFont);
    QFont titleFont = title_->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 0.85);
    title_->setFont(titleFont);
    title_->setForegroundRole(QPalette::PlaceholderText);
    // Three cards share the row: a title wider than its card goes on to a second line rather than being cut.
    title_->setWordWrap(true);
    for (QLabel* label : {value_, title_}) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void StatCard::setValue(const QString& value) {
    value_->setText(value);
}

QString StatCard::title() const {
    return title_->text();
}

QString StatCard::value() const {
    return value_->text();
}

void StatCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.06);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
}

} // namespace quillmark
