#include "ui/account/LoginView.h"

#include <QGuiApplication>
#include <QHideEvent>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

namespace quillmark {

namespace {

QLabel* makeLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

} // namespace

ProviderSignInButton::ProviderSignInButton(Provider provider, SignInClient& client, Success onSuccess,
                                           Failure onFailure, QWidget* parent)
    : QPushButton(label(provider), parent), provider_(provider), client_(client), onSuccess_(std::move(onSuccess)),
      onFailure_(std::move(onFailure)) {
    connect(this, &QPushButton::clicked, this, [this] {
        if (busy_)
            client_.cancelSignIn();
        else
            run();
    });
}

QString ProviderSignInButton::label(Provider provider) {
    return provider == Provider::apple ? tr("Sign in with Apple") : tr("Sign in with Google");
}

void ProviderSignInButton::setBusy(bool busy) {
    if (busy == busy_)
        return;
    busy_ = busy;
    setText(busy ? tr("Waiting for the browser… (press to cancel)") : label(provider_));
    Q_EMIT busyChanged(busy);
}

QCoro::Task<> ProviderSignInButton::run() {
    QPointer<ProviderSignInButton> self(this);
    SignInClient* client = &client_;
    const QString provider = provider_ == Provider::apple ? QStringLiteral("apple") : QStringLiteral("google");
    setBusy(true);
    std::optional<SignInUser> user;
    std::exception_ptr error;
    try {
        user = co_await client->signInWithProvider(provider);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    self->setBusy(false);
    if (user)
        self->onSuccess_(*user);
    else
        self->onFailure_(error);
}

LoginView::LoginView(AuthService& authService, QWidget* parent) : QWidget(parent), authService_(authService) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);
    layout->setAlignment(Qt::AlignHCenter);

    auto* icon = new QLabel(this);
    icon->setPixmap(QGuiApplication::windowIcon().pixmap(64, 64));
    icon->setFixedSize(64, 64);
    icon->setScaledContents(true);
    layout->addWidget(icon, 0, Qt::AlignHCenter);

