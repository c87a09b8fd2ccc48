#include "ui/style/StyledButton.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace quillmark {

StyledButton::StyledButton(const QString& text, Style style, QWidget* parent)
    : QPushButton(text, parent), style_(style) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

void StyledButton::setButtonStyle(Style style) {
    style_ = style;
    updateGeometry();
    update();
}

void StyledButton::setDimmed(qreal opacity) {
    if (qFuzzyCompare(dimmed_, opacity))
        return;
    dimmed_ = opacity;
    update();
}

ButtonLook StyledButton::look() const {
    return std::visit([this](const auto& style) { return style.makeBody(palette(), font(), isDown()); }, style_);
}

QSize StyledButton::sizeHint() const {
    const ButtonLook current = look();
    const QFontMetrics metrics(current.font);
    // The label on one line, or its widest line when it has several.
    int width = 0;
    const QStringList lines = text().split(QLatin1Char('\n'));
    for (const QString& line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    const int height = metrics.height() * int(lines.size());
    return {width + 2 * ButtonLook::horizontalPadding, height + 2 * ButtonLook::verticalPadding};
}

void StyledButton::paintEvent(QPaintEvent*) {
    const ButtonLook current = look();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(current.opacity * dimmed_);
    const QRectF frame = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(frame, ButtonLook::cornerRadius, ButtonLook::cornerRadius);
    painter.fillPath(shape, current.fill);
    if (current.border) {
        // A 1 px line inside the edge: the path's stroke centred half a pixel in.
        QPainterPath inner;
        inner.addRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), ButtonLook::cornerRadius - 0.5,
                             ButtonLook::cornerRadius - 0.5);
        painter.setPen(QPen(*current.border, 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        painter.drawPath(inner);
    }
    painter.setFont(current.font);
    painter.setPen(current.foreground);
    painter.drawText(frame, Qt::AlignCenter, text());
    if (showsFocusRing()) {
        // A keyboard user must see where Return and Space go; a click shows no ring.
        painter.setOpacity(dimmed_);
        QColor ring = palette().color(QPalette::Highlight);
        ring.setAlphaF(0.8f);
        painter.setPen(QPen(ring, 2.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(frame.adjusted(1, 1, -1, -1), ButtonLook::cornerRadius - 1,
                                ButtonLook::cornerRadius - 1);
    }
}

void StyledButton::focusInEvent(QFocusEvent* event) {
    const Qt::FocusReason reason = event->reason();
    focusFromKeyboard_ = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                         reason == Qt::ShortcutFocusReason || reason == Qt::OtherFocusReason;
    QPushButton::focusInEvent(event);
    update();
}

void StyledButton::focusOutEvent(QFocusEvent* event) {
    focusFromKeyboard_ = false;
    QPushButton::focusOutEvent(event);
    update();
}

} // namespace quillmark
