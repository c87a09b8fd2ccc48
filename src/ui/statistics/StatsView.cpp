#include "ui/statistics/StatsView.h"

#include "library/SnippetStore.h"
#include "ui/statistics/StatCard.h"
#include "ui/statistics/StatsViewModel.h"

#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

namespace quillmark {
namespace {

QLabel* captionLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

StatsView::StatsView(std::shared_ptr<SnippetStore> store, QWidget* parent)
    : QWidget(parent), viewModel_(new StatsViewModel(std::move(store), this)) {
    setObjectName(QStringLiteral("statsView"));
    setMinimumSize(500, 400);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(20);

    auto* heading = new QLabel(tr("Local Usage Statistics"), this);
    QFont headingFont = heading->font();
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.4);
    headingFont.setBold(true);
    heading->setFont(headingFont);
    layout->addWidget(heading);
    layout->addWidget(captionLabel(
        tr("Counts only snippets saved on this computer. Expansions from downloaded packs are not included."), this));
    layout->addWidget(captionLabel(tr("Estimated time saved uses five seconds per local expansion."), this));

    auto* cards = new QHBoxLayout;
    cards->setSpacing(16);
    expansions_ = new StatCard(tr("Local Expansions"), QStringLiteral("0"), this);
    active_ = new StatCard(tr("Active Local Snippets"), QStringLiteral("0"), this);
    timeSaved_ = new StatCard(tr("Estimated Time Saved"), QStringLiteral("0m"), this);
    for (StatCard* card : {expansions_, active_, timeSaved_})
        cards->addWidget(card, 1, Qt::AlignVCenter);
    layout->addLayout(cards);

    auto* mostUsed = new QLabel(tr("Most Used on This Computer"), this);
    QFont mostUsedFont = mostUsed->font();
    mostUsedFont.setBold(true);
    mostUsed->setFont(mostUsedFont);
    layout->addWidget(mostUsed);

    // Room for all ten rows from the start, so the window opens tall enough to list them (the window scrolls when
    // the screen is smaller); a list of its own that scrolled would show three rows at a time.
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::StyledPanel);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    list_ = new QWidget(frame);
    list_->setObjectName(QStringLiteral("topSnippets"));
    rows_ = new QVBoxLayout(list_);
    rows_->setContentsMargins(8, 4, 8, 4);
    rows_->setSpacing(0);
    rows_->addStretch(1);
    frameLayout->addWidget(list_);
    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    const int rowHeight = fontMetrics().height() + QFontMetrics(caption).height() + 8;
    list_->setMinimumHeight(StatsViewModel::topCount * rowHeight + 8);
    layout->addWidget(frame, 1);

    connect(viewModel_, &StatsViewModel::changed, this, &StatsView::refresh);
}

StatsView::~StatsView() = default;

QStringList StatsView::rowTexts() const {
    QStringList texts;
    for (const QWidget* row : rowWidgets_) {
        QStringList parts;
        for (const char* name : {"rowTitle", "rowAbbreviation", "rowCount"}) {
            const auto* label = row->findChild<QLabel*>(QLatin1String(name));
            parts.append(label ? label->text() : QString());
        }
        texts.append(parts.join(QLatin1Char('|')));
    }
    return texts;
}

void StatsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Follow the window's minimising, which a child's show events do not tell.
    if (window() != watchedWindow_) {
        if (watchedWindow_)
            watchedWindow_->removeEventFilter(this);
        watchedWindow_ = window();
        watchedWindow_->installEventFilter(this);
    }
    // A spontaneous show is the window system uncovering a window that was never hidden.
    if (!event->spontaneous())
        startLoad();
}

bool StatsView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow_ && event->type() == QEvent::WindowStateChange) {
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        auto* window = static_cast<QWidget*>(watched);
        if ((change->oldState() & Qt::WindowMinimized) && !(window->windowState() & Qt::WindowMinimized))
            startLoad();
    }
    return QWidget::eventFilter(watched, event);
}

void StatsView::startLoad() {
    viewModel_->load();
}

void StatsView::refresh() {
    expansions_->setValue(QString::number(viewModel_->totalExpansions()));
    active_->setValue(QString::number(viewModel_->activeSnippets()));
    timeSaved_->setValue(viewModel_->timeSaved());

    for (QWidget* row : std::as_const(rowWidgets_)) {
        rows_->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    rowWidgets_.clear();
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    int index = 0;
    for (const Snippet& snippet : viewModel_->topSnippets()) {
        auto* row = new QWidget(list_);
        row->setObjectName(QStringLiteral("topSnippetRow"));
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 4, 0, 4);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto* title = new QLabel(snippet.title, row);
        title->setObjectName(QStringLiteral("rowTitle"));
        auto* abbreviation = captionLabel(snippet.abbreviation, row);
        abbreviation->setObjectName(QStringLiteral("rowAbbreviation"));
        abbreviation->setWordWrap(false);
        auto* count = new QLabel(QString::number(snippet.usageCount), row);
        count->setObjectName(QStringLiteral("rowCount"));
        count->setFont(mono);
        count->setForegroundRole(QPalette::PlaceholderText);
        for (QLabel* label : {title, abbreviation, count})
            label->setTextFormat(Qt::PlainText);
        texts->addWidget(title);
        texts->addWidget(abbreviation);
        rowLayout->addLayout(texts, 1);
        rowLayout->addWidget(count, 0, Qt::AlignVCenter);
        rows_->insertWidget(index++, row);
        rowWidgets_.append(row);
    }
}

} // namespace quillmark
