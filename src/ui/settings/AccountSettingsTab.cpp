#include "ui/settings/AccountSettingsTab.h"

#include "ui/account/LoginView.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmark {

namespace {

// A filled person in a circle, drawn here so the symbol does not depend on the icon theme.
QPixmap personSymbol(int size, const QColor& color, qreal ratio) {
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, size, size));
    painter.fillPath(circle, color);
    painter.setClipPath(circle);
    painter.setBrush(Qt::white);
    painter.setPen(Qt::NoPen);
    const qreal s = size;
    painter.drawEllipse(QRectF(s * 0.34, s * 0.18, s * 0.32, s * 0.32));
    painter.drawEllipse(QRectF(s * 0.18, s * 0.58, s * 0.64, s * 0.6));
    return pixmap;
}

} // namespace

AccountSettingsTab::AccountSettingsTab(AuthService& authService, QWidget* parent)
    : QWidget(parent), authService_(authService) {
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    loginToken_ = authService_.observeLoggedIn([this](bool loggedIn) { showState(loggedIn); });
    // The address may arrive or change after the flag.
    stateToken_ = authService_.observeState([this] {
        if (email_)
            email_->setText(authService_.userEmail().value_or(QString()));
    });
}

AccountSettingsTab::~AccountSettingsTab() {
    authService_.removeLoginObserver(loginToken_);
    authService_.removeStateObserver(stateToken_);
}

void AccountSettingsTab::signOut() {
    // No confirmation and no message: the section follows the service once the sign-out has ended. The
    // sign-out begins on the next turn and belongs to the account service, so it also finishes when the
    // window is closed meanwhile.
    AuthService* service = &authService_;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [service] { service->signOut(); }, Qt::QueuedConnection);
}

void AccountSettingsTab::showState(bool loggedIn) {
    // Every assignment is reported; only a change rebuilds, so a token refresh keeps a form in progress.
    if (shown_ == loggedIn)
        return;
    shown_ = loggedIn;
    // The old section may hold the button whose click led here: it goes on a later turn.
    if (section_) {
        section_->hide();
        section_->deleteLater();
    }
    section_ = nullptr;
    email_ = nullptr;
    signOut_ = nullptr;
    login_ = nullptr;

    if (loggedIn) {
        section_ = new QGroupBox(tr("Signed In"), this);
        auto* rows = new QVBoxLayout(section_);
        auto* row = new QHBoxLayout;
        auto* symbol = new QLabel(section_);
        const int size = QFontInfo(font()).pixelSize() * 2;
        symbol->setPixmap(personSymbol(size, QColor(52, 199, 89), devicePixelRatioF()));
        row->addWidget(symbol, 0, Qt::AlignVCenter);
        email_ = new QLabel(authService_.userEmail().value_or(QString()), section_);
        email_->setTextFormat(Qt::PlainText);
        email_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(email_, 1, Qt::AlignVCenter | Qt::AlignLeading);
        rows->addLayout(row);
        signOut_ = new QPushButton(tr("Sign Out"), section_);
        signOut_->setObjectName(QStringLiteral("quillmark-sign-out"));
        signOut_->setFlat(true);
        signOut_->setCursor(Qt::PointingHandCursor);
        signOut_->setStyleSheet(QStringLiteral("QPushButton { font-size: 12pt; font-weight: 500;"
                                               " color: rgba(255, 59, 48, 0.8); background: rgba(255, 59, 48, 0.1);"
                                               " border: none; border-radius: 6px; padding: 6px 14px; }"));
        connect(signOut_, &QPushButton::clicked, this, &AccountSettingsTab::signOut);
        rows->addWidget(signOut_, 0, Qt::AlignLeading);
    } else {
        section_ = new QGroupBox(tr("Sign In"), this);
        auto* rows = new QVBoxLayout(section_);
        rows->setContentsMargins(rows->contentsMargins().left(), 8, rows->contentsMargins().right(), 8);
        login_ = new LoginView(authService_, section_);
        rows->addWidget(login_);
    }
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, section_);
    section_->show();
}

} // namespace quillmark
