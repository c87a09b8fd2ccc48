// The settings window on its Account page over the application's account services (the sign-in client and the
// account service as the program composes them), pointed at a sign-in service given on the command line; the
// program itself takes its service from the build. The user's browser is the scripted one of the tests.
//
//   qm_account_host ORIGIN SCREENSHOT_DIR
//
// Output lines, each once the window shows it:
//   SCREENSHOT <name> <path>   the window was saved: "signin", "twostep-failed", "account"
//   GOOGLE <x> <y>             where "Sign in with Google" is (root coordinates)
//   TWOSTEP                    the two-step form is shown
//   CODEFIELD <n>              the verification field has the keyboard, for the n-th time
//   FEEDBACK <text>            the line under the form, after a verification
//   SIGNEDIN <plain 0|1> <text> the Account page shows the signed-in address (1: as plain text)
//   DONE
#include "HostOutput.h"

#include "app/AccountComposition.h"
#include "library/SharedSnippetCache.h"
#include "support/Clock.h"
#include "support/FakeUserDefaults.h"
#include "support/InMemoryKeychain.h"
#include "support/LoopbackService.h"
#include "support/NotificationCenter.h"
#include "support/Scheduler.h"
#include "support/TestDatabase.h"
#include "ui/account/LoginView.h"
#include "ui/settings/AccountSettingsTab.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/SettingsWindowController.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <functional>

using namespace quillmark;

namespace {

using quillmark::test::writeLine;

// Calls back on every event that can change whether the watched field takes typed keys. A refused code is
// answered by the loopback service within a few milliseconds, faster than any poll: the field's loss and return
// of the keyboard are seen as they happen.
class FocusWatch final : public QObject {
public:
    explicit FocusWatch(std::function<void()> changed) : changed_(std::move(changed)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::EnabledChange:
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
            // After the event is handled, so the widget's state is the new one.
            QTimer::singleShot(0, this, [this] { changed_(); });
            changed_();
            break;
        default:
            break;
        }
        return false;
    }

private:
    std::function<void()> changed_;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("qm_account_host"));
    if (argc < 3)
        return 2;
    const QString origin = QString::fromLocal8Bit(argv[1]);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(folder);

    TestDatabase database;
    SharedSnippetCache cache(database.queue());
    FakeUserDefaults defaults;
    defaults.set(SettingsView::selectedTabKey, QStringLiteral("account"));
    NotificationCenter notifications;
    QtScheduler scheduler(&app);
    InMemoryKeychain keychain;
    test::ScriptedBrowser browser;
    const auto account =
        AccountServices::compose({origin, QStringLiteral("pk-desktop"), browser.opener()},
                                 {keychain, scheduler, notifications, defaults, cache, Clock::system(), nullptr});
    AuthService& auth = account->auth();
    auth.initialize();

    QPointer<AccountSettingsTab> tab;
    SettingsWindowController settings([&] {
        SettingsView::Pages pages;
        pages.account = [&] {
            tab = new AccountSettingsTab(auth);
            return tab.data();
        };
        return new SettingsView(defaults, pages);
    });
    settings.showWindow();

    const auto save = [&](const char* name) {
        QWidget* window = settings.window();
        // Layouts settle and the window is painted before the server is asked for its pixels.
        QApplication::processEvents();
        window->repaint();
        const QString path = folder + QStringLiteral("/account-") + QLatin1String(name) + QStringLiteral(".png");
        if (quillmark::test::saveWindowPicture(window->winId(), path))
            writeLine("SCREENSHOT " + QByteArray(name) + ' ' + path.toUtf8());
    };

    enum class Stage { signIn, waitingForTwoStep, twoStep, signedIn };
    Stage stage = Stage::signIn;
    int focusCount = 0;
    bool fieldHadFocus = false;
    bool feedbackShown = false;
    FocusWatch* focusWatch = nullptr;
    const auto checkFocus = [&] {
        QWidget* window = settings.window();
        LoginView* login = tab ? tab->loginView() : nullptr;
        if (stage != Stage::twoStep || !window || !login)
            return;
        const bool hasFocus =
            window->isActiveWindow() && login->codeField()->hasFocus() && login->codeField()->isEnabled();
        if (hasFocus && !fieldHadFocus)
            writeLine("CODEFIELD " + QByteArray::number(++focusCount));
        fieldHadFocus = hasFocus;
    };
    auto* poll = new QTimer(&app);
    QObject::connect(poll, &QTimer::timeout, &app, [&] {
        QWidget* window = settings.window();
        if (!tab || !window || !window->windowHandle() || !window->windowHandle()->isExposed())
            return;
        LoginView* login = tab->loginView();
        switch (stage) {
        case Stage::signIn: {
            if (!login || !login->googleButton()->isVisible())
                return;
            save("signin");
            const QPoint centre = login->googleButton()->mapToGlobal(login->googleButton()->rect().center());
            writeLine("GOOGLE " + QByteArray::number(centre.x()) + ' ' + QByteArray::number(centre.y()));
            stage = Stage::waitingForTwoStep;
            return;
        }
        case Stage::waitingForTwoStep:
            if (!login || !login->mfaForm()->isVisible())
                return;
            writeLine("TWOSTEP");
            stage = Stage::twoStep;
            focusWatch = new FocusWatch(checkFocus);
            focusWatch->setParent(login);
            login->codeField()->installEventFilter(focusWatch);
            checkFocus();
            return;
        case Stage::twoStep: {
            if (tab->emailLabel()) {
                const bool plain = tab->emailLabel()->textFormat() == Qt::PlainText;
                writeLine("SIGNEDIN " + QByteArray(plain ? "1 " : "0 ") + tab->emailLabel()->text().toUtf8());
                save("account");
                writeLine("DONE");
                stage = Stage::signedIn;
                QTimer::singleShot(0, &app, &QApplication::quit);
                return;
            }
            if (!login)
                return;
            checkFocus();
            const bool failed = !login->mfa().isVerifying() && login->feedback()->isVisible();
            if (failed && !feedbackShown) {
                writeLine("FEEDBACK " + login->feedback()->text().toUtf8());
                save("twostep-failed");
            }
            feedbackShown = failed;
            return;
        }
        case Stage::signedIn:
            return;
        }
    });
    poll->start(20);
    return app.exec();
}
