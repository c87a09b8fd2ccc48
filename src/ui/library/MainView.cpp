#include "ui/library/MainView.h"

#include "account/AuthService.h"
#include "account/SharedSyncService.h"
#include "services/RequiredUpdateService.h"
#include "support/NotificationCenter.h"
#include "ui/library/ColumnPlaceholder.h"
#include "ui/library/ExpansionStatusLayout.h"
#include "ui/library/GroupListView.h"
#include "ui/library/LibraryStore.h"
#include "ui/library/SharedSnippetListView.h"
#include "ui/library/SignInSheetHost.h"
#include "ui/library/SnippetEditorHost.h"
#include "ui/library/SnippetListView.h"
#include "ui/shell/RequiredUpdateLayout.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QShortcut>
#include <QSplitter>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmark {

namespace {

constexpr int sidebarMinimum = 140;
constexpr int sidebarIdeal = 160;
constexpr int sidebarMaximum = 220;
constexpr int contentMinimum = 200;
constexpr int contentIdeal = 240;
constexpr int contentMaximum = 350;

QString text(const char* key) {
    return QCoreApplication::translate("MainView", key);
}

QColor faded(const QPalette& palette, qreal opacity) {
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(float(opacity));
    return color;
}

// The operation runs in a task of its own; nothing waits for it.
QCoro::Task<> runDetached(QCoro::Task<> operation) {
    co_await std::move(operation);
}

// One line of plain text; a group name longer than the column is cut at its end (the tooltip keeps it whole).
class ElidedTitle final : public QLabel {
public:
    explicit ElidedTitle(QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setFont(font());
        const QRect area = contentsRect();
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
};

bool hidesBanner(const RequiredUpdateStatus& status) {
    return status.kind == RequiredUpdateStatus::Kind::required || status.kind == RequiredUpdateStatus::Kind::checking;
}

} // namespace

std::unique_ptr<MainViewModel> MainView::makeViewModel(const MainViewServices& services) {
    return std::make_unique<MainViewModel>(services.makeStore(), services.notifications, services.sidebar.clock,
                                           services.recordActiveSnippetMilestones);
}

MainView::MainView(MainViewServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), viewModel_(makeViewModel(services_)) {
    setObjectName(QStringLiteral("library-view"));

    // The toolbar: search and "New Snippet".
    auto* columns = new QWidget;
    auto* columnsLayout = new QVBoxLayout(columns);
    columnsLayout->setContentsMargins(0, 0, 0, 0);
    columnsLayout->setSpacing(0);
    auto* toolbar = new QWidget(columns);
    auto* toolbarLayout = new QHBoxLayout(toolbar);
    toolbarLayout->setContentsMargins(8, 6, 8, 6);
    search_ = new QLineEdit(toolbar);
    search_->setObjectName(QStringLiteral("library-search"));
    search_->setPlaceholderText(text("Search snippets..."));
    search_->setAccessibleName(text("Search snippets..."));
    search_->setClearButtonEnabled(true);
    // Esc in the search field empties it, as the clear button does.
    auto* clearSearch = new QShortcut(QKeySequence(Qt::Key_Escape), search_);
    clearSearch->setContext(Qt::WidgetShortcut);
    connect(clearSearch, &QShortcut::activated, search_, &QLineEdit::clear);
    search_->setMaximumWidth(320);
    newSnippet_ = new QAction(QIcon::fromTheme(QStringLiteral("list-add")), text("New Snippet"), this);
    newSnippet_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    newSnippet_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(newSnippet_);
    newSnippetButton_ = new QToolButton(toolbar);
    newSnippetButton_->setDefaultAction(newSnippet_);
    newSnippetButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolbarLayout->addStretch();
    toolbarLayout->addWidget(search_);
    toolbarLayout->addWidget(newSnippetButton_);
    columnsLayout->addWidget(toolbar);

    // The three columns.
    splitter_ = new QSplitter(Qt::Horizontal, columns);
    splitter_->setObjectName(QStringLiteral("library-split"));
    splitter_->setChildrenCollapsible(false);
    sidebar_ = new GroupListView(*viewModel_, services_.sidebar, splitter_);
    sidebar_->setMinimumWidth(sidebarMinimum);
    sidebar_->setMaximumWidth(sidebarMaximum);

    auto* contentHost = new QWidget(splitter_);
    contentHost->setMinimumWidth(contentMinimum);
    contentHost->setMaximumWidth(contentMaximum);
    auto* contentStack = new QVBoxLayout(contentHost);
    contentStack->setContentsMargins(0, 0, 0, 0);
    contentStack->setSpacing(0);
    // The column's title: "Snippets" or the shared group's name, whichever list the column shows.
    contentTitle_ = new ElidedTitle(contentHost);
    contentTitle_->setObjectName(QStringLiteral("content-title"));
    contentTitle_->setTextFormat(Qt::PlainText);
    contentTitle_->setContentsMargins(10, 6, 10, 6);
    QFont titleFont = contentTitle_->font();
    titleFont.setWeight(QFont::DemiBold);
    contentTitle_->setFont(titleFont);
    contentStack->addWidget(contentTitle_);
    content_ = new QStackedLayout;
    content_->setContentsMargins(0, 0, 0, 0);
    contentStack->addLayout(content_, 1);
    localList_ = new SnippetListView(*viewModel_, contentHost);
    content_->addWidget(localList_);
    connect(content_, &QStackedLayout::currentChanged, this, &MainView::refreshContentTitle);

    auto* detailHost = new QWidget(splitter_);
    detail_ = new QStackedLayout(detailHost);
    detail_->setContentsMargins(0, 0, 0, 0);
    // The application's icon, without colour and faint.
    editorPlaceholder_ = makeColumnPlaceholder(
        [](QPainter* painter, const QRect& rect) {
            QImage image = QApplication::windowIcon().pixmap(rect.size()).toImage();
            image = image.convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < image.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = 0; x < image.width(); ++x) {
                    const int grey = qGray(line[x]);
                    line[x] = qRgba(grey, grey, grey, qAlpha(line[x]));
                }
            }
            painter->setOpacity(0.3);
            painter->drawImage(rect, image);
        },
        64, text("Select a snippet"), text("Choose a snippet from the list to edit it."), detailHost);
    editorPlaceholder_->setObjectName(QStringLiteral("editor-placeholder"));
    const QColor quaternary = faded(palette(), 0.25);
    sharedPlaceholder_ = makeColumnPlaceholder(
        [quaternary](QPainter* painter, const QRect& rect) {
            // A window with its right-hand panel drawn apart.
            const QRectF box = QRectF(rect).adjusted(2, 6, -2, -6);
            painter->setPen(QPen(quaternary, 2));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(box, 4, 4);
            const qreal panel = box.right() - box.width() * 0.35;
            painter->drawLine(QPointF(panel, box.top()), QPointF(panel, box.bottom()));
        },
        36, text("Select a snippet"), text("Choose a snippet from the list to view its details."), detailHost);
    sharedPlaceholder_->setObjectName(QStringLiteral("shared-detail-placeholder"));
    sharedPlaceholder_->layout()->setContentsMargins(16, 16, 16, 16);
    detail_->addWidget(editorPlaceholder_);
    detail_->addWidget(sharedPlaceholder_);

    splitter_->addWidget(sidebar_);
    splitter_->addWidget(contentHost);
    splitter_->addWidget(detailHost);
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 0);
    splitter_->setStretchFactor(2, 1);
    // The sidebar starts as wide as its headers need at the user's font, within its limits.
    splitter_->setSizes({std::clamp(sidebar_->sizeHint().width(), sidebarIdeal, sidebarMaximum), contentIdeal, 600});
    columnsLayout->addWidget(splitter_, 1);

    statusLayout_ = new ExpansionStatusLayout(services_.permissions, columns,
                                              hidesBanner(services_.requiredUpdates.status()), services_.statusActions);
    requiredUpdateLayout_ = new RequiredUpdateLayout(services_.requiredUpdates, services_.updates, statusLayout_,
                                                     services_.shellEnvironment, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(requiredUpdateLayout_);

    connect(search_, &QLineEdit::textChanged, this, [this](const QString& value) {
        if (viewModel_->searchText() != value)
            viewModel_->setSearchText(value);
    });
    connect(viewModel_.get(), &MainViewModel::searchTextChanged, this, [this] {
        if (search_->text() != viewModel_->searchText())
            search_->setText(viewModel_->searchText());
    });
    connect(newSnippet_, &QAction::triggered, this, [this] {
        if (!viewModel_->selectedSharedGroupId())
            viewModel_->addSnippet();
    });
    connect(&services_.requiredUpdates, &RequiredUpdateService::statusChanged, this,
            &MainView::refreshBannerVisibility);

    MainViewModel* model = viewModel_.get();
    connect(model, &MainViewModel::selectedItemIdChanged, this, [this] {
        refreshToolbar();
        refreshContentColumn();
        refreshDetailColumn();
        handleSelectionChange();
    });
    for (auto signal : {&MainViewModel::snippetsChanged, &MainViewModel::selectedSnippetIdChanged,
                        &MainViewModel::selectedSharedSnippetIdChanged, &MainViewModel::sharedSnippetsChanged,
                        &MainViewModel::activationRequestsInFlightChanged,
                        &MainViewModel::editorContentRevisionsChanged, &MainViewModel::failedSaveSnippetIdsChanged})
        connect(model, signal, this, &MainView::refreshDetailColumn);

    QPointer<MainView> self(this);
    syncObserver_ = services_.sidebar.sharedSync.observe([self] {
        if (self)
            self->refreshContentColumn();
    });
    authObserver_ = services_.sidebar.auth.observeState([self] {
        if (self)
            self->refreshSignInSheet();
    });

    NotificationCenter& center = services_.notifications;
    notificationTokens_.push_back(
        center.addObjectObserver(notifications::snippetsDidSync, [self](const QVariantMap&, const void* object) {
            if (self)
                self->handleSnippetsDidSync(object);
        }));
    notificationTokens_.push_back(
        center.addObserver(notifications::createSnippetFromClipboard, [self](const QVariantMap& userInfo) {
            if (self)
                self->handleCreateSnippetFromClipboard(userInfo);
        }));
    notificationTokens_.push_back(
        center.addObserver(notifications::editLastExpandedSnippet, [self](const QVariantMap& userInfo) {
            if (self)
                self->handleEditLastExpandedSnippet(userInfo);
        }));

    refreshToolbar();
    refreshContentColumn();
    refreshContentTitle();
    refreshDetailColumn();
}

