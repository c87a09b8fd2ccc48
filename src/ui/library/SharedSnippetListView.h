#pragma once

#include "library/CachedSharedSnippet.h"
#include "library/SyncGroup.h"
#include "ui/library/MainViewModel.h"
#include "ui/library/SnippetRowStyle.h"

#include <QAbstractListModel>
#include <QColor>
#include <QPalette>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QListView;
class QMenu;
class QStackedLayout;

namespace quillmark {

class NotificationCenter;
class QuillmarkAPIClient;
class SharedSyncService;

// Everything one row of the shared list shows, worked out without pixels.
struct SharedSnippetRowPresentation {
    QString title;
    QString badge;
    // The title in the primary style and the badge green while the snippet is on; both secondary when off.
    bool titleIsSecondary = false;
    QColor badgeColor;
    bool switchOn = false;
    bool showsLock = false;

    bool showsBadge() const { return !badge.isEmpty(); }
};

SharedSnippetRowPresentation presentSharedSnippetRow(const CachedSharedSnippet& snippet, bool isEditable,
                                                     const QPalette& palette);

// Whether the user may delete snippets of a group with this role: exactly "owner" or "editor".
bool mayEditSharedGroup(const std::optional<QString>& myRole);

// The rows of the shared list: the selected shared group's loaded snippets that match the search text.
class SharedSnippetListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    explicit SharedSnippetListModel(MainViewModel& viewModel, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    const CachedSharedSnippet* snippetAt(int row) const;
    std::optional<int> rowOf(const QString& snippetId) const;

private:
    void reload();

    MainViewModel& viewModel_;
    std::vector<CachedSharedSnippet> rows_;
};

// Paints a row: title, badge line, the switch (on every row) and the lock where the user may not edit; a click
// on the switch flips it.
class SharedSnippetListDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    SharedSnippetListDelegate(const SharedSnippetListModel& model, bool isEditable,
                              std::function<void(const CachedSharedSnippet&, bool)> onToggle,
                              QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // Where a row of that rectangle draws its switch.
    QRect switchRect(const QRect& rowRect) const;

private:
    const SharedSnippetListModel& model_;
    bool isEditable_;
    std::function<void(const CachedSharedSnippet&, bool)> onToggle_;
    snippetrow::Metrics metrics_;
};

// The middle column while a shared group is selected: its cached snippets, each with its own on/off switch,
// and for owners and editors a "Delete" that asks the service. Reloads at every "snippetsDidSync".
class SharedSnippetListView final : public QWidget {
    Q_OBJECT
public:
    SharedSnippetListView(MainViewModel& viewModel, SyncGroup group, SharedSyncService& sharedSync,
                          QuillmarkAPIClient* client, NotificationCenter& notifications, QWidget* parent = nullptr);
    ~SharedSnippetListView() override;

    const SyncGroup& group() const { return group_; }
    bool isEditable() const { return isEditable_; }

    QListView* listView() const { return list_; }
    SharedSnippetListModel* model() const { return model_; }
    SharedSnippetListDelegate* delegate() const { return delegate_; }
    bool showsEmptyState() const;

    std::unique_ptr<QMenu> makeContextMenu(const CachedSharedSnippet& snippet);
    void toggle(const CachedSharedSnippet& snippet, bool enabled);
    // Asks the service to delete the snippet, then syncs once; a refusal ends quietly and leaves the row.
    // Runs to its end even when the column goes away.
    static QCoro::Task<> deleteSharedSnippet(QuillmarkAPIClient* client, SharedSyncService* sharedSync,
                                             CachedSharedSnippet snippet);

private:
    void modelReset();
    void showSelection();
    void userSelectionChanged();
    void showContextMenu(const QPoint& position);

    MainViewModel& viewModel_;
    SyncGroup group_;
    SharedSyncService& sharedSync_;
    QuillmarkAPIClient* client_;
    NotificationCenter& notifications_;
    bool isEditable_;
    SharedSnippetListModel* model_;
    SharedSnippetListDelegate* delegate_;
    QListView* list_;
    QWidget* emptyState_;
    QStackedLayout* stack_;
    int syncToken_ = 0;
    bool followingModel_ = false;
};

} // namespace quillmark
