#include "ui/editor/AppRestrictionPicker.h"

#include "library/BlockedBundleIds.h"
#include "platform/ApplicationCatalogue.h"
#include "platform/Workspace.h"
#include "ui/editor/AppRow.h"

#include <QCollator>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QSet>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmark {

namespace {

constexpr int boxHeight = 180;

QFont sized(const QFont& base, int pixels, QFont::Weight weight = QFont::Normal) {
    QFont font = base;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// The foreground styles by role: text at decreasing strength.
QColor foreground(const QPalette& palette, qreal opacity) {
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(float(opacity));
    return color;
}

void setForeground(QWidget* widget, qreal opacity) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, foreground(palette, opacity));
    palette.setColor(QPalette::ButtonText, foreground(palette, opacity));
    widget->setPalette(palette);
}

constexpr qreal secondary = 0.6, tertiary = 0.45, quaternary = 0.28;

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("color: palette(mid);"));
    return line;
}

// The box: rounded, outlined in the separator colour at 30 %.
class PickerBox final : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor stroke = palette().color(QPalette::Mid);
        stroke.setAlphaF(0.3f);
        painter.setPen(QPen(stroke, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

QListView* rowList(AppRowModel* model, QWidget* parent) {
    auto* view = new QListView(parent);
    view->setModel(model);
    view->setItemDelegate(new AppRowDelegate(view));
    view->setFrameShape(QFrame::NoFrame);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setMouseTracking(true);
    view->setUniformItemSizes(true); // rows are laid out without asking each one: only visible rows are built
    view->setAutoFillBackground(false);
    view->viewport()->setAutoFillBackground(false);
    return view;
}

QPixmap shieldSymbol(const QColor& color) {
    QPixmap pixmap(QSize(18, 18) * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.2));
    QPainterPath shield;
    shield.moveTo(9, 1.5);
    shield.lineTo(15.5, 4);
    shield.cubicTo(15.5, 10, 13, 14, 9, 16.5);
    shield.cubicTo(5, 14, 2.5, 10, 2.5, 4);
    shield.closeSubpath();
    painter.drawPath(shield);
    painter.drawPolyline(QPolygonF{QPointF(6, 9), QPointF(8.3, 11.3), QPointF(12.3, 6.8)});
    return pixmap;
}

} // namespace

AppRestrictionPicker::AppRestrictionPicker(FieldBinding<std::optional<QString>> allowedBundleIds,
                                           const ApplicationCatalogue& catalogue, const Workspace& workspace,
                                           QWidget* parent)
    : QWidget(parent), allowedBundleIds_(std::move(allowedBundleIds)), catalogue_(catalogue), workspace_(workspace) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* caption = new QLabel(tr("Blocked Apps").toUpper(), this);
    caption->setTextFormat(Qt::PlainText);
    caption->setFont(sized(font(), 11, QFont::Medium));
    setForeground(caption, tertiary);
    layout->addWidget(caption);

    auto* box = new PickerBox(this);
    box->setFixedHeight(boxHeight);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(0);
    layout->addWidget(box);

    // Left: what can be blocked, with the search.
    auto* left = new QWidget(box);
    left->setAutoFillBackground(true);
    {
        QPalette palette = left->palette();
        QColor background = palette.color(QPalette::Base);
        background.setAlphaF(0.5f);
        palette.setColor(QPalette::Window, background);
        left->setPalette(palette);
    }
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->setSpacing(0);
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(8, 6, 8, 6);
    searchRow->setSpacing(6);
    auto* magnifier = new QLabel(QStringLiteral("\u2315"), left);
    magnifier->setFont(sized(font(), 10));
    setForeground(magnifier, tertiary);
    searchField_ = new QLineEdit(left);
    searchField_->setPlaceholderText(tr("Search..."));
    // What screen readers announce for the field; its placeholder is not a name.
    searchField_->setAccessibleName(tr("Search applications"));
    searchField_->setFrame(false);
    searchField_->setFont(sized(font(), 11));
    searchField_->setStyleSheet(QStringLiteral("background: transparent;"));
    searchRow->addWidget(magnifier);
    searchRow->addWidget(searchField_, 1);
    leftColumn->addLayout(searchRow);
    leftColumn->addWidget(divider(left));
    availableModel_ = new AppRowModel(AppRowModel::Trailing::chevronRight, this);
    availableView_ = rowList(availableModel_, left);
    leftColumn->addWidget(availableView_, 1);
    row->addWidget(left, 1);

    auto* separator = new QFrame(box);
    separator->setFixedWidth(1);
    separator->setAutoFillBackground(true);
    {
        QPalette palette = separator->palette();
        QColor line = palette.color(QPalette::Mid);
        line.setAlphaF(0.3f);
        palette.setColor(QPalette::Window, line);
        separator->setPalette(palette);
    }
    row->addWidget(separator);

    // Right: what is blocked.
    auto* right = new QWidget(box);
    auto* rightColumn = new QVBoxLayout(right);
    rightColumn->setContentsMargins(0, 0, 0, 0);
    rightColumn->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(8, 6, 8, 6);
    auto* blockedTitle = new QLabel(tr("Blocked"), right);
    blockedTitle->setFont(sized(font(), 11, QFont::Medium));
    setForeground(blockedTitle, secondary);
    clearButton_ = new QPushButton(tr("Clear"), right);
    clearButton_->setFlat(true);
    clearButton_->setFont(sized(font(), 10));
    clearButton_->setCursor(Qt::PointingHandCursor);
    clearButton_->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; }"));
    setForeground(clearButton_, secondary);
    header->addWidget(blockedTitle);
    header->addStretch(1);
    header->addWidget(clearButton_);
    rightColumn->addLayout(header);
    rightColumn->addWidget(divider(right));
    blockedStack_ = new QStackedWidget(right);
    emptyBlocked_ = new QWidget(blockedStack_);
    {
        auto* empty = new QVBoxLayout(emptyBlocked_);
        empty->setSpacing(4);
        empty->addStretch(1);
        auto* symbol = new QLabel(emptyBlocked_);
        symbol->setPixmap(shieldSymbol(foreground(palette(), quaternary)));
        symbol->setAlignment(Qt::AlignCenter);
        auto* text = new QLabel(tr("No blocked apps"), emptyBlocked_);
        text->setFont(sized(font(), 10));
        text->setAlignment(Qt::AlignCenter);
        setForeground(text, quaternary);
        empty->addWidget(symbol);
        empty->addWidget(text);
        empty->addStretch(1);
    }
    blockedModel_ = new AppRowModel(AppRowModel::Trailing::xmark, this);
    blockedView_ = rowList(blockedModel_, blockedStack_);
    blockedStack_->addWidget(emptyBlocked_);
    blockedStack_->addWidget(blockedView_);
    rightColumn->addWidget(blockedStack_, 1);
    row->addWidget(right, 1);

    connect(searchField_, &QLineEdit::textChanged, this, &AppRestrictionPicker::refresh);
    connect(availableView_, &QListView::clicked, this,
            [this](const QModelIndex& index) { block(index.data(AppRowModel::BundleIdRole).toString()); });
    connect(blockedView_, &QListView::clicked, this,
            [this](const QModelIndex& index) { unblock(index.data(AppRowModel::BundleIdRole).toString()); });
    connect(clearButton_, &QPushButton::clicked, this, &AppRestrictionPicker::clearAll);
    refresh();
}