MainView::~MainView() {
    for (const int token : notificationTokens_)
        services_.notifications.removeObserver(token);
    services_.sidebar.sharedSync.removeObserver(syncObserver_);
    services_.sidebar.auth.removeStateObserver(authObserver_);
    if (sheet_)
        delete sheet_.data();
    // The columns read the view model until they are gone; the model is a member and would otherwise be
    // destroyed before QWidget deletes the children.
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
}

std::optional<SyncGroup> MainView::findSyncGroup(const QString& id) const {
    for (const SyncGroup& group : services_.sidebar.sharedSync.memberGroups())
        if (group.id == id)
            return group;
    for (const SyncGroup& group : services_.sidebar.sharedSync.subscribedGroups())
        if (group.id == id)
            return group;
    return std::nullopt;
}

QDialog* MainView::signInSheet() const {
    return sheet_;
}

QWidget* MainView::contentColumn() const {
    return content_->currentWidget();
}

QWidget* MainView::detailColumn() const {
    return detail_->currentWidget();
}

void MainView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    runDetached(viewModel_->load());
    refreshSignInSheet();
}

void MainView::refreshToolbar() {
    newSnippet_->setEnabled(!viewModel_->selectedSharedGroupId().has_value());
}

void MainView::refreshBannerVisibility() {
    statusLayout_->setHidePermissionWarning(hidesBanner(services_.requiredUpdates.status()));
}

