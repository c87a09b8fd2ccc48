#pragma once

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionViewItem>

#include <algorithm>

namespace quillmark::snippetrow {

// The measures both snippet lists draw their rows with, so that a shared group's list reads like the user's own.
inline constexpr int horizontalPadding = 8;
inline constexpr int verticalPadding = 4;
inline constexpr int itemSpacing = 10;
inline constexpr int lineSpacing = 3;
inline constexpr int titleLineHeight = 18;
inline constexpr int badgeHorizontalPadding = 5;
inline constexpr int badgeVerticalPadding = 1;
inline constexpr qreal badgeCornerRadius = 3;
inline constexpr qreal badgeFillOpacity = 0.1;
inline constexpr qreal secondaryOpacity = 0.55;
inline constexpr qreal tertiaryOpacity = 0.35;

inline QColor faded(QColor color, qreal opacity) {
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

inline QFont monospaced(qreal pointSize, QFont::Weight weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    return font;
}

// The fonts and heights of a row. The badge line is as high as a badge whether one is drawn or not, so every row
// has the same height and the list never measures its rows.
struct Metrics {
    QFont titleFont;
    QFont badgeFont;
    int titleLineHeight = 0;
    int badgeLineHeight = 0;
    int rowHeight = 0;

    static Metrics standard() {
        Metrics metrics;
        metrics.titleFont = QApplication::font();
        metrics.titleFont.setWeight(QFont::Medium);
        metrics.badgeFont = monospaced(11, QFont::Medium);
        metrics.titleLineHeight = std::max(snippetrow::titleLineHeight, QFontMetrics(metrics.titleFont).height());
        metrics.badgeLineHeight = QFontMetrics(metrics.badgeFont).height() + 2 * badgeVerticalPadding;
        metrics.rowHeight =
            verticalPadding + metrics.titleLineHeight + lineSpacing + metrics.badgeLineHeight + verticalPadding;
        return metrics;
    }

    QSize sizeHint(const QStyleOptionViewItem& option) const {
        return {option.rect.width() > 0 ? option.rect.width() : 200, rowHeight};
    }
};

// The selection and hover background of the style, without its text. `background` is the row's option after the
// delegate's initStyleOption.
inline void paintBackground(QPainter* painter, QStyleOptionViewItem background) {
    background.text.clear();
    const QWidget* widget = background.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, widget);
}

// The title on the first line of `content`, cut with an ellipsis to `width`; returns where it stands.
inline QRect paintTitle(QPainter* painter, const Metrics& metrics, const QRect& content, int width,
                        const QString& title, const QColor& color) {
    const QRect titleRect(content.left(), content.top(), width, metrics.titleLineHeight);
    painter->setFont(metrics.titleFont);
    painter->setPen(color);
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      QFontMetrics(metrics.titleFont).elidedText(title, Qt::ElideRight, width));
    return titleRect;
}

// The abbreviation badge under the title: its text cut to `width`, over a faint rounded fill of its colour.
inline void paintBadge(QPainter* painter, const Metrics& metrics, const QRect& titleRect, int width,
                       const QString& text, const QColor& color) {
    const QFontMetrics fontMetrics(metrics.badgeFont);
    const QString badge = fontMetrics.elidedText(text, Qt::ElideRight, std::max(0, width - 2 * badgeHorizontalPadding));
    const QRectF badgeRect(titleRect.left(), titleRect.bottom() + 1 + lineSpacing,
                           fontMetrics.horizontalAdvance(badge) + 2 * badgeHorizontalPadding, metrics.badgeLineHeight);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(faded(color, badgeFillOpacity));
    painter->drawRoundedRect(badgeRect, badgeCornerRadius, badgeCornerRadius);
    painter->setFont(metrics.badgeFont);
    painter->setPen(color);
    painter->drawText(badgeRect, Qt::AlignCenter | Qt::TextSingleLine, badge);
}

} // namespace quillmark::snippetrow
