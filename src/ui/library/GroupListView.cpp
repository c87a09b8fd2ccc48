#include "ui/library/GroupListView.h"

#include "account/AuthService.h"
#include "account/SharedSyncService.h"
#include "library/SharedSnippetCache.h"
#include "library/formats/LibraryJSON.h"
#include "library/formats/ShareFileName.h"
#include "support/DisplayText.h"
#include "support/StorageForms.h"
#include "ui/library/MemberListView.h"

#include <QCoreApplication>
#include <QFuture>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QShortcut>
#include <QStyleOptionViewItem>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmark {

namespace {

QString text(const char* key) {
    return QCoreApplication::translate("GroupListView", key);
}

// One line of plain text cut in the middle when it is too wide.
class MiddleElidedLabel final : public QLabel {
public:
    explicit MiddleElidedLabel(QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setFont(font());
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
        painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
};

// The width a row of the list needs to show `label` whole, as the list's items are drawn.
int rowWidth(const QListWidget* list, const QString& label, const QFont& font, const QIcon& icon) {
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    option.widget = list;
    option.font = font;
    option.fontMetrics = QFontMetrics(font);
    option.text = label;
    option.features = QStyleOptionViewItem::HasDisplay;
    const int side = list->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, list);
    option.decorationSize = list->iconSize().isValid() ? list->iconSize() : QSize(side, side);
    option.decorationPosition = QStyleOptionViewItem::Left;
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    if (!icon.isNull()) {
        option.icon = icon;
        option.features |= QStyleOptionViewItem::HasDecoration;
    }
    return list->style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), list).width();
}

// What a copy built without a service origin answers to everything that needs the service.
QString notConnected() {
    return text("This copy of Quillmark is not connected to a Quillmark service.");
}

// The text of a failed share: what the file system reported, or the general sentence when it said nothing.
QString cannotSave() {
    return text("The file couldn’t be saved.");
}

} // namespace

GroupListView::GroupListView(MainViewModel& viewModel, SidebarServices services, QWidget* parent)
    : QWidget(parent), viewModel_(viewModel), services_(std::move(services)) {
    setObjectName(QStringLiteral("group-sidebar"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* tools = new QWidget(this);
    auto* toolsLayout = new QHBoxLayout(tools);
    toolsLayout->setContentsMargins(6, 4, 6, 4);
    newGroup_ = new QToolButton(tools);
    newGroup_->setText(text("New Group"));
    newGroup_->setIcon(QIcon::fromTheme(QStringLiteral("folder-new")));
    newGroup_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    newGroup_->setAutoRaise(true);
    toolsLayout->addWidget(newGroup_);
    toolsLayout->addStretch();
    layout->addWidget(tools);

    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("group-list"));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setTextElideMode(Qt::ElideRight);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(list_, 1);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    footer_ = new QWidget(this);
    footer_->setObjectName(QStringLiteral("account-footer"));
    auto* footerLayout = new QVBoxLayout(footer_);
    footerLayout->setContentsMargins(14, 14, 14, 14);
    footerLayout->setSpacing(4);
    email_ = new MiddleElidedLabel(footer_);
    email_->setObjectName(QStringLiteral("account-email"));
    QFont small = email_->font();
    small.setPointSize(10);
    email_->setFont(small);
    signIn_ = new QPushButton(text("Sign In"), footer_);
    signIn_->setObjectName(QStringLiteral("sign-in"));
    QFont bold = small;
    bold.setWeight(QFont::DemiBold);
    signIn_->setFont(bold);
    footerLayout->addWidget(email_);
    footerLayout->addWidget(signIn_);
    layout->addWidget(footer_);

    connect(newGroup_, &QToolButton::clicked, this, [this] { viewModel_.addGroup(); });
    connect(signIn_, &QPushButton::clicked, this, &GroupListView::signIn);
    connect(list_, &QListWidget::itemSelectionChanged, this, &GroupListView::userSelectionChanged);
    connect(list_, &QWidget::customContextMenuRequested, this, &GroupListView::showContextMenu);
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (item->data(KindRole).toInt() == int(RowKind::browsePacks))
            browsePublicPacks();
    });
    connect(&viewModel_, &MainViewModel::groupsChanged, this, &GroupListView::rebuild);
    connect(&viewModel_, &MainViewModel::selectedItemIdChanged, this, &GroupListView::followSelection);

    QPointer<GroupListView> self(this);
    syncObserver_ = services_.sharedSync.observe([self] {
        if (self)
            self->rebuild();
    });
    authObserver_ = services_.auth.observeState([self] {
        if (self)
            self->refreshFooter();
    });
    rebuild();
    refreshFooter();
}