void MainView::refreshContentTitle() {
    QWidget* current = content_->currentWidget();
    const QString title = current ? current->windowTitle() : QString();
    contentTitle_->setText(title);
    contentTitle_->setToolTip(title);
    contentTitle_->setAccessibleName(title);
}

void MainView::refreshContentColumn() {
    const std::optional<QString> sharedId = viewModel_->selectedSharedGroupId();
    const std::optional<SyncGroup> group = sharedId ? findSyncGroup(*sharedId) : std::nullopt;
    if (!group) {
        content_->setCurrentWidget(localList_);
        if (sharedList_) {
            content_->removeWidget(sharedList_);
            sharedList_->deleteLater();
            sharedList_ = nullptr;
            sharedListGroup_.reset();
        }
        return;
    }
    if (sharedList_ && sharedListGroup_ == group) {
        content_->setCurrentWidget(sharedList_);
        return;
    }
    if (sharedList_) {
        content_->removeWidget(sharedList_);
        sharedList_->deleteLater();
    }
    sharedList_ = new SharedSnippetListView(*viewModel_, *group, services_.sidebar.sharedSync, services_.sidebar.client,
                                            services_.notifications);
    sharedListGroup_ = group;
    content_->addWidget(sharedList_);
    content_->setCurrentWidget(sharedList_);
}

