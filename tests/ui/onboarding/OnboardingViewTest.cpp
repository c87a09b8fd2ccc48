#include "OnboardingFixtures.h"
#include "support/LayoutCheck.h"
#include "support/WaitUntil.h"
#include "support/WindowKeys.h"
#include "ui/account/LoginView.h"
#include "ui/onboarding/AccessibilityStep.h"
#include "ui/onboarding/TryItStep.h"
#include "ui/onboarding/WelcomeDemoStep.h"
#include "ui/style/StyledButton.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace quillmark::test {
namespace {

bool showsText(const QWidget& root, const QString& text) {
    for (const QLabel* label : root.findChildren<QLabel*>())
        if (label->isVisibleTo(&root) && label->text() == text)
            return true;
    return false;
}

// The pages that are not on their way out.
template <typename Page> Page* current(const OnboardingView& view) {
    return qobject_cast<Page*>(view.currentPage());
}

TEST(OnboardingModelTest, TheDirectionIsSetBeforeTheStepAndTheStepStaysInRange) {
    OnboardingModel model(false, {});
    QList<std::pair<bool, qint64>> seen;
    model.onChange = [&] { seen.append({model.isForward(), model.step()}); };
    model.goNext();
    model.goNext();
    model.goBack();
    EXPECT_EQ(seen, (QList<std::pair<bool, qint64>>{{true, 1}, {true, 2}, {false, 1}}));
    model.goBack();
    seen.clear();
    model.goBack();
    EXPECT_TRUE(seen.isEmpty()) << "no page before the first";
    EXPECT_EQ(model.step(), 0);
    EXPECT_FALSE(model.isForward());
    for (int i = 0; i < 10; ++i)
        model.goNext();
    EXPECT_EQ(model.step(), 5);
}

TEST(OnboardingViewTest, TheNavigationFollowsStepPermissionAndAccount) {
    struct Expected {
        bool back;
        QString signedOutLabel;
        QString signedInLabel;
        bool enabledWhenRefused;
    };
    const QString next = QStringLiteral("Next");
    const Expected table[] = {
        {false, next, next, true},
        {true, next, next, true},
        {true, next, next, false},
        {true, next, next, true},
        {true, QStringLiteral("Continue without an account"), next, true},
        {true, QStringLiteral("Start Using Quillmark"), QStringLiteral("Start Using Quillmark"), true},
    };
    for (const bool granted : {false, true}) {
        for (const bool signedIn : {false, true}) {
            OnboardingServices services;
            services.permission.trusted = granted;
            services.auth.loggedIn = signedIn;
            std::unique_ptr<OnboardingView> view(services.make());
            view->show();
            for (qint64 step = 0; step < 6; ++step) {
                SCOPED_TRACE(testing::Message()
                             << "step " << step << " granted " << granted << " signed in " << signedIn);
                ASSERT_EQ(view->model().step(), step);
                const Expected& expected = table[step];
                EXPECT_EQ(view->backButton()->isVisibleTo(view.get()), expected.back);
                EXPECT_EQ(view->forwardButton()->text(), signedIn ? expected.signedInLabel : expected.signedOutLabel);
                const bool enabled = granted || expected.enabledWhenRefused;
                EXPECT_EQ(view->forwardButton()->isEnabled(), enabled);
                EXPECT_DOUBLE_EQ(view->forwardButton()->dimmedOpacity(), enabled ? 1.0 : 0.5);
                const QList<QColor> colours = view->segmentColours();
                ASSERT_EQ(colours.size(), 6);
                const QColor accent = view->palette().color(QPalette::Active, QPalette::Highlight);
                for (qsizetype index = 0; index < colours.size(); ++index)
                    EXPECT_EQ(colours[index] == accent, index <= step) << "segment " << index;
                view->goNext();
            }
            EXPECT_EQ(services.completions, 0);
        }
    }
}

TEST(OnboardingViewTest, ClicksMoveThePagesAndTheLastButtonCompletesOnce) {
    OnboardingServices services;
    services.permission.trusted = false;
    std::unique_ptr<OnboardingView> view(services.make());
    view->show();
    view->forwardButton()->click();
    view->forwardButton()->click();
    ASSERT_EQ(view->model().step(), 2);
    view->forwardButton()->click();
    EXPECT_EQ(view->model().step(), 2) << "a disabled Next does nothing";
    view->backButton()->click();
    EXPECT_EQ(view->model().step(), 1);
    EXPECT_FALSE(view->model().isForward());
    services.permission.trusted = true;
    view->forwardButton()->click();
    ASSERT_NE(current<AccessibilityStep>(*view), nullptr);
    EXPECT_TRUE(view->forwardButton()->isEnabled()) << "the page read the answer on appearance";
    for (int i = 0; i < 3; ++i)
        view->forwardButton()->click();
    ASSERT_EQ(view->model().step(), 5);
    view->forwardButton()->click();
    view->forwardButton()->click();
    EXPECT_EQ(services.completions, 1);
}

TEST(OnboardingViewTest, ReturnPressesTheForwardButtonAndTheKeyboardSeesWhereTheFocusIs) {
    OnboardingServices services;
    std::unique_ptr<OnboardingView> view(services.make());
    activate(view.get());
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() != nullptr; }));
    systemKeyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(view->model().step(), 1);
    systemKeyClick(QApplication::focusWidget(), Qt::Key_Enter);
    EXPECT_EQ(view->model().step(), 2);

    // Tabbing onto a button draws its focus ring; a click does not.
    auto* forward = static_cast<StyledButton*>(view->forwardButton());
    auto* back = static_cast<StyledButton*>(view->backButton());
    back->setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(back->showsFocusRing());
    systemKeyClick(back, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), forward);
    EXPECT_TRUE(forward->showsFocusRing());
    EXPECT_FALSE(back->showsFocusRing());
}

