#pragma once

#include "ui/library/MainViewModel.h"

#include <QWidget>

#include <memory>

class QLabel;
class QListView;
class QMenu;
class QStackedLayout;

namespace quillmark {

class SnippetListDelegate;
class SnippetListModel;

// The middle column of the library window for all snippets or a local group: the filtered snippets as painted
// rows, or the empty state when there are none. It keeps no state of its own: the selection is the view
// model's `selectedSnippetId`, and every change goes through a view-model operation.
class SnippetListView final : public QWidget {
    Q_OBJECT
public:
    explicit SnippetListView(MainViewModel& viewModel, QWidget* parent = nullptr);
    ~SnippetListView() override;

    // The column's title, "Snippets".
    static QString columnTitle();

    QListView* listView() const { return list_; }
    SnippetListModel* model() const { return model_; }
    SnippetListDelegate* delegate() const { return delegate_; }
    QWidget* emptyState() const { return emptyState_; }
    bool showsEmptyState() const;

    // The context menu of a row; shown by a right click, built on its own so that it can be examined.
    std::unique_ptr<QMenu> makeContextMenu(const Snippet& snippet);

private:
    void modelReset();
    void showSelection();
    void userSelectionChanged();
    void showContextMenu(const QPoint& position);

    MainViewModel& viewModel_;
    SnippetListModel* model_;
    SnippetListDelegate* delegate_;
    QListView* list_;
    QWidget* emptyState_;
    QStackedLayout* stack_;
    // Set while the view follows the view model, so that the selection it shows is not written back.
    bool followingModel_ = false;
};

} // namespace quillmark
