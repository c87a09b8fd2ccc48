#include "ui/library/SnippetListDelegate.h"

#include "ui/library/SnippetListModel.h"
#include "ui/library/SnippetRowPresenter.h"
#include "ui/library/SnippetRowStyle.h"

#include <QApplication>
#include <QFontMetrics>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>

#include <cstring>

namespace quillmark {

namespace {

using namespace snippetrow;

const char* themeName(const char* symbol) {
    if (std::strcmp(symbol, SnippetRowPresentation::disabledSymbol) == 0)
        return "media-playback-pause";
    if (std::strcmp(symbol, SnippetRowPresentation::emptyStateSymbol) == 0)
        return "text-x-generic";
    return "dialog-warning";
}

} // namespace

SnippetListDelegate::SnippetListDelegate(const SnippetListModel& model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model), metrics_(Metrics::standard()),
      countFont_(monospaced(10, QFont::Normal)) {}

QSize SnippetListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return metrics_.sizeHint(option);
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
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    paintBackground(painter, background);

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
    const QRect titleRect = paintTitle(painter, metrics_, content, textWidth, row.title, textColor);
    if (row.showsBadge())
        paintBadge(painter, metrics_, titleRect, textWidth, row.badge, row.badgeColorValue);
    painter->restore();
}

} // namespace quillmark