// Return alone walks every page to the end, each key going where the window system sends it: to the focused widget,
// or to the window when none has the focus. A page that goes takes its focused widget with it.
// With a service to sign in to, and in a copy without one (whose account page has nothing to focus).
TEST(OnboardingViewTest, ReturnAloneWalksEveryPageToTheEnd) {
    for (const bool service : {true, false}) {
        SCOPED_TRACE(service);
        OnboardingServices services;
        services.permission.trusted = true;
        services.client.available = service;
        // In a window of its own, as the program shows it: a key the window itself gets reaches no page.
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        OnboardingView* view = services.make();
        layout->addWidget(view);
        activate(&window);
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() != nullptr; }));
        for (qint64 step = 0; step < 6; ++step) {
            SCOPED_TRACE(step);
            ASSERT_EQ(view->model().step(), step);
            // Each page's own waits run out (the practice field takes the keyboard half a second after it shows).
            services.timer->advanceBy(1000);
            drainEvents();
            QWidget* receiver = QApplication::focusWidget();
            EXPECT_TRUE(receiver && view->isAncestorOf(receiver)) << "the keys go past the pages";
            systemKeyClick(receiver ? receiver : &window, Qt::Key_Return);
            // The page that went is deleted on a later turn.
            drainEvents();
        }
        EXPECT_EQ(services.completions, 1);
    }
}

// The account page of a copy without a service shows its sentence whole.
TEST(OnboardingViewTest, TheAccountPageWithoutAServiceShowsItsTextWhole) {
    OnboardingServices services;
    services.permission.trusted = true;
    services.client.available = false;
    std::unique_ptr<OnboardingView> view(services.make());
    view->show();
    for (int i = 0; i < 4; ++i)
        view->goNext();
    // The slide ends and the page that went is gone.
    ASSERT_TRUE(waitUntil([&] { return view->loginView() && view->currentPage()->pos().x() == 0; }));
    drainEvents();
    EXPECT_EQ(layoutProblems(view->currentPage()).join(QLatin1Char('\n')).toStdString(), "");
}

TEST(OnboardingViewTest, AnUnreachableAccessibilityBusIsSaidAndDoesNotHoldNextBack) {
    OnboardingServices services;
    services.permission.trusted = true; // the keys can be read and sent
    services.busReachable = false;
    std::unique_ptr<OnboardingView> view(services.make());
    view->show();
    view->goNext();
    view->goNext();
    auto* step = current<AccessibilityStep>(*view);
    ASSERT_NE(step, nullptr);
    EXPECT_TRUE(step->busNote()->isVisibleTo(step));
    EXPECT_TRUE(step->busNote()->text().contains(QStringLiteral("fill-in")));
    EXPECT_TRUE(view->forwardButton()->isEnabled());
    view->forwardButton()->click();
    EXPECT_EQ(view->model().step(), 3);

    // A reachable bus needs no sentence.
    services.busReachable = true;
    view->goBack();
    step = current<AccessibilityStep>(*view);
    ASSERT_NE(step, nullptr);
    EXPECT_FALSE(step->busNote()->isVisibleTo(step));
}

