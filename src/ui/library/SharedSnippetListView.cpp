#include "ui/library/SharedSnippetListView.h"

#include "account/PathSegment.h"
#include "account/QuillmarkAPIClient.h"
#include "account/SharedSyncService.h"
#include "support/DisplayText.h"
#include "support/NotificationCenter.h"
#include "ui/library/ColumnPlaceholder.h"
#include "ui/library/SnippetListDelegate.h"
#include "ui/library/SnippetRowPresenter.h"

#include <QApplication>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QStackedLayout>

namespace quillmark {

namespace {

using namespace snippetrow;

constexpr int switchWidth = 26;
constexpr int switchHeight = 15;
constexpr int lockSide = 10;

QString text(const char* key) {
    return QCoreApplication::translate("SharedSnippetListView", key);
}

QCoro::Task<> runDetached(QCoro::Task<> operation) {
    co_await std::move(operation);
}

void paintLock(QPainter* painter, const QRectF& box, const QColor& color) {
    painter->save();
    painter->setPen(QPen(color, 1.2));
    painter->setBrush(Qt::NoBrush);
    const QRectF shackle(box.left() + box.width() * 0.22, box.top(), box.width() * 0.56, box.height() * 0.7);
    painter->drawArc(shackle, 0, 180 * 16);
    painter->setPen(Qt::NoPen);
    painter->setBrush(color);
    painter->drawRoundedRect(QRectF(box.left(), box.top() + box.height() * 0.42, box.width(), box.height() * 0.58), 1.5,
                             1.5);
    painter->restore();
}

} // namespace

bool mayEditSharedGroup(const std::optional<QString>& myRole) {
    return myRole && (*myRole == QLatin1String("owner") || *myRole == QLatin1String("editor"));
}

SharedSnippetRowPresentation presentSharedSnippetRow(const CachedSharedSnippet& snippet, bool isEditable,
                                                     const QPalette& palette) {
    SharedSnippetRowPresentation row;
    row.title = snippet.title.isEmpty() ? text("Untitled") : displayHead(snippet.title);
    row.badge = displayHead(snippet.abbreviation);
    row.titleIsSecondary = !snippet.isEnabled;
    row.badgeColor =
        badgeColorValue(snippet.isEnabled ? AbbreviationColor::green : AbbreviationColor::secondary, palette);
    row.switchOn = snippet.isEnabled;
    row.showsLock = !isEditable;
    return row;
}

// --- model ---------------------------------------------------------------------------------------------------

SharedSnippetListModel::SharedSnippetListModel(MainViewModel& viewModel, QObject* parent)
    : QAbstractListModel(parent), viewModel_(viewModel) {
    connect(&viewModel_, &MainViewModel::sharedSnippetsChanged, this, &SharedSnippetListModel::reload);
    connect(&viewModel_, &MainViewModel::searchTextChanged, this, &SharedSnippetListModel::reload);
    reload();
}

void SharedSnippetListModel::reload() {
    beginResetModel();
    rows_ = viewModel_.filteredSharedSnippets(viewModel_.searchText());
    endResetModel();
}

int SharedSnippetListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

const CachedSharedSnippet* SharedSnippetListModel::snippetAt(int row) const {
    if (row < 0 || row >= int(rows_.size()))
        return nullptr;
    return &rows_[size_t(row)];
}

std::optional<int> SharedSnippetListModel::rowOf(const QString& snippetId) const {
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].id == snippetId)
            return int(i);
    return std::nullopt;
}

QVariant SharedSnippetListModel::data(const QModelIndex& index, int role) const {
    const CachedSharedSnippet* snippet = snippetAt(index.row());
    if (!snippet || index.parent().isValid())
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return snippet->title.isEmpty() ? text("Untitled") : displayHead(snippet->title);
    return {};
}

// --- delegate ------------------------------------------------------------------------------------------------

SharedSnippetListDelegate::SharedSnippetListDelegate(const SharedSnippetListModel& model, bool isEditable,
                                                     std::function<void(const CachedSharedSnippet&, bool)> onToggle,
                                                     QObject* parent)
    : QStyledItemDelegate(parent), model_(model), isEditable_(isEditable), onToggle_(std::move(onToggle)),
      metrics_(Metrics::standard()) {}

QSize SharedSnippetListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return metrics_.sizeHint(option);
}

