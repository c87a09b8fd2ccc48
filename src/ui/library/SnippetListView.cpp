#include "ui/library/SnippetListView.h"

#include "ui/library/ColumnPlaceholder.h"
#include "ui/library/SnippetListDelegate.h"
#include "ui/library/SnippetListModel.h"
#include "ui/library/SnippetRowPresenter.h"

#include <QCoreApplication>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QStackedLayout>

#include <QCoroTask>

namespace quillmark {

namespace {

QString text(const char* key) {
    return QCoreApplication::translate("SnippetListView", key);
}

// Group names are shown as stored: a "&" in one is a character, not a mnemonic.
QString menuText(const QString& name) {
    QString escaped = name;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// The operation runs in a task of its own; nothing waits for it, and several may run at once.
QCoro::Task<> runDetached(QCoro::Task<> operation) {
    co_await std::move(operation);
}

} // namespace

SnippetListView::SnippetListView(MainViewModel& viewModel, QWidget* parent) : QWidget(parent), viewModel_(viewModel) {
    setWindowTitle(columnTitle());
    model_ = new SnippetListModel(viewModel_, this);
    delegate_ = new SnippetListDelegate(*model_, this);

    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("snippet-list"));
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setTextElideMode(Qt::ElideRight);
    list_->setWordWrap(false);
    list_->setItemDelegate(delegate_);
    list_->setModel(model_);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);

    // The symbol 36 points high, in the quaternary style.
    QFont symbolFont = font();
    symbolFont.setPointSize(36);
    emptyState_ = makeColumnPlaceholder(
        [this](QPainter* painter, const QRect& rect) {
            SnippetListDelegate::paintSymbol(painter, rect, SnippetRowPresentation::emptyStateSymbol,
                                             fadedWindowText(palette(), 0.25));
        },
        QFontMetrics(symbolFont).height(), text("No snippets yet"),
        text("Create your first snippet with the + button above."), this, 2);
    emptyState_->setObjectName(QStringLiteral("snippet-list-empty"));

    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->addWidget(list_);
    stack_->addWidget(emptyState_);

    connect(model_, &QAbstractItemModel::modelReset, this, &SnippetListView::modelReset);
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &SnippetListView::userSelectionChanged);
    connect(&viewModel_, &MainViewModel::selectedSnippetIdChanged, this, &SnippetListView::showSelection);
    connect(list_, &QWidget::customContextMenuRequested, this, &SnippetListView::showContextMenu);
    modelReset();
}

SnippetListView::~SnippetListView() = default;

QString SnippetListView::columnTitle() {
    return text("Snippets");
}

bool SnippetListView::showsEmptyState() const {
    return stack_->currentWidget() == emptyState_;
}

void SnippetListView::modelReset() {
    stack_->setCurrentWidget(model_->rowCount() == 0 ? emptyState_ : static_cast<QWidget*>(list_));
    showSelection();
}

void SnippetListView::showSelection() {
    const bool previous = std::exchange(followingModel_, true);
    const std::optional<QUuid>& id = viewModel_.selectedSnippetId();
    const std::optional<int> row = id ? model_->rowOf(*id) : std::nullopt;
    if (row) {
        const QModelIndex index = model_->index(*row);
        list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        list_->scrollTo(index);
    } else {
        list_->selectionModel()->clearSelection();
    }
    followingModel_ = previous;
}

void SnippetListView::userSelectionChanged() {
    if (followingModel_)
        return;
    const QModelIndexList selected = list_->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return;
    const Snippet* snippet = model_->snippetAt(selected.front().row());
    if (snippet && viewModel_.selectedSnippetId() != snippet->id)
        viewModel_.setSelectedSnippetId(snippet->id);
}

std::unique_ptr<QMenu> SnippetListView::makeContextMenu(const Snippet& snippet) {
    auto menu = std::make_unique<QMenu>();
    QPointer<MainViewModel> viewModel(&viewModel_);
    // The row's record may be replaced by the next publish before an entry is chosen: the entries hold copies.
    menu->addAction(text("Duplicate"), [viewModel, snippet] {
        if (viewModel)
            viewModel->duplicateSnippet(snippet);
    });
    QMenu* move = menu->addMenu(text("Move to Group"));
    const auto moveTo = [viewModel, id = snippet.id](std::optional<QUuid> groupId) {
        return [viewModel, id, groupId] {
            if (viewModel)
                runDetached(viewModel->moveSnippet(id, groupId));
        };
    };
    move->addAction(text("No Group"), moveTo(std::nullopt));
    move->addSeparator();
    for (const SnippetGroup& group : viewModel_.groups())
        move->addAction(menuText(group.name), moveTo(group.id));
    menu->addSeparator();
    menu->addAction(text("Delete"), [viewModel, id = snippet.id] {
        if (viewModel)
            runDetached(viewModel->deleteSnippet(id));
    });
    return menu;
}

void SnippetListView::showContextMenu(const QPoint& position) {
    const QModelIndex index = list_->indexAt(position);
    const Snippet* snippet = model_->snippetAt(index.row());
    if (!index.isValid() || !snippet)
        return;
    const std::unique_ptr<QMenu> menu = makeContextMenu(*snippet);
    menu->exec(list_->viewport()->mapToGlobal(position));
}

} // namespace quillmark
