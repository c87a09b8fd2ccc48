#include "ui/settings/SettingsView.h"
#include "ui/settings/SettingsWindowController.h"

#include "SettingsFixtures.h"

#include <QApplication>
#include <QLabel>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillmark;
using namespace quillmark::test;

namespace {

const QString tabKey = QStringLiteral("settings.selectedTab");

class SettingsWindowTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    std::unique_ptr<FileUserDefaults> defaults = std::make_unique<FileUserDefaults>(path());
    ShellServices shell;
    std::unique_ptr<SettingsServices> services = std::make_unique<SettingsServices>(*defaults, shell);
    std::unique_ptr<SettingsWindowController> controller = makeController();

    QString path() const { return folder.filePath(QStringLiteral("defaults.json")); }

    std::unique_ptr<SettingsWindowController> makeController() {
        return std::make_unique<SettingsWindowController>(
            [this] { return new SettingsView(*defaults, services->pages()); });
    }

    QString shownTag() const { return controller->view()->selectedTag(); }
};

TEST_F(SettingsWindowTest, AFirstOpeningShowsGeneralAndTheFiveTabsInOrder) {
    EXPECT_EQ(controller->window(), nullptr); // made on first use
    controller->showWindow();
    ASSERT_NE(controller->view(), nullptr);
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_EQ(shownTag(), "general");
    EXPECT_FALSE(defaults->contains(tabKey));
    QTabWidget* tabs = controller->view()->tabs();
    QStringList labels;
    for (int i = 0; i < tabs->count(); ++i) {
        labels.append(tabs->tabText(i));
        EXPECT_FALSE(tabs->tabIcon(i).isNull());
    }
    EXPECT_EQ(labels, (QStringList{"General", "Updates", "Data", "Account", "Scripting"}));
    EXPECT_EQ(SettingsView::tags(), (QStringList{"general", "updates", "data", "account", "scripting"}));
}

TEST_F(SettingsWindowTest, AChosenTabSurvivesClosingTheWindowAndANewDefaultsObject) {
    controller->showWindow();
    controller->view()->tabs()->setCurrentIndex(4);
    EXPECT_EQ(defaults->string(tabKey), "scripting");
    QWidget* window = controller->window();
    window->close();
    EXPECT_FALSE(window->isVisible());
    controller->showWindow();
    EXPECT_EQ(controller->window(), window); // the same window, only hidden
    EXPECT_EQ(shownTag(), "scripting");

    // A relaunch: new defaults over the same file, a new window.
    controller.reset();
    services.reset();
    defaults = std::make_unique<FileUserDefaults>(path());
    services = std::make_unique<SettingsServices>(*defaults, shell);
    controller = makeController();
    controller->showWindow();
    EXPECT_EQ(shownTag(), "scripting");
}

TEST_F(SettingsWindowTest, AnUnknownTagShowsGeneralAndStaysStored) {
    defaults->set(tabKey, QStringLiteral("shortcuts"));
    controller->showWindow();
    EXPECT_EQ(shownTag(), "general");
    EXPECT_EQ(defaults->string(tabKey), "shortcuts");
}

TEST_F(SettingsWindowTest, AWrittenTagTurnsTheOpenWindow) {
    controller->showWindow();
    ASSERT_EQ(shownTag(), "general");
    defaults->set(tabKey, QStringLiteral("data"));
    EXPECT_EQ(shownTag(), "data");
    EXPECT_EQ(defaults->string(tabKey), "data");
}

TEST_F(SettingsWindowTest, BackUpLibraryUnderARequiredUpdateOpensAClosedWindowOnData) {
    shell.makeRequired();
    services->showSettingsWindow = [this] { controller->showWindow(); };
    controller->showWindow();
    controller->window()->close();
    // The notice of the General tab (the notice of any window would do).
    QWidget* general = controller->view()->page(0);
    QPushButton* backUp = general->findChild<QPushButton*>(QStringLiteral("backUpButton"));
    ASSERT_NE(backUp, nullptr);
    backUp->click();
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_EQ(shownTag(), "data");
}

TEST_F(SettingsWindowTest, TheContentKeepsItsSizeOnEveryTab) {
    shell.makeRequired(); // the tallest General tab: the notice with its buttons
    controller->showWindow();
    QApplication::processEvents();
    for (int i = 0; i < 5; ++i) {
        controller->view()->tabs()->setCurrentIndex(i);
        QApplication::processEvents();
        EXPECT_EQ(controller->view()->size(), QSize(520, 460)) << i;
        EXPECT_EQ(controller->window()->size(), QSize(520, 460)) << i;
    }
}

TEST_F(SettingsWindowTest, TheSignInSheetLowersItsFlagWhenItCloses) {
    controller->showWindow();
    SettingsView* view = controller->view();
    // No sheet to show: the request does not stay up with nothing on screen.
    view->setShowSignInSheet(true);
    EXPECT_FALSE(view->showSignInSheet());
    EXPECT_EQ(view->signInSheet(), nullptr);

    std::function<void()> dismiss;
    view->setSignInSheetFactory([&dismiss](std::function<void()> done) {
        dismiss = std::move(done);
        return new QLabel(QStringLiteral("sign in"));
    });
    EXPECT_FALSE(view->showSignInSheet());
    view->setShowSignInSheet(true);
    ASSERT_NE(view->signInSheet(), nullptr);
    EXPECT_TRUE(view->signInSheet()->isVisible());
    dismiss(); // "Not Now", or a completed sign-in
    QApplication::processEvents();
    EXPECT_FALSE(view->showSignInSheet());
    EXPECT_EQ(view->signInSheet(), nullptr);
}

} // namespace
