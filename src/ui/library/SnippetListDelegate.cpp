#include "ui/library/SnippetListDelegate.h"

#include "ui/library/SnippetListModel.h"
#include "ui/library/SnippetRowPresenter.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>

#include <cstring>

namespace quillmark {

namespace {

constexpr int horizontalPadding = 8;
constexpr int verticalPadding = 4;
constexpr int itemSpacing = 10;
constexpr int lineSpacing = 3;
constexpr int titleLineHeight = 18;
constexpr int badgeHorizontalPadding = 5;
constexpr int badgeVerticalPadding = 1;
constexpr qreal badgeCornerRadius = 3;
constexpr qreal badgeFillOpacity = 0.1;
constexpr qreal tertiaryOpacity = 0.35;

QFont monospaced(qreal pointSize, QFont::Weight weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    return font;
}

QColor faded(QColor color, qreal opacity) {
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

const char* themeName(const char* symbol) {
    if (std::strcmp(symbol, SnippetRowPresentation::disabledSymbol) == 0)
        return "media-playback-pause";
    if (std::strcmp(symbol, SnippetRowPresentation::emptyStateSymbol) == 0)
        return "text-x-generic";
    return "dialog-warning";
}

} // namespace

SnippetListDelegate::SnippetListDelegate(const SnippetListModel& model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model) {
    titleFont_ = QApplication::font();
    titleFont_.setWeight(QFont::Medium);
    badgeFont_ = monospaced(11, QFont::Medium);
    countFont_ = monospaced(10, QFont::Normal);
    titleLineHeight_ = std::max(titleLineHeight, QFontMetrics(titleFont_).height());
    // The badge line is as high as a badge whether one is drawn or not.
    badgeLineHeight_ = QFontMetrics(badgeFont_).height() + 2 * badgeVerticalPadding;
    rowHeight_ = verticalPadding + titleLineHeight_ + lineSpacing + badgeLineHeight_ + verticalPadding;
}

QSize SnippetListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width() > 0 ? option.rect.width() : 200, rowHeight_};
}

void SnippetListDelegate::paintSymbol(QPainter* painter, const QRectF& rect, const char* symbol, const QColor& color) {
    const QString name = QString::fromLatin1(themeName(symbol));
    if (QIcon::hasThemeIcon(name)) {
        QIcon::fromTheme(name).paint(painter, rect.toAlignedRect());
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(rect.width(), rect.height());
    const QRectF box(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    QPen pen(color, std::max<qreal>(1.0, side / 12));
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    if (std::strcmp(symbol, SnippetRowPresentation::disabledSymbol) == 0) {
        const QRectF circle = box.adjusted(pen.widthF() / 2, pen.widthF() / 2, -pen.widthF() / 2, -pen.widthF() / 2);
        painter->drawEllipse(circle);
        const qreal barHeight = side * 0.4;
        const qreal top = box.center().y() - barHeight / 2;
        painter->drawLine(QPointF(box.center().x() - side * 0.12, top),
                          QPointF(box.center().x() - side * 0.12, top + barHeight));
        painter->drawLine(QPointF(box.center().x() + side * 0.12, top),
                          QPointF(box.center().x() + side * 0.12, top + barHeight));
    } else {
        // A page with a folded corner and lines of text.
        const qreal w = side * 0.7;
        const QRectF page(box.center().x() - w / 2, box.top() + pen.widthF(), w, side - 2 * pen.widthF());
        const qreal fold = w * 0.3;
        QPainterPath outline;
        outline.moveTo(page.topLeft());
        outline.lineTo(page.right() - fold, page.top());
        outline.lineTo(page.right(), page.top() + fold);
        outline.lineTo(page.bottomRight());
        outline.lineTo(page.bottomLeft());
        outline.closeSubpath();
        painter->drawPath(outline);
        for (int line = 0; line < 3; ++line) {
            const qreal y = page.top() + page.height() * (0.45 + 0.15 * line);
            painter->drawLine(QPointF(page.left() + w * 0.2, y), QPointF(page.right() - w * 0.2, y));
        }
    }
    painter->restore();
}

void SnippetListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const Snippet* snippet = model_.snippetAt(index.row());
    if (!snippet)
        return;
    // The selection and hover background of the style, without its text.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, widget);

    const SnippetRowPresentation row =
        presentSnippetRow(*snippet, model_.viewModel().abbreviationColor(*snippet), option.palette);
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const QColor textColor = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    const QColor tertiary = faded(textColor, tertiaryOpacity);

    painter->save();
    const QRect content =
        option.rect.adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
    int trailing = content.right() + 1;

    if (row.showsDisabledMarker) {
        const int side = QFontMetrics(monospaced(12, QFont::Normal)).ascent();
        const QRectF marker(trailing - side, content.center().y() - side / 2.0, side, side);
        paintSymbol(painter, marker, SnippetRowPresentation::disabledSymbol, tertiary);
        trailing -= side + itemSpacing;
    }
    if (row.showsUsageCount()) {
        const QFontMetrics metrics(countFont_);
        const int width = metrics.horizontalAdvance(row.usageCount);
        painter->setFont(countFont_);
        painter->setPen(tertiary);
        painter->drawText(QRect(trailing - width, content.top(), width, content.height()),
                          Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, row.usageCount);
        trailing -= width + itemSpacing;
    }

    const int textWidth = std::max(0, trailing - content.left());
    const QRect titleRect(content.left(), content.top(), textWidth, titleLineHeight_);
    painter->setFont(titleFont_);
    painter->setPen(textColor);
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      QFontMetrics(titleFont_).elidedText(row.title, Qt::ElideRight, textWidth));

    if (row.showsBadge()) {
        const QFontMetrics metrics(badgeFont_);
        const int maxText = std::max(0, textWidth - 2 * badgeHorizontalPadding);
        const QString badge = metrics.elidedText(row.badge, Qt::ElideRight, maxText);
        const QRectF badgeRect(content.left(), titleRect.bottom() + 1 + lineSpacing,
                               metrics.horizontalAdvance(badge) + 2 * badgeHorizontalPadding, badgeLineHeight_);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(faded(row.badgeColorValue, badgeFillOpacity));
        painter->drawRoundedRect(badgeRect, badgeCornerRadius, badgeCornerRadius);
        painter->setFont(badgeFont_);
        painter->setPen(row.badgeColorValue);
        painter->drawText(badgeRect, Qt::AlignCenter | Qt::TextSingleLine, badge);
    }
    painter->restore();
}

} // namespace quillmark
