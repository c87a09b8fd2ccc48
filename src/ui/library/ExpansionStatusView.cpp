#include "ui/library/ExpansionStatusView.h"

#include "support/ExpansionEnabledSetting.h"
#include "support/NotificationCenter.h"
#include "support/UserDefaults.h"
#include "ui/shell/PermissionService.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmark {
namespace {

bool showsCaption(ExpansionReadiness readiness) {
    return readiness == ExpansionReadiness::accessibilityRequired ||
           readiness == ExpansionReadiness::monitorUnavailable;
}

} // namespace

QIcon readinessIcon(ExpansionReadiness readiness) {
    const bool ready = readiness == ExpansionReadiness::ready;
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (ready) {
        painter.setBrush(QColor(0x34, 0xc7, 0x59));
        painter.drawEllipse(QRectF(2, 2, 28, 28));
        painter.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(QPolygonF({QPointF(9, 16.5), QPointF(14, 21.5), QPointF(23, 11)}));
    } else {
        QPainterPath triangle;
        triangle.moveTo(16, 2);
        triangle.lineTo(31, 29);
        triangle.lineTo(1, 29);
        triangle.closeSubpath();
        painter.setBrush(QColor(0xff, 0x95, 0x00));
        painter.drawPath(triangle);
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(14.5, 10, 3, 11), 1.5, 1.5);
        painter.drawEllipse(QRectF(14.25, 23, 3.5, 3.5));
    }
    return QIcon(pixmap);
}

ExpansionStatusView::ExpansionStatusView(PermissionService& permissions, ExpansionStatusActions actions,
                                         QWidget* parent)
    : QWidget(parent), permissions_(permissions), actions_(std::move(actions)), icon_(new QLabel(this)),
      title_(new QLabel(this)), detail_(new QLabel(this)), caption_(new QLabel(this)), buttonRow_(new QWidget(this)),
      buttons_(new QHBoxLayout(buttonRow_)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    auto* headline = new QHBoxLayout;
    headline->setSpacing(6);
    const int iconSize = title_->fontMetrics().height();
    icon_->setFixedSize(iconSize, iconSize);
    headline->addWidget(icon_, 0, Qt::AlignVCenter);
    // The identifier is the object's name; a screen reader announces the headline's own words.
    title_->setObjectName(QStringLiteral("expansion-readiness-title"));
    QFont titleFont = title_->font();
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    headline->addWidget(title_, 1);
    layout->addLayout(headline);

    detail_->setObjectName(QStringLiteral("expansion-readiness-detail"));
    caption_->setObjectName(QStringLiteral("expansion-readiness-caption"));
    QFont captionFont = caption_->font();
    captionFont.setPointSizeF(captionFont.pointSizeF() * 0.85);
    caption_->setFont(captionFont);
    caption_->setForegroundRole(QPalette::PlaceholderText);
    for (QLabel* label : {title_, detail_, caption_}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    }
    layout->addWidget(detail_);
    layout->addWidget(caption_);
    caption_->setText(helpCaption());

    buttons_->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(buttonRow_);

    observerToken_ = permissions_.addObserver([this] { refresh(); });
    refresh();
}

ExpansionStatusView::~ExpansionStatusView() {
    permissions_.removeObserver(observerToken_);
}

QString ExpansionStatusView::helpCaption() {
    return tr("Already turned on? Log out and back in so that your applications start with accessibility, then "
              "choose Check Again.");
}

void ExpansionStatusView::openAccessibilitySettings() {
    if (actions_.openAccessibilitySettings)
        actions_.openAccessibilitySettings();
}

void ExpansionStatusView::enableExpansion() {
    // Written before the post, so the check the post schedules already sees it.
    if (actions_.defaults)
        setExpansionEnabled(*actions_.defaults, true);
    requestPermissionRecheck();
}

void ExpansionStatusView::requestPermissionRecheck() {
    if (actions_.notifications)
        actions_.notifications->post(notifications::expansionPermissionRecheck);
}

QStringList ExpansionStatusView::buttonTitles() const {
    QStringList titles;
    for (int i = 0; i < buttons_->count(); ++i) {
        if (auto* button = qobject_cast<QPushButton*>(buttons_->itemAt(i)->widget()))
            titles.append(button->text());
    }
    return titles;
}

bool ExpansionStatusView::showsHelpCaption() const {
    return !caption_->isHidden();
}

void ExpansionStatusView::refresh() {
    const ExpansionReadiness readiness = permissions_.readiness();
    icon_->setPixmap(readinessIcon(readiness).pixmap(icon_->size()));
    title_->setText(readinessTitle(readiness));
    detail_->setText(readinessDetail(readiness));
    caption_->setHidden(!showsCaption(readiness));

    while (QLayoutItem* item = buttons_->takeAt(0)) {
        // The pressed button may be the one that led here: it goes once its click is over.
        if (QWidget* old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    auto addButton = [this](const QString& title, void (ExpansionStatusView::*action)()) {
        auto* button = new QPushButton(title, buttonRow_);
        QFont font = button->font();
        font.setPointSizeF(font.pointSizeF() * 0.9);
        button->setFont(font);
        connect(button, &QPushButton::clicked, this, action);
        buttons_->addWidget(button);
    };
    if (showsCaption(readiness))
        addButton(tr("Open Accessibility Settings"), &ExpansionStatusView::openAccessibilitySettings);
    if (readiness == ExpansionReadiness::paused)
        addButton(tr("Enable Expansion"), &ExpansionStatusView::enableExpansion);
    if (readiness != ExpansionReadiness::checking && readiness != ExpansionReadiness::ready)
        addButton(tr("Check Again"), &ExpansionStatusView::requestPermissionRecheck);
    buttons_->addStretch(1);
    buttonRow_->setHidden(buttons_->count() == 1);
}

} // namespace quillmark