QRect SharedSnippetListDelegate::switchRect(const QRect& rowRect) const {
    int trailing = rowRect.right() + 1 - horizontalPadding;
    if (!isEditable_)
        trailing -= lockSide + itemSpacing;
    return QRect(trailing - switchWidth, rowRect.center().y() - switchHeight / 2, switchWidth, switchHeight);
}

void SharedSnippetListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
    const CachedSharedSnippet* snippet = model_.snippetAt(index.row());
    if (!snippet)
        return;
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    paintBackground(painter, background);

    const SharedSnippetRowPresentation row = presentSharedSnippetRow(*snippet, isEditable_, option.palette);
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const QColor textColor = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect content =
        option.rect.adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
    int trailing = content.right() + 1;
    if (row.showsLock) {
        const QRectF lock(trailing - lockSide, content.center().y() - lockSide / 2.0, lockSide, lockSide);
        paintLock(painter, lock, faded(textColor, tertiaryOpacity));
        trailing -= lockSide + itemSpacing;
    }
    // The switch: a capsule with its knob at the trailing end while on.
    const QRectF track = switchRect(option.rect);
    painter->setPen(Qt::NoPen);
    painter->setBrush(row.switchOn ? option.palette.color(QPalette::Highlight) : faded(textColor, 0.25));
    painter->drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const qreal knob = track.height() - 4;
    const qreal knobX = row.switchOn ? track.right() - 2 - knob : track.left() + 2;
    painter->setBrush(Qt::white);
    painter->drawEllipse(QRectF(knobX, track.top() + 2, knob, knob));
    trailing = int(track.left()) - itemSpacing;

    const int textWidth = std::max(0, trailing - content.left());
    const QRect titleRect = paintTitle(painter, metrics_, content, textWidth, row.title,
                                       row.titleIsSecondary ? faded(textColor, secondaryOpacity) : textColor);
    if (row.showsBadge())
        paintBadge(painter, metrics_, titleRect, textWidth, row.badge, row.badgeColor);
    painter->restore();
}

bool SharedSnippetListDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                            const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const CachedSharedSnippet* snippet = model_.snippetAt(index.row());
        if (snippet && mouse->button() == Qt::LeftButton &&
            switchRect(option.rect).adjusted(-4, -4, 4, 4).contains(mouse->position().toPoint())) {
            if (onToggle_)
                onToggle_(*snippet, !snippet->isEnabled);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// --- view ----------------------------------------------------------------------------------------------------

SharedSnippetListView::SharedSnippetListView(MainViewModel& viewModel, SyncGroup group, SharedSyncService& sharedSync,
                                             QuillmarkAPIClient* client, NotificationCenter& notifications,
                                             QWidget* parent)
    : QWidget(parent), viewModel_(viewModel), group_(std::move(group)), sharedSync_(sharedSync), client_(client),
      notifications_(notifications), isEditable_(mayEditSharedGroup(group_.myRole)) {
    setObjectName(QStringLiteral("shared-snippet-list"));
    // The group's name as stored.
    setWindowTitle(group_.name);
    model_ = new SharedSnippetListModel(viewModel_, this);
    QPointer<SharedSnippetListView> self(this);
    delegate_ = new SharedSnippetListDelegate(
        *model_, isEditable_,
        [self](const CachedSharedSnippet& snippet, bool enabled) {
            if (self)
                self->toggle(snippet, enabled);
        },
        this);
    list_ = new QListView(this);
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setItemDelegate(delegate_);
    list_->setModel(model_);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // Space flips the current row's switch, so that it is not a control for the pointer only.
    auto* flip = new QShortcut(QKeySequence(Qt::Key_Space), list_);
    flip->setContext(Qt::WidgetShortcut);
    connect(flip, &QShortcut::activated, this, [this] {
        const QModelIndex current = list_->currentIndex();
        const CachedSharedSnippet* snippet = current.isValid() ? model_->snippetAt(current.row()) : nullptr;
        if (snippet)
            toggle(*snippet, !snippet->isEnabled);
    });

    emptyState_ = makeColumnPlaceholder(
        [color = faded(palette().color(QPalette::WindowText), 0.25)](QPainter* painter, const QRect& rect) {
            SnippetListDelegate::paintSymbol(painter, rect, SnippetRowPresentation::emptyStateSymbol, color);
        },
        QFontMetrics(QFont(font().family(), 36)).height(), text("No snippets in this group"),
        text("Snippets synced to this group will appear here."), this);
    emptyState_->setObjectName(QStringLiteral("shared-snippet-list-empty"));

    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->addWidget(list_);
    stack_->addWidget(emptyState_);

    connect(model_, &QAbstractItemModel::modelReset, this, &SharedSnippetListView::modelReset);
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &SharedSnippetListView::userSelectionChanged);
    connect(&viewModel_, &MainViewModel::selectedSharedSnippetIdChanged, this, &SharedSnippetListView::showSelection);
    connect(list_, &QWidget::customContextMenuRequested, this, &SharedSnippetListView::showContextMenu);
    syncToken_ = notifications_.addObserver(notifications::snippetsDidSync, [self](const QVariantMap&) {
        if (self)
            self->viewModel_.reloadSharedSnippets();
    });
    modelReset();
}

