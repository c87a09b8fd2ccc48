#pragma once

#include "ui/library/SnippetRowStyle.h"

#include <QFont>
#include <QStyledItemDelegate>

namespace quillmark {

class SnippetListModel;

// Paints each row of the snippet list: the title on one line cut with an ellipsis, the badge line below it, the
// usage count and the disabled marker at the trailing edge. Every row has the same height, with or without a
// badge, so the list never measures its rows.
class SnippetListDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit SnippetListDelegate(const SnippetListModel& model, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    int rowHeight() const { return metrics_.rowHeight; }

    // Draws the symbol through the icon theme, or a simple drawing of it where the desktop has no theme.
    static void paintSymbol(QPainter* painter, const QRectF& rect, const char* symbol, const QColor& color);

private:
    const SnippetListModel& model_;
    snippetrow::Metrics metrics_;
    QFont countFont_;
};

} // namespace quillmark