void MainView::refreshDetailColumn() {
    std::optional<SnippetEditorInputs> inputs;
    QString identity;
    if (viewModel_->selectedSharedGroupId()) {
        const std::optional<QString>& sharedId = viewModel_->selectedSharedSnippetId();
        if (sharedId) {
            for (const CachedSharedSnippet& shared : viewModel_->sharedSnippets()) {
                if (shared.id != *sharedId)
                    continue;
                inputs = SnippetEditorInputs{shared.toSnippet(),  0,     [](const Snippet&, qint64) {},
                                             [](bool, qint64) {}, false, true};
                identity = shared.id;
                break;
            }
        }
        if (!inputs) {
            detail_->setCurrentWidget(sharedPlaceholder_);
            if (editor_) {
                detail_->removeWidget(editor_);
                editor_->deleteLater();
                editor_ = nullptr;
            }
            return;
        }
    } else {
        const std::optional<Snippet> snippet = viewModel_->selectedSnippet();
        if (!snippet) {
            detail_->setCurrentWidget(editorPlaceholder_);
            if (editor_) {
                detail_->removeWidget(editor_);
                editor_->deleteLater();
                editor_ = nullptr;
            }
            return;
        }
        const qint64 revision = viewModel_->editorContentRevision(snippet->id);
        QPointer<MainViewModel> model(viewModel_.get());
        const QUuid id = snippet->id;
        inputs = SnippetEditorInputs{*snippet,
                                     revision,
                                     [model](const Snippet& edited, qint64 baseRevision) {
                                         if (model)
                                             model->updateSnippet(edited, baseRevision);
                                     },
                                     [model, id](bool enabled, qint64 baseRevision) {
                                         if (model)
                                             model->setSnippetEnabled(id, enabled, baseRevision);
                                     },
                                     viewModel_->activationRequestsInFlight().contains(id),
                                     false,
                                     viewModel_->lastSaveFailed(id)};
        identity = snippetEditorIdentity(id, revision);
    }
    if (editor_ && identity == editorIdentity_ && inputs->readOnly == editorReadOnly_) {
        services_.editorHost.updateEditor(editor_, *inputs);
        detail_->setCurrentWidget(editor_);
        return;
    }
    if (editor_) {
        detail_->removeWidget(editor_);
        editor_->deleteLater();
    }
    editor_ = services_.editorHost.makeEditor(*inputs, nullptr);
    editorIdentity_ = identity;
    editorReadOnly_ = inputs->readOnly;
    detail_->addWidget(editor_);
    detail_->setCurrentWidget(editor_);
}

void MainView::handleSelectionChange() {
    if (viewModel_->selectedSharedGroupId())
        viewModel_->reloadSharedSnippets();
}

void MainView::handleSnippetsDidSync(const void* object) {
    // The window has already reloaded after its own editor save.
    if (object && object == viewModel_.get())
        return;
    reloadAfterSync(QPointer<MainView>(this));
}

QCoro::Task<> MainView::reloadAfterSync(QPointer<MainView> self) {
    if (!self)
        co_return;
    QPointer<MainViewModel> model(self->viewModel_.get());
    {
        auto loading = model->load();
        co_await loading;
    }
    if (model && model->selectedSharedGroupId())
        model->reloadSharedSnippets();
}

void MainView::handleCreateSnippetFromClipboard(const QVariantMap& userInfo) {
    const auto found = userInfo.constFind(QStringLiteral("content"));
    if (found == userInfo.constEnd() || found->typeId() != QMetaType::QString)
        return;
    viewModel_->addSnippetFromContent(found->toString());
}

void MainView::handleEditLastExpandedSnippet(const QVariantMap& userInfo) {
    const auto found = userInfo.constFind(QStringLiteral("snippetId"));
    if (found == userInfo.constEnd() || found->typeId() != QMetaType::QUuid)
        return;
    viewModel_->setSelectedSnippetId(found->toUuid());
}

void MainView::refreshSignInSheet() {
    AuthService& auth = services_.sidebar.auth;
    if (!auth.showLoginRequired()) {
        if (sheet_)
            sheet_->close();
        return;
    }
    if (sheet_ || !isVisible())
        return;
    AuthService* account = &auth;
    SignInSheetHost::Binding binding{[account] { return account->showLoginRequired(); },
                                     [account](bool show) { account->setShowLoginRequired(show); }};
    QDialog* sheet = services_.signInSheetHost.makeSheet(binding, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    // However the sheet ends, the request ends with it.
    connect(sheet, &QDialog::finished, this, [account] {
        if (account->showLoginRequired())
            account->setShowLoginRequired(false);
    });
    sheet_ = sheet;
    sheet->open();
}

} // namespace quillmark
