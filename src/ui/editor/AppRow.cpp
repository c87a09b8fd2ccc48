#include "ui/editor/AppRow.h"

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

namespace quillmark {

namespace {

constexpr int iconSize = 18;
constexpr int spacing = 6;
constexpr int horizontalPadding = 8;
constexpr int verticalPadding = 4;

QFont rowFont(const QFont& base) {
    QFont font = base;
    font.setPixelSize(11);
    return font;
}

QFont trailingFont(const QFont& base) {
    QFont font = base;
    font.setPixelSize(8);
    font.setBold(true);
    return font;
}

} // namespace

AppRowModel::AppRowModel(Trailing trailing, QObject* parent) : QAbstractListModel(parent), trailing_(trailing) {}

void AppRowModel::setApps(std::vector<AppInfo> apps) {
    beginResetModel();
    apps_ = std::move(apps);
    endResetModel();
}

int AppRowModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(apps_.size());
}

QIcon AppRowModel::iconFor(const QString& source) {
    static const QIcon generic = QIcon::fromTheme(QStringLiteral("application-x-executable"),
                                                  QApplication::style()->standardIcon(QStyle::SP_DesktopIcon));
    if (source.isEmpty())
        return generic;
    if (QDir::isAbsolutePath(source)) {
        QIcon icon(source);
        return icon.availableSizes().isEmpty() && icon.pixmap(iconSize).isNull() ? generic : icon;
    }
    const QIcon themed = QIcon::fromTheme(source);
    return themed.isNull() ? generic : themed;
}

QVariant AppRowModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(apps_.size()))
        return {};
    const AppInfo& app = apps_[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return app.name;
    case BundleIdRole:
        return app.bundleId;
    case TrailingRole:
        return int(trailing_);
    case Qt::DecorationRole: {
        if (!app.icon.isNull())
            return app.icon;
        auto it = icons_.find(app.iconSource);
        if (it == icons_.end())
            it = icons_.insert(app.iconSource, iconFor(app.iconSource));
        return *it;
    }
    default:
        return {};
    }
}

void AppRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    painter->save();
    const QRect row = option.rect;
    if (option.state & QStyle::State_MouseOver)
        painter->fillRect(row, option.palette.color(QPalette::Highlight).lighter(180));
    const QRect content = row.adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
    const QRect iconRect(content.left(), content.center().y() - iconSize / 2 + 1, iconSize, iconSize);
    index.data(Qt::DecorationRole).value<QIcon>().paint(painter, iconRect);

    const auto trailing = AppRowModel::Trailing(index.data(AppRowModel::TrailingRole).toInt());
    const QString mark = trailing == AppRowModel::Trailing::xmark ? QStringLiteral("\u2715") : QStringLiteral("\u203a");
    const QFont markFont = trailingFont(option.font);
    const int markWidth = QFontMetrics(markFont).horizontalAdvance(mark) + 2;
    const QRect markRect(content.right() - markWidth + 1, content.top(), markWidth, content.height());
    QColor markColor = option.palette.color(QPalette::Text);
    markColor.setAlphaF(trailing == AppRowModel::Trailing::xmark ? 0.55f : 0.25f);
    painter->setFont(markFont);
    painter->setPen(markColor);
    painter->drawText(markRect, Qt::AlignVCenter | Qt::AlignRight, mark);

    const QFont nameFont = rowFont(option.font);
    const QRect nameRect(iconRect.right() + 1 + spacing, content.top(),
                         markRect.left() - spacing - (iconRect.right() + 1 + spacing), content.height());
    painter->setFont(nameFont);
    painter->setPen(option.palette.color(QPalette::Text));
    const QString name =
        QFontMetrics(nameFont).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, nameRect.width());
    painter->drawText(nameRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, name);
    painter->restore();
}

QSize AppRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    const int textHeight = QFontMetrics(rowFont(option.font)).height();
    return {option.rect.width(), std::max(iconSize, textHeight) + 2 * verticalPadding};
}

} // namespace quillmark
