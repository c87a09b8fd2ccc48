#include "ui/account/LoginSheetView.h"

#include "ui/account/LoginView.h"

#include <QHideEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmark {

LoginSheetView::LoginSheetView(AuthService& authService, Binding showSignInSheet, QWidget* parent)
    : QDialog(parent), authService_(authService), binding_(std::move(showSignInSheet)) {
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);
    setMinimumHeight(minimumSheetHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 28);
    layout->addStretch(1);
    login_ = new LoginView(authService_, this);
    layout->addWidget(login_, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    notNow_ = new QPushButton(tr("Not Now"), this);
    notNow_->setFlat(true);
    notNow_->setAutoDefault(false);
    QFont small = notNow_->font();
    small.setPointSize(12);
    notNow_->setFont(small);
    notNow_->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(notNow_, 0, Qt::AlignHCenter);
    connect(notNow_, &QPushButton::clicked, this, &QDialog::reject);

    // The first report is the value at opening and a token refresh assigns true again: only a change to
    // signed in closes the sheet.
    loginToken_ = authService_.observeLoggedIn([this](bool loggedIn) {
        const bool changedToSignedIn = observed_ && loggedIn && !lastLoggedIn_;
        observed_ = true;
        lastLoggedIn_ = loggedIn;
        if (changedToSignedIn) {
            lowerFlag();
            close();
        }
    });
}

LoginSheetView::~LoginSheetView() {
    authService_.removeLoginObserver(loginToken_);
}

void LoginSheetView::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    // Minimising the parent window keeps the sheet's request; every other way out lowers it.
    if (!event->spontaneous())
        lowerFlag();
}

void LoginSheetView::lowerFlag() {
    if (binding_.get && binding_.get() && binding_.set)
        binding_.set(false);
}

} // namespace quillmark
