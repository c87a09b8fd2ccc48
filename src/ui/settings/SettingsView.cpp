#include "ui/settings/SettingsView.h"

#include "support/UserDefaults.h"

#include <QDialog>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QTabWidget>
#include <QThread>
#include <QVBoxLayout>

namespace quillmark {
namespace {

struct TabInfo {
    const char* tag;
    const char* label;
    const char* themeIcon;
};

constexpr TabInfo tabInfos[] = {
    {"general", QT_TRANSLATE_NOOP("SettingsView", "General"), "preferences-system"},
    {"updates", QT_TRANSLATE_NOOP("SettingsView", "Updates"), "system-software-update"},
    {"data", QT_TRANSLATE_NOOP("SettingsView", "Data"), "document-save"},
    {"account", QT_TRANSLATE_NOOP("SettingsView", "Account"), "avatar-default"},
    {"scripting", QT_TRANSLATE_NOOP("SettingsView", "Scripting"), "utilities-terminal"},
};

// The theme's icon, or a plain disc with the tab's initial where the desktop has no icon theme.
QIcon tabIcon(const TabInfo& info) {
    const QIcon themed = QIcon::fromTheme(QLatin1String(info.themeIcon));
    if (!themed.isNull() && !themed.availableSizes().isEmpty())
        return themed;
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x5a, 0x6b, 0x7d));
    painter.drawEllipse(QRectF(2, 2, 28, 28));
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(18);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRectF(2, 2, 28, 28), Qt::AlignCenter, QString(QLatin1Char(info.label[0])));
    return QIcon(pixmap);
}

} // namespace

const QString SettingsView::selectedTabKey = QStringLiteral("settings.selectedTab");

SettingsView::SettingsView(UserDefaults& defaults, const Pages& pages, QWidget* parent)
    : QWidget(parent), defaults_(defaults), tabs_(new QTabWidget(this)) {
    setObjectName(QStringLiteral("settingsView"));
    setFixedSize(fixedWidth, fixedHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs_);
    tabs_->setDocumentMode(true);

    const PageFactory factories[] = {pages.general, pages.updates, pages.data, pages.account, pages.scripting};
    for (size_t i = 0; i < std::size(tabInfos); ++i) {
        QWidget* page = factories[i] ? factories[i]() : nullptr;
        if (!page)
            page = new QWidget;
        page->setObjectName(QStringLiteral("%1Tab").arg(QLatin1String(tabInfos[i].tag)));
        // The window keeps its size; a page that grows (an import report with its status, a larger font)
        // scrolls instead of squeezing its lines over each other.
        auto* scroller = new QScrollArea;
        scroller->setObjectName(QStringLiteral("%1Scroller").arg(QLatin1String(tabInfos[i].tag)));
        scroller->setFrameShape(QFrame::NoFrame);
        scroller->setWidgetResizable(true);
        scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroller->setWidget(page);
        tabs_->addTab(scroller, tabIcon(tabInfos[i]), tr(tabInfos[i].label));
    }

    showStoredTab();
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        if (applying_ || index < 0)
            return;
        defaults_.set(selectedTabKey, tags().value(index));
    });
    QPointer<SettingsView> self(this);
    observerToken_ = defaults_.addChangeObserver([self](const QString& key) {
        if (key != selectedTabKey || !self)
            return;
        // Observers run on the thread that changed the value; the tabs turn on the main thread.
        if (QThread::currentThread() == self->thread())
            self->showStoredTab();
        else
            QMetaObject::invokeMethod(self.data(), &SettingsView::showStoredTab, Qt::QueuedConnection);
    });
}

SettingsView::~SettingsView() {
    defaults_.removeChangeObserver(observerToken_);
}

QStringList SettingsView::tags() {
    QStringList tags;
    for (const TabInfo& info : tabInfos)
        tags.append(QLatin1String(info.tag));
    return tags;
}

QWidget* SettingsView::page(int index) const {
    auto* scroller = qobject_cast<QScrollArea*>(tabs_->widget(index));
    return scroller ? scroller->widget() : nullptr;
}

QString SettingsView::selectedTag() const {
    return tags().value(tabs_->currentIndex());
}

void SettingsView::showStoredTab() {
    const int index = tags().indexOf(defaults_.string(selectedTabKey).value_or(QString()));
    applying_ = true;
    tabs_->setCurrentIndex(index < 0 ? 0 : index);
    applying_ = false;
}

void SettingsView::setShowSignInSheet(bool show) {
    if (show == showSignInSheet_)
        return;
    if (!show) {
        showSignInSheet_ = false;
        if (sheet_)
            sheet_->close();
        return;
    }
    // Without a sheet to show the request ends at once rather than staying up with nothing on screen.
    if (!sheetFactory_)
        return;
    showSignInSheet_ = true;
    auto* dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(dialog);
    QPointer<QDialog> guarded(dialog);
    layout->addWidget(sheetFactory_([guarded] {
        if (guarded)
            guarded->close();
    }));
    // However the sheet goes (dismissed, closed by the window system), the flag goes down with it.
    auto lower = [this, dialog] {
        if (sheet_ != dialog)
            return;
        sheet_ = nullptr;
        showSignInSheet_ = false;
    };
    connect(dialog, &QDialog::finished, this, lower);
    connect(dialog, &QObject::destroyed, this, lower);
    sheet_ = dialog;
    dialog->show();
}

} // namespace quillmark
