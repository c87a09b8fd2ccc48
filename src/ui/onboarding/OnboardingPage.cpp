#include "ui/onboarding/OnboardingPage.h"

#include <QPainter>
#include <QPainterPath>

namespace quillmark::onboarding {

QColor accent(const QWidget& widget) {
    return widget.palette().color(QPalette::Active, QPalette::Highlight);
}

QColor green() {
    return QColor(52, 168, 83);
}

QColor orange() {
    return QColor(255, 149, 0);
}

namespace {

void drawCheckmark(QPainter& painter, const QRectF& box, const QColor& color, qreal width) {
    QPainterPath check;
    check.moveTo(box.left() + box.width() * 0.28, box.top() + box.height() * 0.52);
    check.lineTo(box.left() + box.width() * 0.44, box.top() + box.height() * 0.68);
    check.lineTo(box.left() + box.width() * 0.72, box.top() + box.height() * 0.36);
    painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(check);
}

} // namespace

QPixmap symbol(const QString& name, int size, const QColor& color, qreal ratio) {
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, size, size);
    const qreal line = std::max<qreal>(1.5, size / 12.0);
    painter.setPen(QPen(color, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (name == QLatin1String("checkmark.circle.fill")) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(box.adjusted(1, 1, -1, -1));
        drawCheckmark(painter, box, Qt::white, std::max<qreal>(1.5, size / 9.0));
    } else if (name == QLatin1String("lock.shield")) {
        QPainterPath shield;
        shield.moveTo(size * 0.5, size * 0.08);
        shield.lineTo(size * 0.86, size * 0.22);
        shield.cubicTo(size * 0.86, size * 0.62, size * 0.7, size * 0.82, size * 0.5, size * 0.94);
        shield.cubicTo(size * 0.3, size * 0.82, size * 0.14, size * 0.62, size * 0.14, size * 0.22);
        shield.closeSubpath();
        painter.drawPath(shield);
        painter.setBrush(color);
        painter.drawRoundedRect(QRectF(size * 0.36, size * 0.46, size * 0.28, size * 0.22), 2, 2);
        painter.setBrush(Qt::NoBrush);
        painter.drawArc(QRectF(size * 0.4, size * 0.32, size * 0.2, size * 0.26), 0, 180 * 16);
    } else if (name == QLatin1String("keyboard.badge.ellipsis")) {
        painter.drawRoundedRect(QRectF(size * 0.06, size * 0.3, size * 0.88, size * 0.5), size * 0.08, size * 0.08);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        for (int row = 0; row < 2; ++row)
            for (int key = 0; key < 5; ++key)
                painter.drawRect(
                    QRectF(size * (0.16 + key * 0.145), size * (0.39 + row * 0.13), size * 0.08, size * 0.07));
        painter.drawRect(QRectF(size * 0.3, size * 0.66, size * 0.4, size * 0.06));
    } else if (name == QLatin1String("hand.point.up.left.fill")) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRoundedRect(QRectF(size * 0.3, size * 0.08, size * 0.16, size * 0.5), size * 0.08, size * 0.08);
        painter.drawRoundedRect(QRectF(size * 0.3, size * 0.42, size * 0.5, size * 0.5), size * 0.14, size * 0.14);
    } else if (name == QLatin1String("magnifyingglass")) {
        painter.drawEllipse(QRectF(size * 0.15, size * 0.15, size * 0.5, size * 0.5));
        painter.drawLine(QPointF(size * 0.58, size * 0.58), QPointF(size * 0.85, size * 0.85));
    } else if (name == QLatin1String("menubar.rectangle")) {
        painter.drawRoundedRect(QRectF(size * 0.1, size * 0.2, size * 0.8, size * 0.6), 2, 2);
        painter.drawLine(QPointF(size * 0.1, size * 0.36), QPointF(size * 0.9, size * 0.36));
    } else if (name == QLatin1String("square.and.arrow.down")) {
        painter.drawPolyline(QPolygonF({QPointF(size * 0.35, size * 0.4), QPointF(size * 0.15, size * 0.4),
                                        QPointF(size * 0.15, size * 0.9), QPointF(size * 0.85, size * 0.9),
                                        QPointF(size * 0.85, size * 0.4), QPointF(size * 0.65, size * 0.4)}));
        painter.drawLine(QPointF(size * 0.5, size * 0.08), QPointF(size * 0.5, size * 0.66));
        painter.drawPolyline(QPolygonF(
            {QPointF(size * 0.34, size * 0.5), QPointF(size * 0.5, size * 0.66), QPointF(size * 0.66, size * 0.5)}));
    } else if (name == QLatin1String("arrow.right")) {
        painter.drawLine(QPointF(size * 0.12, size * 0.5), QPointF(size * 0.88, size * 0.5));
        painter.drawPolyline(QPolygonF(
            {QPointF(size * 0.6, size * 0.22), QPointF(size * 0.88, size * 0.5), QPointF(size * 0.6, size * 0.78)}));
    } else if (name == QLatin1String("arrow.down")) {
        painter.drawLine(QPointF(size * 0.5, size * 0.12), QPointF(size * 0.5, size * 0.88));
        painter.drawPolyline(QPolygonF(
            {QPointF(size * 0.22, size * 0.6), QPointF(size * 0.5, size * 0.88), QPointF(size * 0.78, size * 0.6)}));
    }
    return pixmap;
}

QLabel* symbolLabel(const QString& name, int size, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(symbol(name, size, color, parent ? parent->devicePixelRatioF() : 1.0));
    label->setFixedSize(size, size);
    label->setAccessibleName(name);
    return label;
}

QLabel* text(const QString& content, int pixelSize, QFont::Weight weight, QWidget* parent, bool secondary) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(content);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    if (secondary) {
        QPalette palette = label->palette();
        QColor muted = palette.color(QPalette::WindowText);
        muted.setAlphaF(0.6f);
        palette.setColor(QPalette::WindowText, muted);
        label->setPalette(palette);
    }
    return label;
}

QLabel* note(const QString& content, int maxWidth, QWidget* parent) {
    QLabel* label = text(content, 13, QFont::Normal, parent, true);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    // A wrapped label placed with an alignment is not given the height its lines need: size it for its text
    // at the widest it may be.
    const QFontMetrics metrics(label->font());
    const int width = std::min(maxWidth, metrics.horizontalAdvance(content) + 2);
    label->setFixedWidth(width);
    label->setMinimumHeight(label->heightForWidth(width));
    return label;
}

} // namespace quillmark::onboarding
