#include "ui/shell/AccessibilitySettingsOpener.h"
#include "ui/shell/RequiredUpdateLayout.h"
#include "ui/shell/RequiredUpdateNotice.h"
#include "ui/shell/StatsWindowController.h"
#include "ui/shell/UpdateSettingsTab.h"
#include "ui/shell/WindowShortcuts.h"

#include "ShellFixtures.h"
#include "support/WaitUntil.h"
#include "support/WindowKeys.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace quillmark;
using namespace quillmark::test;

namespace {

QString labelText(const QWidget& root, const char* name) {
    const auto* label = root.findChild<QLabel*>(QLatin1String(name));
    return label ? label->text() : QString();
}

bool has(const QWidget& root, const char* name) {
    return root.findChild<QWidget*>(QLatin1String(name)) != nullptr;
}

QPushButton* button(const QWidget& root, const char* name) {
    return root.findChild<QPushButton*>(QLatin1String(name));
}

class ShellWidgetsTest : public ::testing::Test {
protected:
    ShellServices services;
    QList<QString> settingsOpened;

    ShellEnvironment environment(QLocale locale = QLocale(QLocale::English)) {
        ShellEnvironment env;
        env.defaults = &services.defaults;
        env.showSettingsWindow = [this] {
            settingsOpened.append(services.defaults.string("settings.selectedTab").value_or(""));
        };
        env.locale = locale;
        env.supportAddress = QStringLiteral("help@service.example");
        return env;
    }
};

TEST_F(ShellWidgetsTest, AllowedShowsNoNoticeAndTheContentAlone) {
    services.makeAllowed();
    ASSERT_EQ(services.policy->status().kind, RequiredUpdateStatus::Kind::allowed);
    RequiredUpdateNotice notice(*services.policy, *services.updates, environment());
    EXPECT_FALSE(notice.hasContent());
    EXPECT_FALSE(has(notice, "noticeTitle"));
    EXPECT_EQ(notice.accessibleName(), "");

    auto* content = new QLabel("library");
    RequiredUpdateLayout layout(*services.policy, *services.updates, content, environment());
    layout.resize(400, 300);
    layout.show();
    EXPECT_FALSE(layout.showsNotice());
    EXPECT_FALSE(layout.findChild<QWidget*>("requiredUpdateSeparator")->isVisible());
    EXPECT_TRUE(content->isVisible());
    EXPECT_EQ(content->height(), 300);

    UpdateSettingsTab tab(*services.updates, *services.policy, environment());
    tab.show();
    EXPECT_FALSE(tab.findChild<QGroupBox*>("noticeSection")->isVisible());
    EXPECT_TRUE(tab.findChild<QGroupBox*>("updatesSection")->isVisible());
}

TEST_F(ShellWidgetsTest, CheckingShowsTheWaitingTextAndNoRetry) {
    RequiredUpdateNotice notice(*services.policy, *services.updates, environment());
    EXPECT_EQ(labelText(notice, "noticeTitle"), "Checking required updates…");
    EXPECT_FALSE(button(notice, "retryButton"));

    auto* content = new QLabel("library");
    RequiredUpdateLayout layout(*services.policy, *services.updates, content, environment());
    layout.show();
    EXPECT_TRUE(layout.showsNotice());
    EXPECT_TRUE(layout.findChild<QWidget*>("requiredUpdateSeparator")->isVisible());
    // Found by its identifier; a screen reader hears its headline, not the identifier.
    EXPECT_EQ(layout.notice()->objectName(), "required-update-notice");
    EXPECT_EQ(layout.notice()->accessibleName(), "Checking required updates…");
}

TEST_F(ShellWidgetsTest, RequiredShowsTheReleaseAndTheMessageInTheUsersLanguage) {
    services.makeRequired();
    RequiredUpdateNotice english(*services.policy, *services.updates, environment(QLocale(QLocale::English)));
    EXPECT_EQ(labelText(english, "noticeTitle"), "Update required to use text expansion");
    EXPECT_EQ(english.accessibleName(), "Update required to use text expansion");
    EXPECT_EQ(labelText(english, "noticeAvailable"), "Available: Quillmark 2.4.0 (240)");
    EXPECT_EQ(labelText(english, "noticeMessage"), EnvelopeSpec().messageEn);
    EXPECT_TRUE(labelText(english, "noticeInstallerNote").endsWith("contact help@service.example."));
    EXPECT_FALSE(has(english, "noticeOfflineNote"));
    for (const char* name : {"updateNowButton", "backUpButton", "quitButton", "retryButton"})
        EXPECT_TRUE(button(english, name)) << name;

    RequiredUpdateNotice korean(*services.policy, *services.updates, environment(QLocale(QLocale::Korean)));
    EXPECT_EQ(labelText(korean, "noticeMessage"), EnvelopeSpec().messageKo);

    EXPECT_EQ(RequiredUpdateNotice::policyMessage("", "한국어", QLocale(QLocale::English)), "");
    EXPECT_EQ(RequiredUpdateNotice::policyMessage("English", "", QLocale(QLocale::Korean)), "");
}

TEST_F(ShellWidgetsTest, ServerTextIsShownAsPlainText) {
    auto spec = services.spec();
    spec.messageEn = QStringLiteral("<b>Update</b> <a href=\"https://evil.example\">now</a>");
    services.accept(spec);
    RequiredUpdateNotice notice(*services.policy, *services.updates, environment());
    const auto* message = notice.findChild<QLabel*>("noticeMessage");
    ASSERT_TRUE(message);
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    EXPECT_EQ(message->text(), spec.messageEn);
    EXPECT_FALSE(message->openExternalLinks());
    EXPECT_FALSE(Qt::mightBeRichText(message->toolTip()) && message->toolTip().contains("<b>"));
}

TEST_F(ShellWidgetsTest, OfflineNoteRetryStateAndTheWayOut) {
    services.makeRequired();
    services.failCheck(); // the held copy stays: now a cached verdict
    ASSERT_TRUE(services.policy->usingCachedPolicy());
    int quits = 0;
    auto env = environment();
    env.quit = [&quits] { ++quits; };
    RequiredUpdateNotice notice(*services.policy, *services.updates, env);
    EXPECT_EQ(labelText(notice, "noticeOfflineNote"),
              "Offline: using the last verified update policy until it expires.");

    services.policy->checkPolicy(); // a check runs: retry is disabled until it ends
    EXPECT_FALSE(button(notice, "retryButton")->isEnabled());
    services.pending.takeFirst()(FetchResult{services.spec().json(), FetchError::none});
    ASSERT_TRUE(button(notice, "retryButton"));
    EXPECT_TRUE(button(notice, "retryButton")->isEnabled());

    button(notice, "retryButton")->click();
    EXPECT_TRUE(services.pending.isEmpty()) << "the retry starts on the next turn of the loop";
    drainEvents();
    EXPECT_EQ(services.pending.size(), 1);

    button(notice, "backUpButton")->click();
    EXPECT_EQ(settingsOpened, QList<QString>{"data"});
    button(notice, "quitButton")->click();
    EXPECT_EQ(quits, 1);
}

TEST_F(ShellWidgetsTest, UpdaterThatFailedToStartLeavesUpdateNowUsable) {
    services.makeRequired();
    services.driver->failStarts = 1;
    services.updates->start();
    RequiredUpdateNotice notice(*services.policy, *services.updates, environment());
    EXPECT_TRUE(has(notice, "updaterFailedNote"));
    ASSERT_TRUE(button(notice, "updateNowButton"));
    EXPECT_TRUE(button(notice, "updateNowButton")->isEnabled());

    button(notice, "updateNowButton")->click(); // starts the updater again, then checks
    EXPECT_EQ(services.driver->userChecks, 1);
    EXPECT_FALSE(has(notice, "updaterFailedNote"));
}

TEST_F(ShellWidgetsTest, OtherVerdictsNameTheirCase) {
    RequiredUpdateNotice changing(*services.policy, *services.updates, environment());
    services.failCheck();
    RequiredUpdateNotice unavailable(*services.policy, *services.updates, environment());
    EXPECT_EQ(labelText(unavailable, "noticeTitle"), "Required-update check unavailable");
    EXPECT_TRUE(button(unavailable, "retryButton"));
    EXPECT_EQ(changing.accessibleName(), "Required-update check unavailable") << "the name follows the verdict";

    ShellServices old("239", {13, 6, 0});
    old.makeRequired();
    ASSERT_EQ(old.policy->status().kind, RequiredUpdateStatus::Kind::incompatible);
    RequiredUpdateNotice incompatible(*old.policy, *old.updates, environment());
    EXPECT_TRUE(labelText(incompatible, "noticeBody").endsWith("contact help@service.example."));
    EXPECT_EQ(incompatible.accessibleName(), "The latest update needs a newer system");
    EXPECT_TRUE(button(incompatible, "retryButton"));
}

TEST_F(ShellWidgetsTest, UpdatesTab) {
    InstalledVersion missingBuild{QStringLiteral("2.3.0"), std::nullopt};
    UpdateSettingsTab tab(*services.updates, *services.policy, environment(), missingBuild);
    tab.show();
    EXPECT_EQ(labelText(tab, "installedVersion"), "2.3.0 (—)");
    EXPECT_EQ((InstalledVersion{std::nullopt, QStringLiteral("7")}.text()), "— (7)");

    auto* automatic = tab.findChild<QCheckBox*>("automaticChecks");
    ASSERT_TRUE(automatic);
    automatic->click();
    EXPECT_FALSE(services.driver->automatic) << "before the update service starts the switch changes nothing";
    EXPECT_FALSE(automatic->isChecked());

    services.updates->start();
    automatic->click();
    EXPECT_TRUE(services.driver->automatic);
    EXPECT_TRUE(automatic->isChecked());

    auto* check = tab.findChild<QPushButton*>("checkForUpdatesButton");
    EXPECT_EQ(check->text(), "Check for Updates…");
    EXPECT_TRUE(check->isEnabled());
    EXPECT_FALSE(tab.findChild<QLabel*>("availableVersion")->isVisible());
    EXPECT_FALSE(tab.findChild<QLabel*>("lastChecked")->isVisible());

    services.driver->onAvailableUpdate(QStringLiteral("2.4.0"));
    services.driver->lastCheck = QDateTime(QDate(2026, 5, 1), QTime(14, 5), Qt::LocalTime);
    services.driver->onChange();
    EXPECT_EQ(check->text(), "Update to 2.4.0…");
    EXPECT_EQ(labelText(tab, "availableVersion"), "Quillmark 2.4.0 is available");
    EXPECT_TRUE(tab.findChild<QLabel*>("lastChecked")->isVisible());
    EXPECT_TRUE(labelText(tab, "lastChecked").startsWith("May 1 ")) << labelText(tab, "lastChecked").toStdString();
    check->click();
    EXPECT_EQ(services.driver->userChecks, 1);

    services.makeRequired();
    EXPECT_TRUE(tab.findChild<QGroupBox*>("noticeSection")->isVisible());
}

TEST_F(ShellWidgetsTest, FailedUpdaterDisablesTheSwitch) {
    services.driver->failStarts = 1;
    services.updates->start();
    UpdateSettingsTab tab(*services.updates, *services.policy, environment());
    tab.show();
    EXPECT_FALSE(tab.findChild<QCheckBox*>("automaticChecks")->isEnabled());
    EXPECT_TRUE(tab.findChild<QLabel*>("updaterFailedNote")->isVisible());
    EXPECT_FALSE(tab.findChild<QPushButton*>("checkForUpdatesButton")->isEnabled());
}

TEST_F(ShellWidgetsTest, ACopyWithoutAServiceSaysItChecksForNoUpdatesAndShowsNoFailure) {
    // What the program builds without a service origin: no policy to fetch, an updater that cannot start.
    QList<FetchCompletion> asked;
    RequiredUpdateService policy(
        "239", {14, 0, 0}, nullptr, services.clock, [&asked](FetchCompletion c) { asked.append(std::move(c)); },
        QString());
    services.driver->failStarts = 1;
    services.updates->start();
    policy.start();
    policy.checkPolicy();
    QApplication::processEvents();
    EXPECT_TRUE(asked.isEmpty());

    UpdateSettingsTab tab(*services.updates, policy, environment());
    tab.show();
    EXPECT_FALSE(tab.findChild<QGroupBox*>("noticeSection")->isVisible()) << "no required-update notice";
    EXPECT_TRUE(tab.findChild<QLabel*>("noUpdateServiceNote")->isVisible());
    EXPECT_EQ(labelText(tab, "noUpdateServiceNote"),
              "This copy of Quillmark checks for no updates: it is not connected to a Quillmark service.");
    EXPECT_FALSE(tab.findChild<QLabel*>("updaterFailedNote")->isVisible()) << "a missing service is no failure";
    EXPECT_FALSE(tab.findChild<QCheckBox*>("automaticChecks")->isVisible());
    EXPECT_FALSE(tab.findChild<QPushButton*>("checkForUpdatesButton")->isVisible());
    EXPECT_TRUE(tab.findChild<QLabel*>("installedVersion")->isVisible());

    RequiredUpdateNotice notice(policy, *services.updates, environment());
    EXPECT_FALSE(notice.hasContent());
    EXPECT_FALSE(button(notice, "retryButton"));
}

TEST_F(ShellWidgetsTest, ACopyWithAServiceShowsNoNoServiceNote) {
    UpdateSettingsTab tab(*services.updates, *services.policy, environment());
    tab.show();
    EXPECT_FALSE(tab.findChild<QLabel*>("noUpdateServiceNote")->isVisible());
    EXPECT_TRUE(tab.findChild<QCheckBox*>("automaticChecks")->isVisible());
}

TEST(WindowShortcutsTest, CtrlCommaAndCtrlQReachTheMenuFromAnyWindowOnce) {
    QList<MenuAction> performed;
    WindowShortcuts shortcuts([&performed](MenuAction action) { performed.append(action); });
    QWidget window;
    auto* field = new QLineEdit(&window);
    activate(&window);
    field->setFocus();
    systemKeyClick(field, Qt::Key_Comma, Qt::ControlModifier);
    systemKeyClick(field, Qt::Key_Q, Qt::ControlModifier);
    systemKeyClick(field, Qt::Key_A, Qt::ControlModifier); // select all: the field's own
    EXPECT_EQ(performed, (QList<MenuAction>{MenuAction::openSettings, MenuAction::quit}));

    // A window whose menu bar carries the item handles the key itself: the action runs once.
    performed.clear();
    int triggered = 0;
    auto* quit = new QAction(QStringLiteral("Quit Quillmark"), &window);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    window.addAction(quit);
    QObject::connect(quit, &QAction::triggered, [&triggered] { ++triggered; });
    systemKeyClick(field, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(triggered, 1);
    EXPECT_TRUE(performed.isEmpty());
}

TEST(StatsWindowControllerTest, EscClosesTheWindow) {
    StatsWindowController controller;
    controller.showWindow();
    activate(controller.window());
    systemKeyClick(controller.window(), Qt::Key_Escape);
    EXPECT_FALSE(controller.window()->isVisible());
}

TEST(StatsWindowControllerTest, OneWindowHowEverOftenItIsAskedFor) {
    const auto topLevelsBefore = QApplication::topLevelWidgets().size();
    StatsWindowController controller;
    controller.showWindow();
    controller.showWindow();
    ASSERT_TRUE(controller.window());
    EXPECT_TRUE(controller.window()->isVisible());
    EXPECT_EQ(controller.window()->windowTitle(), "Statistics");
    EXPECT_EQ(controller.window()->size(), QSize(540, 440));
    EXPECT_EQ(QApplication::topLevelWidgets().size(), topLevelsBefore + 1);
    controller.window()->close();
    controller.showWindow();
    EXPECT_TRUE(controller.window()->isVisible()) << "closing hides; the same window comes back";
    EXPECT_EQ(&StatsWindowController::shared(), &StatsWindowController::shared());
}

TEST(AccessibilitySettingsOpenerTest, DesktopSettingsOrTheBusSwitch) {
    auto installed = [](QStringList programs) {
        return [programs](const QString& name) { return programs.contains(name) ? "/usr/bin/" + name : QString(); };
    };
    EXPECT_EQ(AccessibilitySettingsOpener::commandFor("ubuntu:GNOME", installed({"gnome-control-center"})),
              (SettingsCommand{"/usr/bin/gnome-control-center", {"universal-access"}}));
    EXPECT_EQ(AccessibilitySettingsOpener::commandFor("KDE", installed({"systemsettings"})),
              (SettingsCommand{"/usr/bin/systemsettings", {"kcm_access"}}));
    EXPECT_FALSE(AccessibilitySettingsOpener::commandFor("GNOME", installed({})));
    EXPECT_FALSE(AccessibilitySettingsOpener::commandFor("", installed({"gnome-control-center"})));

    int switched = 0;
    QList<SettingsCommand> launched;
    bool launchWorks = true;
    AccessibilitySettingsOpener opener([&switched] { ++switched; }, installed({"xfce4-accessibility-settings"}),
                                       [&](const SettingsCommand& command) {
                                           launched.append(command);
                                           return launchWorks;
                                       });
    opener.open("XFCE");
    EXPECT_EQ(launched.size(), 1);
    EXPECT_EQ(switched, 0);
    opener.open("Unknown");
    EXPECT_EQ(switched, 1);
    launchWorks = false;
    opener.open("XFCE");
    EXPECT_EQ(switched, 2) << "a settings program that does not start falls back to the bus switch";
}

} // namespace
