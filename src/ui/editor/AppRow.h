#pragma once

#include "ui/editor/AppInfo.h"

#include <QAbstractListModel>
#include <QHash>
#include <QStyledItemDelegate>

#include <vector>

namespace quillmark {

// The rows of one column of the blocked-apps picker: one application per row, with the mark drawn at its
// right end (an arrow on the side that blocks, a cross on the side that unblocks).
class AppRowModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Trailing { chevronRight, xmark };
    enum Role { BundleIdRole = Qt::UserRole + 1, TrailingRole };

    explicit AppRowModel(Trailing trailing, QObject* parent = nullptr);

    void setApps(std::vector<AppInfo> apps);
    const std::vector<AppInfo>& apps() const { return apps_; }
    Trailing trailing() const { return trailing_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    // DisplayRole: the name as plain text; DecorationRole: the icon, loaded the first time its row asks.
    QVariant data(const QModelIndex& index, int role) const override;

    // How an installed application's icon source becomes an icon; the theme's generic application icon when
    // it names none or the theme has none of that name.
    static QIcon iconFor(const QString& source);

private:
    Trailing trailing_;
    std::vector<AppInfo> apps_;
    mutable QHash<QString, QIcon> icons_; // by icon source, kept across setApps: rows move between columns
};

// Paints a row: an 18 x 18 icon, the name on one line (elided, never read as markup), and the trailing mark.
class AppRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace quillmark
