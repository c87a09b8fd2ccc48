#include "ui/panels/InlineSearchContentView.h"

#include "support/DisplayText.h"
#include "ui/panels/InlineSearchViewModel.h"
#include "ui/panels/PanelShape.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quillmark {

InlineSearchResultsModel::InlineSearchResultsModel(InlineSearchViewModel* viewModel, QObject* parent)
    : QAbstractListModel(parent), viewModel_(viewModel) {
    connect(viewModel_, &InlineSearchViewModel::resultsChanged, this, [this] {
        beginResetModel();
        endResetModel();
    });
    connect(viewModel_, &InlineSearchViewModel::selectedIndexChanged, this, [this] {
        if (rowCount() > 0)
            Q_EMIT dataChanged(index(0), index(rowCount() - 1), {SelectedRole});
    });
}

int InlineSearchResultsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(viewModel_->results().size());
}

QString InlineSearchResultsModel::badgeText(int row) {
    if (row < 0 || row > 8)
        return {};
    return tr("Ctrl+%1").arg(row + 1);
}

QVariant InlineSearchResultsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Snippet& snippet = viewModel_->results().at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return displayHead(snippet.title);
    case AbbreviationRole:
        return displayHead(snippet.abbreviation);
    case BadgeRole:
        return badgeText(index.row());
    case SelectedRole:
        return qsizetype(index.row()) == viewModel_->selectedIndex();
    default:
        return {};
    }
}

namespace {

QFont bodyFont(const QFont& base) {
    QFont font = base;
    font.setPixelSize(14);
    return font;
}

QFont captionFont(const QFont& base) {
    QFont font = base;
    font.setPixelSize(11);
    return font;
}

// One line of text: line breaks in snippet titles would otherwise start a second line.
QString oneLine(QString text) {
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QChar::LineSeparator, QLatin1Char(' '));
    text.replace(QChar::ParagraphSeparator, QLatin1Char(' '));
    return text;
}

constexpr int rowHorizontalPadding = 12;
constexpr int rowVerticalPadding = 4;

} // namespace

QSize InlineSearchRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    const QFontMetrics body(bodyFont(option.font));
    const QFontMetrics caption(captionFont(option.font));
    return QSize(option.rect.width(), body.height() + 2 + caption.height() + 2 * rowVerticalPadding + 4);
}

void InlineSearchRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    const PanelColors colors = PanelColors::fromPalette(option.palette, 1.0);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect row = option.rect;
    if (index.data(InlineSearchResultsModel::SelectedRole).toBool()) {
        QColor tint = colors.accent;
        tint.setAlphaF(0.2f);
        painter->fillRect(row, tint);
    }

    const QFont body = bodyFont(option.font);
    const QFont caption = captionFont(option.font);
    const QFontMetrics bodyMetrics(body);
    const QFontMetrics captionMetrics(caption);

    int right = row.right() - rowHorizontalPadding;
    const QString badge = index.data(InlineSearchResultsModel::BadgeRole).toString();
    if (!badge.isEmpty()) {
        const QSize badgeSize(captionMetrics.horizontalAdvance(badge) + 8, captionMetrics.height() + 4);
        const QRect badgeRect(right - badgeSize.width(), row.center().y() - badgeSize.height() / 2 + 1,
                              badgeSize.width(), badgeSize.height());
        QPainterPath pill;
        pill.addRoundedRect(badgeRect, 4, 4);
        QColor separator = colors.inkAt(0.5);
        separator.setAlphaF(0.3f * separator.alphaF());
        painter->fillPath(pill, separator);
        painter->setFont(caption);
        painter->setPen(colors.tertiaryInk);
        painter->drawText(badgeRect, Qt::AlignCenter | Qt::TextSingleLine, badge);
        right = badgeRect.left() - 8;
    }

    const int textLeft = row.left() + rowHorizontalPadding;
    const int textWidth = std::max(0, right - textLeft);
    const int blockHeight = bodyMetrics.height() + 2 + captionMetrics.height();
    const int top = row.top() + (row.height() - blockHeight) / 2;
    painter->setFont(body);
    painter->setPen(colors.ink);
    const QString title = oneLine(index.data(InlineSearchResultsModel::TitleRole).toString());
    painter->drawText(QRect(textLeft, top, textWidth, bodyMetrics.height()), Qt::AlignLeft | Qt::TextSingleLine,
                      bodyMetrics.elidedText(title, Qt::ElideRight, textWidth));
    painter->setFont(caption);
    painter->setPen(colors.secondaryInk);
    const QString abbreviation = oneLine(index.data(InlineSearchResultsModel::AbbreviationRole).toString());
    painter->drawText(QRect(textLeft, top + bodyMetrics.height() + 2, textWidth, captionMetrics.height()),
                      Qt::AlignLeft | Qt::TextSingleLine,
                      captionMetrics.elidedText(abbreviation, Qt::ElideRight, textWidth));
    painter->restore();
}

