#include "FakeShell.h"

#include "app/ApplicationWindows.h"
#include "app/LibraryWindow.h"
#include "app/MainWindow.h"
#include "library/SharedSnippetCache.h"
#include "library/SnippetStore.h"
#include "platform/InputEvent.h"
#include "services/AnalyticsRecorder.h"
#include "support/FakeApplicationCatalogue.h"
#include "support/FakeLoginItem.h"
#include "support/FakeWorkspace.h"
#include "support/TestDatabase.h"
#include "support/WaitUntil.h"
#include "ui/account/LoginView.h"
#include "ui/library/MainView.h"
#include "ui/settings/SettingsView.h"
#include "ui/shell/ShellFixtures.h"

#include <QApplication>
#include <QPushButton>

#include <gtest/gtest.h>

namespace quillmark {
namespace {

using test::waitUntil;

constexpr quint16 keyN = 45;
constexpr quint16 keyE = 14;

// The delegate over faked shell services, with the program's window host and library window over a real
// library.
class LibraryWindowAppTest : public ::testing::Test {
public:
    LibraryWindowAppTest() {
        ApplicationWindows::Services services{
            shell.defaults,
            shell.notifications,
            *updates.policy,
            *updates.updates,
            loginItem,
            shell.auth,
            store,
            [] {},
            libraryViewFactory(
                {*updates.policy, *updates.updates, shell.permissions, shell.defaults, shell.notifications, analytics,
                 shell.auth, shell.sync, nullptr, QString(), database.queue(), clock, cache, [] {},
                 [](QWidget*, const QString&, const QString&) { return QString(); }, installed, running})};
        // Records how many windows existed when the host asked for the program's icon.
        services.beforeWindow = [this] { windowsAtIconRequest.push_back(QApplication::topLevelWidgets().size()); };
        host = std::make_unique<ApplicationWindows>(shell.permissions, std::move(services));
        shell.realWindows = host.get();
        shell.defaults.set(QStringLiteral("hasCompletedOnboarding"), true);
        delegate = shell.makeDelegate();
        shell.hotKeys.start(hotKeyCombinations(), [this](quint16 k, quint64 f) { delegate->handleKeyDown(k, f); });
    }
    ~LibraryWindowAppTest() override {
        if (delegate && delegate->mainWindow())
            delete delegate->mainWindow();
        waitUntil([] { return false; }, std::chrono::milliseconds(20));
    }

    MainView* libraryView() {
        MainWindow* window = delegate->mainWindow();
        return window ? qobject_cast<MainView*>(window->centralWidget()) : nullptr;
    }
    // The window comes forward at once; the request follows 0.3 s later.
    void afterTheWindowDelay() { shell.scheduler.advance(0.3); }

    Snippet seed(const QString& title) {
        Snippet s;
        s.id = QUuid::createUuid();
        s.title = title;
        s.abbreviation = QStringLiteral(";") + title;
        s.content = title;
        s.fillInFieldsData = QByteArray("[]");
        s.createdAt = clock->now();
        s.updatedAt = clock->now();
        store->createSnippet(s);
        return s;
    }

