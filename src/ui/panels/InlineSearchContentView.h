#pragma once

#include "library/Snippet.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;

namespace quillmark {

class InlineSearchViewModel;

// The results of the search as rows for the list: one row per snippet, in the model's order.
class InlineSearchResultsModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { TitleRole = Qt::UserRole + 1, AbbreviationRole, BadgeRole, SelectedRole };

    explicit InlineSearchResultsModel(InlineSearchViewModel* viewModel, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // "Ctrl+1" to "Ctrl+9" for the first nine rows, nothing from the tenth on.
    static QString badgeText(int row);

private:
    InlineSearchViewModel* viewModel_;
};

// Draws a result row: the title over the abbreviation, the shortcut badge at the right, the highlighted row
// tinted with the accent colour. Texts are drawn as plain text on one line each.
class InlineSearchRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The inside of the inline search panel: the search row, a divider, then the results or "No results". Every
// change of the query starts a search; a click on a row, or submitting the field, chooses a snippet.
class InlineSearchContentView final : public QWidget {
    Q_OBJECT
public:
    InlineSearchContentView(InlineSearchViewModel* viewModel, std::function<void(const Snippet&)> onSelect,
                            QWidget* parent = nullptr);

    QLineEdit* searchField() const { return field_; }
    QListView* resultList() const { return list_; }
    QLabel* noResultsLabel() const { return noResults_; }
    // True when "No results" is what shows below the divider.
    bool showsNoResults() const;

private:
    void refresh();
    void submit();

    InlineSearchViewModel* viewModel_;
    std::function<void(const Snippet&)> onSelect_;
    QLineEdit* field_;
    QListView* list_;
    QLabel* noResults_;
    QStackedWidget* stack_;
    InlineSearchResultsModel* model_;
};

} // namespace quillmark