SharedSnippetListView::~SharedSnippetListView() {
    notifications_.removeObserver(syncToken_);
}

bool SharedSnippetListView::showsEmptyState() const {
    return stack_->currentWidget() == emptyState_;
}

void SharedSnippetListView::modelReset() {
    stack_->setCurrentWidget(model_->rowCount() == 0 ? emptyState_ : static_cast<QWidget*>(list_));
    showSelection();
}

void SharedSnippetListView::showSelection() {
    const bool previous = std::exchange(followingModel_, true);
    const std::optional<QString>& id = viewModel_.selectedSharedSnippetId();
    const std::optional<int> row = id ? model_->rowOf(*id) : std::nullopt;
    if (row)
        list_->selectionModel()->setCurrentIndex(model_->index(*row), QItemSelectionModel::ClearAndSelect);
    else
        list_->selectionModel()->clearSelection();
    followingModel_ = previous;
}

void SharedSnippetListView::userSelectionChanged() {
    if (followingModel_)
        return;
    const QModelIndexList selected = list_->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return;
    const CachedSharedSnippet* snippet = model_->snippetAt(selected.front().row());
    if (snippet && viewModel_.selectedSharedSnippetId() != snippet->id)
        viewModel_.setSelectedSharedSnippetId(snippet->id);
}

void SharedSnippetListView::toggle(const CachedSharedSnippet& snippet, bool enabled) {
    runDetached(viewModel_.setSharedSnippetEnabled(snippet, enabled));
}

std::unique_ptr<QMenu> SharedSnippetListView::makeContextMenu(const CachedSharedSnippet& snippet) {
    auto menu = std::make_unique<QMenu>();
    if (isEditable_) {
        QuillmarkAPIClient* client = client_;
        SharedSyncService* sync = &sharedSync_;
        menu->addAction(text("Delete"), [client, sync, snippet] { deleteSharedSnippet(client, sync, snippet); });
    }
    return menu;
}

void SharedSnippetListView::showContextMenu(const QPoint& position) {
    const CachedSharedSnippet* snippet = model_->snippetAt(list_->indexAt(position).row());
    if (!snippet)
        return;
    const std::unique_ptr<QMenu> menu = makeContextMenu(*snippet);
    if (!menu->isEmpty())
        menu->exec(list_->viewport()->mapToGlobal(position));
}

QCoro::Task<> SharedSnippetListView::deleteSharedSnippet(QuillmarkAPIClient* client, SharedSyncService* sharedSync,
                                                         CachedSharedSnippet snippet) {
    // Ids that are no single path segment would send the user's token elsewhere: nothing is sent.
    const std::optional<QString> groupSegment = pathSegment(snippet.groupId);
    const std::optional<QString> snippetSegment = pathSegment(snippet.id);
    if (!client || !groupSegment || !snippetSegment)
        co_return;
    const QString path = QStringLiteral("/groups/") + *groupSegment + QStringLiteral("/snippets/") + *snippetSegment;
    const std::optional<QString> token = client->currentToken();
    try {
        auto sending = client->send(QStringLiteral("DELETE"), path, std::nullopt, token);
        co_await sending;
    } catch (...) {
        co_return;
    }
    auto syncing = sharedSync->sync();
    co_await syncing;
}

} // namespace quillmark
