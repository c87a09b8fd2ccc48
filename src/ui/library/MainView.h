#pragma once

#include "library/SyncGroup.h"
#include "ui/library/ExpansionStatusView.h"
#include "ui/library/MainViewModel.h"
#include "ui/library/SidebarServices.h"
#include "ui/shell/ShellEnvironment.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QDialog;
class QLabel;
class QLineEdit;
class QSplitter;
class QStackedLayout;
class QToolButton;

namespace quillmark {

class AppUpdateService;
class ExpansionStatusLayout;
class GroupListView;
class LibraryStore;
class NotificationCenter;
class PermissionService;
class RequiredUpdateLayout;
class RequiredUpdateService;
class SharedSnippetListView;
class SignInSheetHost;
class SnippetEditorHost;
class SnippetListView;

struct MainViewServices {
    RequiredUpdateService& requiredUpdates;
    AppUpdateService& updates;
    ShellEnvironment shellEnvironment;
    PermissionService& permissions;
    ExpansionStatusActions statusActions;
    NotificationCenter& notifications;
    // A new store of the window's own over the one database queue and the shared cache.
    std::function<std::shared_ptr<LibraryStore>()> makeStore;
    MainViewModel::MilestoneReport recordActiveSnippetMilestones;
    SnippetEditorHost& editorHost;
    SignInSheetHost& signInSheetHost;
    SidebarServices sidebar;
};

// The library window's content: the required-update notice, the readiness banner, a toolbar with the search
// field and "New Snippet", and three columns: the groups, the chosen group's snippets and the chosen snippet.
// It holds no library logic: the window's view model reads and writes, the columns show.
class MainView final : public QWidget {
    Q_OBJECT
public:
    explicit MainView(MainViewServices services, QWidget* parent = nullptr);
    ~MainView() override;

    static std::unique_ptr<MainViewModel> makeViewModel(const MainViewServices& services);

    MainViewModel& viewModel() const { return *viewModel_; }

    // The shared group of that id: a member group first, then a subscription.
    std::optional<SyncGroup> findSyncGroup(const QString& id) const;

    // What the columns show now.
    QWidget* contentColumn() const;
    // The middle column's visible title.
    QLabel* contentTitle() const { return contentTitle_; }
    QWidget* detailColumn() const;
    QWidget* editorPlaceholder() const { return editorPlaceholder_; }
    QWidget* sharedDetailPlaceholder() const { return sharedPlaceholder_; }
    // The editor of the detail column, when it shows one.
    QWidget* editor() const { return editor_; }
    SnippetListView* snippetList() const { return localList_; }
    SharedSnippetListView* sharedSnippetList() const { return sharedList_; }
    GroupListView* sidebar() const { return sidebar_; }
    QSplitter* splitView() const { return splitter_; }
    QLineEdit* searchField() const { return search_; }
    QAction* newSnippetAction() const { return newSnippet_; }
    ExpansionStatusLayout* statusLayout() const { return statusLayout_; }
    RequiredUpdateLayout* requiredUpdateLayout() const { return requiredUpdateLayout_; }
    QDialog* signInSheet() const;

    void handleSelectionChange();
    void handleSnippetsDidSync(const void* object);
    void handleCreateSnippetFromClipboard(const QVariantMap& userInfo);
    void handleEditLastExpandedSnippet(const QVariantMap& userInfo);

protected:
    void showEvent(QShowEvent* event) override;

private:
    static QCoro::Task<> reloadAfterSync(QPointer<MainView> self);
    void refreshContentColumn();
    void refreshContentTitle();
    void refreshDetailColumn();
    void refreshToolbar();
    void refreshBannerVisibility();
    void refreshSignInSheet();
    QWidget* makeDetailPlaceholder(const QString& detail, bool shared);

    MainViewServices services_;
    std::unique_ptr<MainViewModel> viewModel_;

    RequiredUpdateLayout* requiredUpdateLayout_ = nullptr;
    ExpansionStatusLayout* statusLayout_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QLineEdit* search_ = nullptr;
    QAction* newSnippet_ = nullptr;
    QToolButton* newSnippetButton_ = nullptr;
    GroupListView* sidebar_ = nullptr;

    QStackedLayout* content_ = nullptr;
    QLabel* contentTitle_ = nullptr;
    SnippetListView* localList_ = nullptr;
    SharedSnippetListView* sharedList_ = nullptr;
    // The group the shared list was built for: a change of name or role builds it again.
    std::optional<SyncGroup> sharedListGroup_;

    QStackedLayout* detail_ = nullptr;
    QWidget* editorPlaceholder_ = nullptr;
    QWidget* sharedPlaceholder_ = nullptr;
    QWidget* editor_ = nullptr;
    // The identity of the editor shown, and whether it shows a shared snippet.
    QString editorIdentity_;
    bool editorReadOnly_ = false;

    QPointer<QDialog> sheet_;
    std::vector<int> notificationTokens_;
    int syncObserver_ = 0;
    int authObserver_ = 0;
};

} // namespace quillmark