GroupListView::~GroupListView() {
    services_.sharedSync.removeObserver(syncObserver_);
    services_.auth.removeStateObserver(authObserver_);
}

QMessageBox* GroupListView::alert() const {
    return alert_;
}

MemberListView* GroupListView::memberList() const {
    return memberList_;
}

QString GroupListView::localHeader() {
    return text("Groups (This Computer)");
}

QString GroupListView::sharedHeader() {
    return text("Groups (Shared)");
}

QFont GroupListView::headerFont() const {
    QFont font = list_->font();
    font.setPointSizeF(font.pointSizeF() - 1);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont GroupListView::sharedFont() const {
    // The shared section's rows are set in a 12-point font, whatever the list's own font is.
    QFont font = list_->font();
    font.setPointSize(12);
    return font;
}

QFont GroupListView::syncErrorFont() const {
    QFont font = list_->font();
    font.setPointSize(11);
    return font;
}

int GroupListView::fixedTextsWidth() const {
    // Every fixed text the list may show, shown or not yet: the local groups' header comes with the first group,
    // after the column was laid out.
    const int rows = std::max(
        {rowWidth(list_, text("All Snippets"), list_->font(), QIcon::fromTheme(QStringLiteral("view-list-text"))),
         rowWidth(list_, localHeader(), headerFont(), {}), rowWidth(list_, sharedHeader(), headerFont(), {}),
         rowWidth(list_, text("Sync error"), syncErrorFont(), QIcon::fromTheme(QStringLiteral("dialog-warning"))),
         rowWidth(list_, text("Browse public packs"), sharedFont(),
                  QIcon::fromTheme(QStringLiteral("applications-internet")))});
    // The frame on both sides, and room for the scroll bar that a long list of groups brings.
    return rows + 2 * list_->frameWidth() + list_->verticalScrollBar()->sizeHint().width();
}

QSize GroupListView::sizeHint() const {
    // The list's own hint is a general default, not what its rows need: the width is what the fixed texts and the
    // tools and footer around the list need.
    QSize hint = QWidget::sizeHint();
    hint.setWidth(std::max(layout()->minimumSize().width(), fixedTextsWidth()));
    return hint;
}

QListWidgetItem* GroupListView::addRow(RowKind kind, const QString& label, const QString& tag, const QString& id) {
    auto* item = new QListWidgetItem(displayHead(label), list_);
    item->setData(KindRole, int(kind));
    item->setData(TagRole, tag);
    item->setData(IdRole, id);
    item->setToolTip(item->text());
    Qt::ItemFlags flags = Qt::ItemIsEnabled;
    if (!tag.isEmpty())
        flags |= Qt::ItemIsSelectable;
    item->setFlags(flags);
    return item;
}

void GroupListView::rebuild() {
    const bool previous = std::exchange(followingModel_, true);
    // The rename field goes with its row; its text lives on in renameText_.
    renameField_ = nullptr;
    list_->clear();

    QListWidgetItem* all = addRow(RowKind::allSnippets, text("All Snippets"), MainViewModel::allSnippetsTag(), {});
    all->setIcon(QIcon::fromTheme(QStringLiteral("view-list-text")));

    const auto header = [this](const QString& title) {
        QListWidgetItem* item = addRow(RowKind::header, title, {}, {});
        item->setFlags(Qt::NoItemFlags);
        item->setFont(headerFont());
    };

    if (!viewModel_.groups().empty()) {
        header(localHeader());
        for (const SnippetGroup& group : viewModel_.groups()) {
            const QString tag = storage::uuidText(group.id);
            QListWidgetItem* item = addRow(RowKind::localGroup, group.name, tag, tag);
            item->setIcon(QIcon::fromTheme(group.icon.value_or(QStringLiteral("folder")),
                                           QIcon::fromTheme(QStringLiteral("folder"))));
            if (renamingGroupId_ == group.id) {
                item->setText(QString());
                auto* field = new QLineEdit(list_);
                field->setObjectName(QStringLiteral("rename-field"));
                field->setText(renameText_);
                connect(field, &QLineEdit::textEdited, this, [this](const QString& value) { renameText_ = value; });
                connect(field, &QLineEdit::returnPressed, this, [this, group] { commitRename(group); });
                // Esc leaves the name as it was. The field goes with the rebuild: not from inside its own shortcut.
                auto* cancel = new QShortcut(QKeySequence(Qt::Key_Escape), field);
                cancel->setContext(Qt::WidgetShortcut);
                connect(cancel, &QShortcut::activated, this, &GroupListView::cancelRename, Qt::QueuedConnection);
                list_->setItemWidget(item, field);
                renameField_ = field;
                field->setFocus();
            }
        }
    }

    header(sharedHeader());
    if (services_.sharedSync.syncError()) {
        QListWidgetItem* item = addRow(RowKind::syncError, text("Sync error"), {}, {});
        item->setIcon(QIcon::fromTheme(QStringLiteral("dialog-warning")));
        item->setForeground(QColor(0xff, 0x95, 0x00));
        item->setFont(syncErrorFont());
    }
    const QFont shared = sharedFont();
    const QList<SyncGroup> members = services_.sharedSync.memberGroups();
    QStringList memberIds;
    for (const SyncGroup& group : members) {
        memberIds.append(group.id);
        QListWidgetItem* item =
            addRow(RowKind::memberGroup, group.name, MainViewModel::sharedTagPrefix + group.id, group.id);
        item->setIcon(QIcon::fromTheme(QStringLiteral("system-users")));
        item->setFont(shared);
    }
    for (const SyncGroup& group : services_.sharedSync.subscribedGroups()) {
        if (memberIds.contains(group.id))
            continue;
        QListWidgetItem* item =
            addRow(RowKind::subscribedGroup, group.name, MainViewModel::sharedTagPrefix + group.id, group.id);
        item->setIcon(QIcon::fromTheme(QStringLiteral("bookmarks")));
        item->setFont(shared);
    }
    QListWidgetItem* browse = addRow(RowKind::browsePacks, text("Browse public packs"), {}, {});
    browse->setIcon(QIcon::fromTheme(QStringLiteral("applications-internet")));
    browse->setFont(shared);
    // A copy without a service has no packs page to open: the row says so when it is chosen.
    if (services_.serviceOrigin.isEmpty())
        browse->setToolTip(notConnected());
    followingModel_ = previous;
    followSelection();
}

void GroupListView::refreshFooter() {
    const quint64 generation = ++footerGeneration_;
    if (services_.auth.isLoggedIn()) {
        const std::optional<QString> address = services_.auth.userEmail();
        showFooterEmail(address.value_or(QString()));
        signIn_->hide();
        if (!address && services_.readKeychain) {
            // The keychain answers on its own thread; an answer that comes after the footer changed again is
            // dropped.
            QFuture<std::optional<QString>> cached = services_.readKeychain(QStringLiteral("cached_user_email"));
            const auto show = [this, generation](const std::optional<QString>& value) {
                if (generation == footerGeneration_ && value)
                    showFooterEmail(*value);
            };
            if (cached.isFinished())
                show(cached.result());
            else
                cached.then(this, show);
        }
    } else {
        email_->clear();
        email_->hide();
        signIn_->show();
    }
}

void GroupListView::showFooterEmail(const QString& address) {
    email_->setText(address);
    email_->setToolTip(email_->text());
    email_->show();
}

void GroupListView::followSelection() {
    const bool previous = std::exchange(followingModel_, true);
    const QString tag = viewModel_.selectedItemId().value_or(MainViewModel::allSnippetsTag());
    QListWidgetItem* match = nullptr;
    for (int row = 0; row < list_->count(); ++row) {
        QListWidgetItem* item = list_->item(row);
        if (!item->data(TagRole).toString().isEmpty() && item->data(TagRole).toString() == tag) {
            match = item;
            break;
        }
    }
    if (match)
        list_->setCurrentItem(match, QItemSelectionModel::ClearAndSelect);
    else
        list_->clearSelection();
    followingModel_ = previous;
}

void GroupListView::userSelectionChanged() {
    if (followingModel_)
        return;
    const QList<QListWidgetItem*> selected = list_->selectedItems();
    if (selected.isEmpty())
        return;
    const QString tag = selected.front()->data(TagRole).toString();
    if (!tag.isEmpty() && viewModel_.selectedItemId() != tag)
        viewModel_.setSelectedItemId(tag);
}

void GroupListView::beginRename(const SnippetGroup& group) {
    renameText_ = group.name;
    renamingGroupId_ = group.id;
    rebuild();
}

void GroupListView::commitRename(const SnippetGroup& group) {
    viewModel_.renameGroup(group.id, renameText_);
    renamingGroupId_.reset();
    rebuild();
}

void GroupListView::cancelRename() {
    if (!renamingGroupId_)
        return;
    renamingGroupId_.reset();
    rebuild();
    list_->setFocus();
}

void GroupListView::shareGroup(const SnippetGroup& group) {
    const QByteArray data = exportGroupJSON(group, viewModel_.snippets(), *services_.clock);
    if (data.isEmpty()) {
        showError(cannotSave());
        return;
    }
    if (!services_.chooseSaveFile)
        return;
    const QString path = services_.chooseSaveFile(this, text("Share Group"), groupShareFileName(group.name));
    if (path.isEmpty())
        return;
    // Written beside the target and renamed over it at the end: a failure leaves no partial file and an
    // earlier file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        showError(reason.isEmpty() ? cannotSave() : reason);
    }
}

