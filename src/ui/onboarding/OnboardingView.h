#pragma once

#include "ui/onboarding/OnboardingModel.h"
#include "ui/onboarding/OnboardingTimer.h"
#include "ui/shell/ShellEnvironment.h"

#include <QDate>
#include <QWidget>

#include <functional>
#include <memory>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QStackedLayout;
class QVariantAnimation;

namespace quillmark {

class AppUpdateService;
class AuthService;
class LoginView;
class OnboardingPage;
class PermissionService;
class RequiredUpdateService;
class StyledButton;

// The first-run wizard: six pages under a row of progress segments, with "Back" and a forward button below.
// While the required-update policy holds expansion back (checking or required) it shows the policy notice and
// "View library" instead. It writes nothing itself: it ends by calling the completion it was given.
class OnboardingView final : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize fixedSize{580, 620};
    static constexpr int transitionMs = 350;

    struct Services {
        AuthService& auth;
        RequiredUpdateService& requiredUpdates;
        AppUpdateService& updates;
        PermissionService& permissions;
        // The trust answer, read without waiting.
        std::function<bool()> isProcessTrusted;
        ShellEnvironment environment;
        std::shared_ptr<OnboardingTimer> timer = OnboardingTimer::precise();
        std::function<QDate()> today = [] { return QDate::currentDate(); };
        // Whether the accessibility bus answers, read without waiting; unset: it does.
        std::function<bool()> accessibilityReachable = {};
    };

    OnboardingView(Services services, std::function<void()> onComplete, qint64 totalSteps = 6,
                   QWidget* parent = nullptr);
    ~OnboardingView() override;

protected:
    // Return and Enter press the forward button, as a dialog's default button; the other keys go on as usual.
    void keyPressEvent(QKeyEvent* event) override;

public:

    const OnboardingModel& model() const { return model_; }
    void goNext();
    void goBack();

    // Whether the update gate is on show instead of the pages.
    bool showsGate() const;
    // The page on show (the one coming in while pages change); null while the gate shows.
    OnboardingPage* currentPage() const { return page_; }
    StyledButton* backButton() const { return back_; }
    StyledButton* forwardButton() const { return forward_; }
    QPushButton* viewLibraryButton() const { return viewLibrary_; }
    // The colours the progress segments are heading to.
    QList<QColor> segmentColours() const;
    // The embedded sign-in form on the account page while signed out.
    LoginView* loginView() const;

private:
    void showPagesOrGate();
    void buildPage(bool animated);
    OnboardingPage* makePage();
    OnboardingPage* makeAccountStep();
    void refreshNavigation();
    void refreshSegments(bool animated);
    void accountStateChanged();

    Services services_;
    OnboardingModel model_;
    int loginToken_ = 0;
    int stateToken_ = 0;
    bool gated_ = false;
    bool loggedIn_ = false;

    QStackedLayout* modes_ = nullptr;
    QWidget* gate_ = nullptr;
    QPushButton* viewLibrary_ = nullptr;
    QWidget* pages_ = nullptr;
    QList<QWidget*> segments_;
    QList<QColor> segmentTargets_;
    QList<QVariantAnimation*> segmentAnimations_;
    QWidget* pageArea_ = nullptr;
    OnboardingPage* page_ = nullptr;
    StyledButton* back_ = nullptr;
    StyledButton* forward_ = nullptr;
};

} // namespace quillmark
