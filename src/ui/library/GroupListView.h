#pragma once

#include "library/SnippetGroup.h"
#include "library/SyncGroup.h"
#include "ui/library/MainViewModel.h"
#include "ui/library/SidebarServices.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QMessageBox;
class QPushButton;
class QToolButton;

namespace quillmark {

class MemberListView;

// The first column of the library window: "All Snippets", the local groups, the shared groups the synchroniser
// knows, the public packs page and the account footer. Picking a row is the view model's selection; every
// change goes through the view model, the synchroniser or the account.
class GroupListView final : public QWidget {
    Q_OBJECT
public:
    // What a row of the list is.
    enum class RowKind { allSnippets, header, localGroup, syncError, memberGroup, subscribedGroup, browsePacks };
    enum Role { TagRole = Qt::UserRole + 1, KindRole, IdRole };

    GroupListView(MainViewModel& viewModel, SidebarServices services, QWidget* parent = nullptr);
    ~GroupListView() override;

    static QString localHeader();
    static QString sharedHeader();

    void beginRename(const SnippetGroup& group);
    void commitRename(const SnippetGroup& group);
    // Ends a rename without changing the name (Esc in the field).
    void cancelRename();
    void shareGroup(const SnippetGroup& group);
    void unsubscribe(const SyncGroup& group);
    // Opens the member list of a shared group.
    void showMembers(const SyncGroup& group);
    void browsePublicPacks();
    void signIn();

    // The context menu of a row (none for rows without one); built on its own so that it can be examined.
    std::unique_ptr<QMenu> makeContextMenu(const QListWidgetItem* item);

    // As wide as the list's fixed texts (headers, "All Snippets", "Browse public packs") need in their fonts.
    QSize sizeHint() const override;

    QListWidget* list() const { return list_; }
    QToolButton* newGroupButton() const { return newGroup_; }
    // The rename field while a group is renamed.
    QLineEdit* renameField() const { return renameField_; }
    std::optional<QUuid> renamingGroupId() const { return renamingGroupId_; }
    QLabel* footerEmail() const { return email_; }
    QPushButton* signInButton() const { return signIn_; }
    // The alert on screen, if any.
    QMessageBox* alert() const;
    MemberListView* memberList() const;

private:
    void rebuild();
    void refreshFooter();
    void showFooterEmail(const QString& address);
    void followSelection();
    void userSelectionChanged();
    void showContextMenu(const QPoint& position);
    void showError(const QString& message);
    void showNotConnected();
    QFont headerFont() const;
    QFont sharedFont() const;
    QFont syncErrorFont() const;
    int fixedTextsWidth() const;
    QListWidgetItem* addRow(RowKind kind, const QString& text, const QString& tag, const QString& id);
    static QCoro::Task<> runUnsubscribe(QPointer<GroupListView> self, SharedSyncService* sync, SyncGroup group);

    MainViewModel& viewModel_;
    SidebarServices services_;
    // Counts the footer's refreshes, so that a late keychain answer for an earlier one is dropped.
    quint64 footerGeneration_ = 0;
    QListWidget* list_;
    QToolButton* newGroup_;
    QWidget* footer_;
    QLabel* email_;
    QPushButton* signIn_;
    QLineEdit* renameField_ = nullptr;
    std::optional<QUuid> renamingGroupId_;
    QString renameText_;
    QPointer<QMessageBox> alert_;
    QPointer<MemberListView> memberList_;
    int syncObserver_ = 0;
    int authObserver_ = 0;
    bool followingModel_ = false;
};

} // namespace quillmark