AppRestrictionPicker::~AppRestrictionPicker() = default;

void AppRestrictionPicker::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!loaded_) {
        loadInstalledApps();
        loaded_ = true;
        refresh();
    }
}

void AppRestrictionPicker::loadInstalledApps() {
    std::vector<AppInfo> apps;
    QSet<QString> seen;
    for (const InstalledApplication& installed : catalogue_.installedApplications()) {
        if (installed.identifier.isEmpty() || seen.contains(installed.identifier))
            continue;
        seen.insert(installed.identifier);
        apps.push_back(AppInfo{installed.name, installed.identifier, {}, installed.icon});
    }
    for (const ListedRunningApplication& running : workspace_.runningApplications()) {
        const RunningApplication& app = running.application;
        if (app.bundleIdentifier.isEmpty() || app.localizedName.isEmpty() || seen.contains(app.bundleIdentifier))
            continue;
        seen.insert(app.bundleIdentifier);
        // No icon of its own: the generic one, through the same lazy path as an entry without one.
        apps.push_back(AppInfo{app.localizedName,
                               app.bundleIdentifier,
                               running.icon.isNull() ? QIcon() : QIcon(QPixmap::fromImage(running.icon)),
                               {}});
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(apps.begin(), apps.end(),
                     [&](const AppInfo& a, const AppInfo& b) { return collator.compare(a.name, b.name) < 0; });
    installedApps_ = std::move(apps);
}

QStringList AppRestrictionPicker::blockedSet() const {
    return parseBlockedBundleIds(allowedBundleIds_.value());
}

std::vector<AppInfo> AppRestrictionPicker::availableApps() const {
    const QStringList blocked = blockedSet();
    const QString text = search();
    std::vector<AppInfo> apps;
    for (const AppInfo& app : installedApps_) {
        if (blocked.contains(app.bundleId))
            continue;
        if (!text.isEmpty() && !app.name.contains(text, Qt::CaseInsensitive) &&
            !app.bundleId.contains(text, Qt::CaseInsensitive))
            continue;
        apps.push_back(app);
    }
    return apps;
}

std::vector<AppInfo> AppRestrictionPicker::blockedApps() const {
    const QStringList blocked = blockedSet();
    std::vector<AppInfo> apps;
    for (const AppInfo& app : installedApps_)
        if (blocked.contains(app.bundleId))
            apps.push_back(app);
    return apps;
}

void AppRestrictionPicker::block(const QString& bundleId) {
    QStringList ids = blockedSet();
    ids.append(bundleId);
    allowedBundleIds_.write(joinBlockedBundleIds(ids));
    refresh();
}

void AppRestrictionPicker::unblock(const QString& bundleId) {
    QStringList ids = blockedSet();
    ids.removeAll(bundleId);
    allowedBundleIds_.write(joinBlockedBundleIds(ids));
    refresh();
}

void AppRestrictionPicker::clearAll() {
    allowedBundleIds_.write(std::nullopt);
    refresh();
}

QString AppRestrictionPicker::search() const {
    return searchField_->text();
}

void AppRestrictionPicker::setSearch(const QString& text) {
    searchField_->setText(text);
}

void AppRestrictionPicker::refresh() {
    availableModel_->setApps(availableApps());
    std::vector<AppInfo> blocked = blockedApps();
    blockedStack_->setCurrentWidget(blocked.empty() ? emptyBlocked_ : static_cast<QWidget*>(blockedView_));
    blockedModel_->setApps(std::move(blocked));
    clearButton_->setVisible(!blockedSet().isEmpty());
}

} // namespace quillmark