    auto* header = new QVBoxLayout;
    header->setSpacing(6);
    auto* title = makeLabel(tr("Sign In to Quillmark"), this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setBold(true);
    title->setFont(titleFont);
    header->addWidget(title);
    auto* subtitle = makeLabel(tr("Sign in to keep your public snippet pack in sync."), this);
    // Wrapped lines get a fixed measure: a label left to choose its own width wraps narrow and tall.
    subtitle->setFixedWidth(320);
    subtitle->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(subtitle, 0, Qt::AlignHCenter);
    layout->addLayout(header);

    // One of the two sections shows at a time; the hidden one takes no room.
    sections_ = new QWidget(this);
    sections_->setFixedWidth(280);
    auto* sections = new QVBoxLayout(sections_);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(0);

    providerButtons_ = new QWidget(sections_);
    auto* providers = new QVBoxLayout(providerButtons_);
    providers->setSpacing(10);
    providers->setContentsMargins(0, 0, 0, 0);
    SignInClient& client = authService_.signInClient();
    const auto succeeded = [this](const SignInUser& user) { handleSignedIn(user); };
    const auto failed = [this](const std::exception_ptr& error) { mfa_.handleSignInError(error); };
    apple_ = new ProviderSignInButton(ProviderSignInButton::Provider::apple, client, succeeded, failed, this);
    google_ = new ProviderSignInButton(ProviderSignInButton::Provider::google, client, succeeded, failed, this);
    unavailable_ = makeLabel(tr("This copy of Quillmark is not connected to a Quillmark service."), providerButtons_);
    providers->addWidget(unavailable_);
    providers->addWidget(apple_);
    providers->addWidget(google_);
    // Wherever the form is placed, the sentence keeps the lines it wraps to and the buttons their height: a page
    // short of room squeezes them otherwise, and the text is cut.
    unavailable_->setMinimumHeight(unavailable_->heightForWidth(sections_->width()));
    for (QPushButton* button : {static_cast<QPushButton*>(apple_), static_cast<QPushButton*>(google_)})
        button->setMinimumHeight(button->sizeHint().height());
    if (client.canSignIn()) {
        unavailable_->hide();
        // While one flow runs the other provider waits.
        connect(apple_, &ProviderSignInButton::busyChanged, google_, [this](bool busy) { google_->setEnabled(!busy); });
        connect(google_, &ProviderSignInButton::busyChanged, apple_, [this](bool busy) { apple_->setEnabled(!busy); });
    } else {
        apple_->setEnabled(false);
        google_->setEnabled(false);
    }
    sections->addWidget(providerButtons_);

    mfaForm_ = new QWidget(sections_);
    mfaForm_->setObjectName(QStringLiteral("LoginView.mfaForm"));
    auto* form = new QVBoxLayout(mfaForm_);
    form->setSpacing(10);
    form->setContentsMargins(0, 0, 0, 0);
    auto* formTitle = makeLabel(tr("Two-step verification"), mfaForm_);
    QFont headline = formTitle->font();
    headline.setBold(true);
    formTitle->setFont(headline);
    form->addWidget(formTitle);
    auto* instruction = makeLabel(tr("Enter the code from your authenticator app, or a backup code."), mfaForm_);
    instruction->setForegroundRole(QPalette::PlaceholderText);
    form->addWidget(instruction);
    codeField_ = new QLineEdit(mfaForm_);
    codeField_->setPlaceholderText(tr("Verification code"));
    codeField_->setObjectName(QStringLiteral("quillmark-mfa-code"));
    codeField_->setAccessibleName(QStringLiteral("quillmark-mfa-code"));
    codeField_->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    form->addWidget(codeField_);
    verifyButton_ = new QPushButton(tr("Verify and sign in"), mfaForm_);
    verifyButton_->setDefault(true);
    form->addWidget(verifyButton_);
    verifying_ = new QProgressBar(mfaForm_);
    verifying_->setRange(0, 0);
    verifying_->setTextVisible(false);
    verifying_->setMaximumHeight(8);
    form->addWidget(verifying_);
    backButton_ = new QPushButton(tr("Back"), mfaForm_);
    backButton_->setFlat(true);
    form->addWidget(backButton_);
    sections->addWidget(mfaForm_);
    layout->addWidget(sections_, 0, Qt::AlignHCenter);

    feedback_ = makeLabel(QString(), this);
    feedback_->setObjectName(QStringLiteral("quillmark-login-feedback"));
    feedback_->setAccessibleName(QStringLiteral("quillmark-login-feedback"));
    feedback_->setFixedWidth(280);
    QFont feedbackFont = feedback_->font();
    feedbackFont.setPointSize(11);
    feedback_->setFont(feedbackFont);
    QPalette red = feedback_->palette();
    red.setColor(QPalette::WindowText, QColor(255, 59, 48));
    feedback_->setPalette(red);
    layout->addWidget(feedback_, 0, Qt::AlignHCenter);

    connect(codeField_, &QLineEdit::textEdited, &mfa_, &LoginMfaState::setCode);
    connect(codeField_, &QLineEdit::returnPressed, this, &LoginView::startVerify);
    connect(verifyButton_, &QPushButton::clicked, this, &LoginView::startVerify);
    connect(backButton_, &QPushButton::clicked, &mfa_, &LoginMfaState::reset);
    connect(&mfa_, &LoginMfaState::codeChanged, this, &LoginView::refresh);
    connect(&mfa_, &LoginMfaState::errorMessageChanged, this, &LoginView::refresh);
    connect(&mfa_, &LoginMfaState::isVerifyingChanged, this, [this] {
        refresh();
        // The field lost the focus while it was disabled; after a refused code the next one goes straight in.
        if (!mfa_.isVerifying() && mfa_.mfaToken())
            codeField_->setFocus(Qt::OtherFocusReason);
    });
    connect(&mfa_, &LoginMfaState::mfaTokenChanged, this, [this] {
        refresh();
        if (mfa_.mfaToken())
            codeField_->setFocus(Qt::OtherFocusReason);
    });
    refresh();
}

LoginView::~LoginView() {
    // A verification still in flight no longer belongs to a form.
    QSignalBlocker blocker(mfa_);
    mfa_.reset();
}

void LoginView::handleSignedIn(const SignInUser& user) {
    mfa_.reset();
    authService_.handleSignInSuccess(user);
}

void LoginView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Minimising the window keeps the form; a tab change or a closed sheet starts it afresh.
    if (!event->spontaneous())
        mfa_.reset();
}

void LoginView::startVerify() {
    if (mfa_.canVerify())
        mfa_.verify(authService_);
}

void LoginView::refresh() {
    const bool twoStep = mfa_.mfaToken().has_value();
    providerButtons_->setVisible(!twoStep);
    mfaForm_->setVisible(twoStep);
    if (codeField_->text() != mfa_.code())
        codeField_->setText(mfa_.code());
    const bool verifying = mfa_.isVerifying();
    codeField_->setEnabled(!verifying);
    backButton_->setEnabled(!verifying);
    verifyButton_->setVisible(!verifying);
    verifyButton_->setEnabled(mfa_.canVerify());
    verifying_->setVisible(verifying);
    feedback_->setText(mfa_.errorMessage().value_or(QString()));
    feedback_->setVisible(mfa_.errorMessage().has_value());
}

} // namespace quillmark
