#pragma once

#include "account/AuthService.h"

#include <QWidget>

#include <optional>

class QGroupBox;
class QLabel;
class QPushButton;

namespace quillmark {

class LoginView;

// Settings' account page: the signed-in address with "Sign Out", or the sign-in form. Everything it shows
// is read from the account service as it changes; the page stores nothing itself.
class AccountSettingsTab final : public QWidget {
    Q_OBJECT
public:
    explicit AccountSettingsTab(AuthService& authService, QWidget* parent = nullptr);
    ~AccountSettingsTab() override;

    // The section on show: "Signed In" or "Sign In".
    QGroupBox* section() const { return section_; }
    QLabel* emailLabel() const { return email_; }
    QPushButton* signOutButton() const { return signOut_; }
    LoginView* loginView() const { return login_; }

    void signOut();

private:
    void showState(bool loggedIn);

    AuthService& authService_;
    int loginToken_ = 0;
    int stateToken_ = 0;
    std::optional<bool> shown_;
    QGroupBox* section_ = nullptr;
    QLabel* email_ = nullptr;
    QPushButton* signOut_ = nullptr;
    LoginView* login_ = nullptr;
};

} // namespace quillmark