TEST(OnboardingViewTest, TrustedAtCreationNextOnThePermissionPageIsEnabledAtOnce) {
    OnboardingServices services;
    services.permission.trusted = true;
    std::unique_ptr<OnboardingView> view(services.make());
    EXPECT_TRUE(view->model().accessibilityGranted());
    view->goNext();
    view->goNext();
    EXPECT_TRUE(view->forwardButton()->isEnabled());
    EXPECT_EQ(services.timer->now, 0) << "no tick was needed";
}

TEST(OnboardingViewTest, EveryChangeOfStepMakesANewPage) {
    OnboardingServices services;
    std::unique_ptr<OnboardingView> view(services.make());
    view->show();
    OnboardingPage* first = view->currentPage();
    ASSERT_NE(current<WelcomeDemoStep>(*view), nullptr);
    view->goNext();
    view->goBack();
    ASSERT_NE(current<WelcomeDemoStep>(*view), nullptr);
    EXPECT_NE(view->currentPage(), first);
    EXPECT_EQ(current<WelcomeDemoStep>(*view)->phase(), WelcomeDemoStep::DemoPhase::idle);
    EXPECT_EQ(current<WelcomeDemoStep>(*view)->displayedText(), QString());
}

TEST(OnboardingViewTest, TheGateHoldsThePagesBackWhileThePolicyIsCheckingOrRequired) {
    OnboardingServices services(false);
    ASSERT_TRUE(services.shell.policy->status().isChecking());
    std::unique_ptr<OnboardingView> view(services.make());
    view->show();
    EXPECT_TRUE(view->showsGate());
    EXPECT_EQ(view->currentPage(), nullptr);
    EXPECT_TRUE(view->viewLibraryButton()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->forwardButton()->isVisibleTo(view.get()));

    services.setPolicy(false);
    EXPECT_FALSE(view->showsGate());
    ASSERT_NE(current<WelcomeDemoStep>(*view), nullptr);
    const QColor accent = view->palette().color(QPalette::Active, QPalette::Highlight);
    EXPECT_EQ(view->segmentColours().count(accent), 1);

    for (int i = 0; i < 3; ++i)
        view->goNext();
    ASSERT_NE(current<TryItStep>(*view), nullptr);
    current<TryItStep>(*view)->field()->setText(QStringLiteral("abc"));
    services.setPolicy(true);
    EXPECT_TRUE(view->showsGate());
    services.setPolicy(false);
    EXPECT_FALSE(view->showsGate());
    ASSERT_NE(current<TryItStep>(*view), nullptr);
    EXPECT_EQ(view->model().step(), 3);
    EXPECT_TRUE(view->model().isForward());
    EXPECT_EQ(current<TryItStep>(*view)->field()->text(), QString());
    EXPECT_FALSE(current<TryItStep>(*view)->expanded());
}

TEST(OnboardingViewTest, ViewLibraryOnTheGateCompletesOnce) {
    OnboardingServices services(false);
    services.shell.makeRequired();
    std::unique_ptr<OnboardingView> view(services.make());
    view->show();
    ASSERT_TRUE(view->showsGate());
    view->viewLibraryButton()->click();
    view->viewLibraryButton()->click();
    EXPECT_EQ(services.completions, 1);
}

TEST(OnboardingViewTest, TheAccountPageFollowsTheSignInAndShowsTheAddressAsPlainText) {
    OnboardingServices services;
    std::unique_ptr<OnboardingView> view(services.make());
    view->show();
    for (int i = 0; i < 4; ++i)
        view->goNext();
    EXPECT_TRUE(showsText(*view, QStringLiteral("Account is optional")));
    ASSERT_NE(view->loginView(), nullptr);
    EXPECT_EQ(view->forwardButton()->text(), QStringLiteral("Continue without an account"));

    services.auth.handleSignInSuccess(SignInUser{QStringLiteral("u"), QStringLiteral("<b>me</b>@example.test")});
    QApplication::processEvents();
    EXPECT_TRUE(showsText(*view, QStringLiteral("Signed In")));
    EXPECT_TRUE(showsText(*view, QStringLiteral("<b>me</b>@example.test")));
    for (const QLabel* label : view->findChildren<QLabel*>()) {
        if (label->text().contains(QStringLiteral("example.test"))) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
    }
    EXPECT_FALSE(showsText(*view, QStringLiteral("Account is optional")));
    EXPECT_EQ(view->loginView(), nullptr);
    EXPECT_EQ(view->forwardButton()->text(), QStringLiteral("Next"));
    EXPECT_TRUE(view->forwardButton()->isEnabled());
}

} // namespace
} // namespace quillmark::test