namespace {

// The magnifying glass before the field, drawn in the secondary ink.
class SearchGlyph final : public QWidget {
public:
    explicit SearchGlyph(QWidget* parent) : QWidget(parent) { setFixedSize(20, 20); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(PanelColors::fromPalette(palette(), 1.0).secondaryInk, 1.8, Qt::SolidLine, Qt::RoundCap));
        p.drawEllipse(QRectF(3, 3, 10, 10));
        p.drawLine(QPointF(11.8, 11.8), QPointF(17, 17));
    }
};

class Divider final : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), PanelColors::fromPalette(palette(), 1.0).inkAt(0.15));
    }
};

} // namespace

InlineSearchContentView::InlineSearchContentView(InlineSearchViewModel* viewModel,
                                                 std::function<void(const Snippet&)> onSelect, QWidget* parent)
    : QWidget(parent), viewModel_(viewModel), onSelect_(std::move(onSelect)) {
    setObjectName(QStringLiteral("InlineSearchContentView"));
    const PanelColors colors = PanelColors::fromPalette(palette(), 1.0);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(12, 12, 12, 12);
    searchRow->setSpacing(8);
    searchRow->addWidget(new SearchGlyph(this), 0, Qt::AlignVCenter);
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("searchField"));
    field_->setFrame(false);
    field_->setPlaceholderText(tr("Search snippets..."));
    QFont title3 = field_->font();
    title3.setPixelSize(20);
    field_->setFont(title3);
    QPalette fieldPalette = field_->palette();
    fieldPalette.setColor(QPalette::Base, Qt::transparent);
    fieldPalette.setColor(QPalette::Text, colors.ink);
    fieldPalette.setColor(QPalette::PlaceholderText, colors.tertiaryInk);
    field_->setPalette(fieldPalette);
    searchRow->addWidget(field_, 1, Qt::AlignVCenter);
    layout->addLayout(searchRow);
    layout->addWidget(new Divider(this));

    stack_ = new QStackedWidget(this);
    model_ = new InlineSearchResultsModel(viewModel_, this);
    list_ = new QListView(stack_);
    list_->setObjectName(QStringLiteral("results"));
    list_->setModel(model_);
    list_->setItemDelegate(new InlineSearchRowDelegate(list_));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setUniformItemSizes(true);
    list_->viewport()->setAutoFillBackground(false);
    list_->setAutoFillBackground(false);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    noResults_ = new QLabel(tr("No results"), stack_);
    noResults_->setObjectName(QStringLiteral("noResults"));
    noResults_->setTextFormat(Qt::PlainText);
    noResults_->setAlignment(Qt::AlignCenter);
    QPalette noResultsPalette = noResults_->palette();
    noResultsPalette.setColor(QPalette::WindowText, colors.secondaryInk);
    noResults_->setPalette(noResultsPalette);
    stack_->addWidget(list_);
    stack_->addWidget(noResults_);
    layout->addWidget(stack_, 1);

    connect(field_, &QLineEdit::textEdited, viewModel_, &InlineSearchViewModel::setQuery);
    connect(field_, &QLineEdit::returnPressed, this, &InlineSearchContentView::submit);
    connect(viewModel_, &InlineSearchViewModel::queryChanged, this, [this](const QString& query) {
        if (field_->text() != query)
            field_->setText(query);
        refresh();
        viewModel_->search();
    });
    connect(viewModel_, &InlineSearchViewModel::resultsChanged, this, &InlineSearchContentView::refresh);
    connect(viewModel_, &InlineSearchViewModel::selectedIndexChanged, this, [this](qsizetype index) {
        if (index >= 0 && index < model_->rowCount())
            list_->scrollTo(model_->index(int(index)), QAbstractItemView::PositionAtCenter);
    });
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.row() < viewModel_->results().size() && onSelect_)
            onSelect_(viewModel_->results().at(index.row()));
    });
    refresh();
}

bool InlineSearchContentView::showsNoResults() const {
    return stack_->currentWidget() == noResults_;
}

void InlineSearchContentView::refresh() {
    const bool none = viewModel_->results().isEmpty() && !viewModel_->query().isEmpty();
    stack_->setCurrentWidget(none ? static_cast<QWidget*>(noResults_) : list_);
}

void InlineSearchContentView::submit() {
    if (const auto snippet = viewModel_->selectedSnippet(); snippet && onSelect_)
        onSelect_(*snippet);
}

} // namespace quillmark