void GroupListView::unsubscribe(const SyncGroup& group) {
    runUnsubscribe(QPointer<GroupListView>(this), &services_.sharedSync, group);
}

QCoro::Task<> GroupListView::runUnsubscribe(QPointer<GroupListView> self, SharedSyncService* sync, SyncGroup group) {
    QString failure;
    try {
        auto leaving = sync->unsubscribe(group.id);
        co_await leaving;
    } catch (const CancellationError&) {
        co_return;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!failure.isEmpty()) {
        if (self)
            self->showError(failure);
        co_return;
    }
    if (self && self->viewModel_.selectedSharedGroupId() == group.id)
        self->viewModel_.setSelectedItemId(MainViewModel::allSnippetsTag());
    auto syncing = sync->sync();
    co_await syncing;
}

void GroupListView::showMembers(const SyncGroup& group) {
    if (memberList_)
        memberList_->close();
    auto* sheet = new MemberListView(services_.client, group.id, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    memberList_ = sheet;
    sheet->open();
    sheet->load();
}

void GroupListView::browsePublicPacks() {
    if (services_.serviceOrigin.isEmpty()) {
        showNotConnected();
        return;
    }
    if (!services_.openURL)
        return;
    services_.openURL(QUrl(services_.serviceOrigin + QStringLiteral("/groups")));
}

void GroupListView::signIn() {
    if (services_.serviceOrigin.isEmpty()) {
        showNotConnected();
        return;
    }
    services_.auth.setShowLoginRequired(true);
}

void GroupListView::showNotConnected() {
    if (alert_)
        alert_->close();
    auto* box = new QMessageBox(QMessageBox::Information, text("Not connected"), notConnected(), QMessageBox::NoButton,
                                window());
    box->setObjectName(QStringLiteral("not-connected"));
    box->setTextFormat(Qt::PlainText);
    box->addButton(text("OK"), QMessageBox::AcceptRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    alert_ = box;
    box->open();
}

void GroupListView::showError(const QString& message) {
    if (alert_)
        alert_->close();
    auto* box = new QMessageBox(QMessageBox::Warning, text("Error"), QString(), QMessageBox::NoButton, window());
    // Error texts may come from the service or the file system: never markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(message);
    box->addButton(text("OK"), QMessageBox::RejectRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    alert_ = box;
    box->open();
}

std::unique_ptr<QMenu> GroupListView::makeContextMenu(const QListWidgetItem* item) {
    if (!item)
        return nullptr;
    const auto kind = RowKind(item->data(KindRole).toInt());
    const QString id = item->data(IdRole).toString();
    QPointer<GroupListView> self(this);
    if (kind == RowKind::localGroup) {
        std::optional<SnippetGroup> group;
        for (const SnippetGroup& candidate : viewModel_.groups())
            if (storage::uuidText(candidate.id) == id)
                group = candidate;
        if (!group || renamingGroupId_ == group->id)
            return nullptr;
        auto menu = std::make_unique<QMenu>();
        menu->addAction(text("Rename"), [self, g = *group] {
            if (self)
                self->beginRename(g);
        });
        menu->addAction(text("Share Group"), [self, g = *group] {
            if (self)
                self->shareGroup(g);
        });
        menu->addSeparator();
        menu->addAction(text("Delete"), [self, groupId = group->id] {
            if (self)
                self->viewModel_.deleteGroup(groupId);
        });
        return menu;
    }
    if (kind == RowKind::memberGroup || kind == RowKind::subscribedGroup) {
        std::optional<SyncGroup> group;
        const QList<SyncGroup> lists[] = {services_.sharedSync.memberGroups(), services_.sharedSync.subscribedGroups()};
        for (const QList<SyncGroup>& groups : lists)
            for (const SyncGroup& candidate : groups)
                if (!group && candidate.id == id)
                    group = candidate;
        if (!group)
            return nullptr;
        auto menu = std::make_unique<QMenu>();
        menu->addAction(text("Members…"), [self, g = *group] {
            if (self)
                self->showMembers(g);
        });
        menu->addAction(text("Unsubscribe group"), [self, g = *group] {
            if (self)
                self->unsubscribe(g);
        });
        return menu;
    }
    return nullptr;
}

void GroupListView::showContextMenu(const QPoint& position) {
    const std::unique_ptr<QMenu> menu = makeContextMenu(list_->itemAt(position));
    if (menu)
        menu->exec(list_->viewport()->mapToGlobal(position));
}

} // namespace quillmark