    FakeShell shell;
    // The editor's picker lists these, never the test machine's applications.
    std::shared_ptr<test::FakeApplicationCatalogue> installed = std::make_shared<test::FakeApplicationCatalogue>();
    std::shared_ptr<FakeWorkspace> running = std::make_shared<FakeWorkspace>();
    TestDatabase database;
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    std::shared_ptr<SharedSnippetCache> cache = std::make_shared<SharedSnippetCache>(database.queue());
    std::shared_ptr<SnippetStore> store = std::make_shared<SnippetStore>(database.queue(), clock, *cache);
    test::ShellServices updates;
    FakeLoginItem loginItem;
    AnalyticsRecorder analytics{shell.defaults, [](const AnalyticsRequest&, std::function<void(bool)>) {}, QString()};
    std::unique_ptr<ApplicationWindows> host;
    std::unique_ptr<AppDelegate> delegate;
    std::vector<qsizetype> windowsAtIconRequest;
};

// The program's icon is drawn only when a window needs it, so each way to a window asks for it before any of the
// window is made: the sign-in page reads the icon as it is built.
TEST_F(LibraryWindowAppTest, EveryWindowAsksForTheIconBeforeItIsMade) {
    const struct {
        const char* name;
        std::function<void(ApplicationWindows&)> open;
    } cases[] = {
        {"library", [](ApplicationWindows& h) { delete h.makeLibraryView(); }},
        {"onboarding", [](ApplicationWindows& h) { delete h.makeOnboardingView([] {}); }},
        {"settings", [](ApplicationWindows& h) { h.showSettingsWindow(); }},
        {"statistics", [](ApplicationWindows& h) { h.showStatisticsWindow(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        windowsAtIconRequest.clear();
        const qsizetype before = QApplication::topLevelWidgets().size();
        c.open(*host);
        ASSERT_EQ(windowsAtIconRequest.size(), 1u);
        EXPECT_EQ(windowsAtIconRequest.front(), before);
    }
}

// The library view reaches the program's own settings window: "Back up library" in its required-update notice
// brings that one window forward.
TEST_F(LibraryWindowAppTest, TheLibraryViewOpensTheProgramsSettingsWindow) {
    const auto settingsWindows = [] {
        QList<QWidget*> found;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QLatin1String("settingsWindow") && widget->isVisible())
                found.append(widget);
        return found;
    };
    ASSERT_TRUE(settingsWindows().isEmpty());
    updates.makeRequired();
    std::unique_ptr<QWidget> view(host->makeLibraryView());
    auto* backUp = view->findChild<QPushButton*>(QStringLiteral("backUpButton"));
    ASSERT_NE(backUp, nullptr);
    backUp->click();
    EXPECT_EQ(settingsWindows().size(), 1);
    host->showSettingsWindow();
    EXPECT_EQ(settingsWindows().size(), 1);
}

TEST_F(LibraryWindowAppTest, MenuItemsAndHotKeysCreateAndShowSnippetsInTheLibraryWindow) {
    const Snippet expanded = seed(QStringLiteral("expanded"));
    const struct {
        const char* name;
        std::function<void(LibraryWindowAppTest&)> act;
        bool creates;
    } cases[] = {
        {"menu: new from clipboard",
         [](LibraryWindowAppTest& t) { t.delegate->performMenuAction(MenuAction::newSnippetFromClipboard); }, true},
        {"hot key: new from clipboard",
         [](LibraryWindowAppTest& t) {
             t.shell.hotKeys.press(keyN, modifier::control | modifier::shift);
             t.shell.scheduler.runTurns();
         },
         true},
        {"menu: edit last expanded",
         [](LibraryWindowAppTest& t) { t.delegate->performMenuAction(MenuAction::editLastExpanded); }, false},
        {"hot key: edit last expanded",
         [](LibraryWindowAppTest& t) {
             t.shell.hotKeys.press(keyE, modifier::control | modifier::shift);
             t.shell.scheduler.runTurns();
         },
         false},
    };
    shell.coordinator.lastExpanded = expanded.id;
    int clipboardCount = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shell.clipboard = QStringLiteral("clipboard %1").arg(++clipboardCount);
        if (MainView* view = libraryView())
            view->viewModel().setSelectedSnippetId(std::nullopt);
        c.act(*this);
        ASSERT_NE(libraryView(), nullptr);
        EXPECT_TRUE(delegate->mainWindow()->isVisible());
        afterTheWindowDelay();
        MainViewModel& model = libraryView()->viewModel();
        if (c.creates) {
            const QString content = *shell.clipboard;
            ASSERT_TRUE(waitUntil([&] {
                const std::optional<Snippet> selected = model.selectedSnippet();
                return selected && selected->content == content;
            }));
        } else {
            ASSERT_TRUE(waitUntil([&] { return model.selectedSnippetId() == expanded.id; }));
        }
    }
    EXPECT_EQ(store->countSnippets(), 3);
}

TEST_F(LibraryWindowAppTest, TheSettingsWindowShowsTheSignInSheetWhenAskedAndLowersTheRequestAfterNotNow) {
    host->showSettingsWindow();
    SettingsView* view = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (!view && window->objectName() == QStringLiteral("settingsWindow"))
            view = window->findChild<SettingsView*>();
    ASSERT_NE(view, nullptr);
    view->setShowSignInSheet(true);
    ASSERT_NE(view->signInSheet(), nullptr) << "the program gives the window its sheet";
    EXPECT_TRUE(view->signInSheet()->isVisible());
    EXPECT_NE(view->signInSheet()->findChild<LoginView*>(), nullptr);
    QPushButton* notNow = nullptr;
    for (QPushButton* button : view->signInSheet()->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Not Now"))
            notNow = button;
    ASSERT_NE(notNow, nullptr);
    notNow->click();
    EXPECT_TRUE(waitUntil([&] { return !view->showSignInSheet() && !view->signInSheet(); }));
    view->window()->close();
}

} // namespace
} // namespace quillmark
