#pragma once

#include "account/AuthService.h"

#include <QDialog>

#include <functional>

class QPushButton;

namespace quillmark {

class LoginView;

// The sign-in form as a window-modal sheet, bound to its presenter's request flag. It closes itself when an
// account becomes signed in; closing it any way lowers the flag.
class LoginSheetView final : public QDialog {
    Q_OBJECT
public:
    struct Binding {
        std::function<bool()> get;
        std::function<void(bool)> set;
    };

    static constexpr int sheetWidth = 380;
    static constexpr int minimumSheetHeight = 400;

    LoginSheetView(AuthService& authService, Binding showSignInSheet, QWidget* parent = nullptr);
    ~LoginSheetView() override;

    LoginView* loginView() const { return login_; }
    QPushButton* notNowButton() const { return notNow_; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void lowerFlag();

    AuthService& authService_;
    Binding binding_;
    int loginToken_ = 0;
    bool lastLoggedIn_ = false;
    bool observed_ = false;
    LoginView* login_ = nullptr;
    QPushButton* notNow_ = nullptr;
};

} // namespace quillmark
