#include "FakeShell.h"

#include "app/MainWindow.h"
#include "platform/InputEvent.h"

#include <gtest/gtest.h>

namespace quillmark {
namespace {

constexpr quint16 slash = 44;
constexpr quint16 keyN = 45;
constexpr quint16 keyE = 14;

struct KeyCase {
    const char* name;
    quint16 keyCode;
    quint64 flags;
    std::optional<HotKey> expected;
};

void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

class HotKeyMatchTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(HotKeyMatchTest, ControlHeldWithOtherModifiersStillCounts) {
    EXPECT_EQ(hotKeyFor(GetParam().keyCode, GetParam().flags), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, HotKeyMatchTest,
    ::testing::Values(KeyCase{"ctrlSlash", slash, modifier::control, HotKey::search},
                      KeyCase{"ctrlAltSlash", slash, modifier::control | modifier::option, HotKey::search},
                      KeyCase{"slashAlone", slash, 0, std::nullopt},
                      KeyCase{"superSlash", slash, modifier::command, std::nullopt},
                      KeyCase{"ctrlShiftN", keyN, modifier::control | modifier::shift, HotKey::newSnippetFromClipboard},
                      KeyCase{"ctrlN", keyN, modifier::control, std::nullopt},
                      KeyCase{"ctrlShiftCapsE", keyE, modifier::control | modifier::shift | modifier::capsLock,
                              HotKey::editLastExpanded},
                      KeyCase{"shiftE", keyE, modifier::shift, std::nullopt}));

struct HotKeyFixture {
    FakeShell shell;
    std::unique_ptr<AppDelegate> delegate = shell.makeDelegate();
    QList<QVariantMap> created;
    QList<QVariantMap> edited;

    HotKeyFixture() {
        shell.notifications.addObserver(notifications::createSnippetFromClipboard,
                                        [this](const QVariantMap& info) { created.append(info); });
        shell.notifications.addObserver(notifications::editLastExpandedSnippet,
                                        [this](const QVariantMap& info) { edited.append(info); });
        shell.defaults.set(QStringLiteral("hasCompletedOnboarding"), true);
        shell.hotKeys.start(hotKeyCombinations(), [this](quint16 k, quint64 f) { delegate->handleKeyDown(k, f); });
    }
    void press(quint16 keyCode, quint64 flags) {
        shell.hotKeys.press(keyCode, flags);
        shell.scheduler.runTurns();
    }
};

TEST(AppDelegateHotKeyTest, TheLaunchTakesExactlyTheThreeCombinations) {
    FakeShell shell;
    auto delegate = shell.makeDelegate();
    delegate->applicationDidFinishLaunching();
    EXPECT_EQ(shell.hotKeys.combinations, (QList<KeyChord>{{slash, modifier::control},
                                                           {keyN, modifier::control | modifier::shift},
                                                           {keyE, modifier::control | modifier::shift}}));
    ASSERT_TRUE(shell.hotKeys.handler);
}

TEST(AppDelegateHotKeyTest, TheHotKeysStayWhileExpansionIsTurnedOff) {
    FakeShell shell;
    shell.defaults.set(QStringLiteral("expansionEnabled"), false);
    auto delegate = shell.makeDelegate();
    delegate->applicationDidFinishLaunching();
    shell.scheduler.runTurns();
    ASSERT_EQ(shell.permissions.readiness(), ExpansionReadiness::paused);
    shell.hotKeys.press(slash, modifier::control);
    shell.scheduler.runTurns();
    EXPECT_TRUE(shell.log.calls.contains(QStringLiteral("inlineSearch.show")));
    EXPECT_EQ(shell.hotKeys.starts, 1);
    EXPECT_TRUE(shell.hotKeys.handler) << "never stopped";
}

TEST(AppDelegateHotKeyTest, TheActionRunsOnTheNextTurnNotInsideTheKeyHandler) {
    HotKeyFixture f;
    f.shell.hotKeys.press(slash, modifier::control);
    EXPECT_FALSE(f.shell.log.calls.contains(QStringLiteral("inlineSearch.show")));
    f.shell.scheduler.runTurns();
    EXPECT_TRUE(f.shell.log.calls.contains(QStringLiteral("inlineSearch.show")));
}

TEST(AppDelegateHotKeyTest, SearchWaitsOutRequiredAndCheckingWhileTheOthersStillWork) {
    for (const auto& status : {RequiredUpdateStatus::required({}), RequiredUpdateStatus::checking()}) {
        HotKeyFixture f;
        f.shell.requiredUpdates.current = status;
        f.shell.clipboard = QStringLiteral("text");
        f.shell.coordinator.lastExpanded = QUuid::createUuid();
        f.press(slash, modifier::control);
        f.press(keyN, modifier::control | modifier::shift);
        f.press(keyE, modifier::control | modifier::shift);
        f.shell.scheduler.advance(0.3);
        EXPECT_FALSE(f.shell.log.calls.contains(QStringLiteral("inlineSearch.show")));
        EXPECT_EQ(f.created.size(), 1);
        EXPECT_EQ(f.edited.size(), 1);
    }
}

TEST(AppDelegateHotKeyTest, NewFromClipboardNeedsTextAndPostsItAfterTheWindowIsUp) {
    for (const auto& clipboard : {std::optional<QString>(), std::optional<QString>(QString())}) {
        HotKeyFixture f;
        f.shell.clipboard = clipboard; // an image only, or empty text
        f.press(keyN, modifier::control | modifier::shift);
        f.shell.scheduler.advance(1.0);
        EXPECT_TRUE(f.created.isEmpty());
        EXPECT_EQ(f.delegate->mainWindow(), nullptr);
    }
    HotKeyFixture f;
    f.shell.clipboard = QStringLiteral("Regards, Ada");
    f.press(keyN, modifier::control | modifier::shift);
    ASSERT_NE(f.delegate->mainWindow(), nullptr);
    EXPECT_TRUE(f.delegate->mainWindow()->isVisible());
    f.shell.scheduler.advance(0.29);
    EXPECT_TRUE(f.created.isEmpty());
    f.shell.scheduler.advance(0.01);
    ASSERT_EQ(f.created.size(), 1);
    EXPECT_EQ(f.created.front(), (QVariantMap{{QStringLiteral("content"), QStringLiteral("Regards, Ada")}}));
}

TEST(AppDelegateHotKeyTest, EditLastExpandedPostsTheIdentifierAsAUuid) {
    HotKeyFixture f;
    f.press(keyE, modifier::control | modifier::shift);
    f.shell.scheduler.advance(1.0);
    EXPECT_TRUE(f.edited.isEmpty());
    EXPECT_EQ(f.delegate->mainWindow(), nullptr);

    const QUuid id = QUuid::createUuid();
    f.shell.coordinator.lastExpanded = id;
    f.press(keyE, modifier::control | modifier::shift);
    f.shell.scheduler.advance(0.3);
    ASSERT_EQ(f.edited.size(), 1);
    const QVariant value = f.edited.front().value(QStringLiteral("snippetId"));
    EXPECT_EQ(value.typeId(), QMetaType::QUuid);
    EXPECT_EQ(value.toUuid(), id);
}

TEST(AppDelegateHotKeyTest, ClosingTheWindowThenAHotKeyShowsTheSameWindow) {
    HotKeyFixture f;
    f.shell.clipboard = QStringLiteral("x");
    f.press(keyN, modifier::control | modifier::shift);
    MainWindow* first = f.delegate->mainWindow();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->size(), MainWindow::librarySize);
    EXPECT_EQ(first->minimumSize(), MainWindow::libraryMinimumSize);
    first->close();
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(f.delegate->mainWindow(), first) << "closing only hides";
    f.shell.coordinator.lastExpanded = QUuid::createUuid();
    f.press(keyE, modifier::control | modifier::shift);
    EXPECT_EQ(f.delegate->mainWindow(), first);
    EXPECT_TRUE(first->isVisible());
}

TEST(AppDelegateHotKeyTest, InOurOwnWindowsOnlyTheMenusTwoHotKeysAct) {
    HotKeyFixture f;
    f.shell.ownFocus = true;
    f.shell.clipboard = QStringLiteral("text");
    f.press(slash, modifier::control);
    EXPECT_FALSE(f.shell.log.calls.contains(QStringLiteral("inlineSearch.show")));
    // The grab keeps the key from the window, so its menu shortcut cannot act: the hot key does.
    f.press(keyN, modifier::control | modifier::shift);
    f.shell.scheduler.advance(0.3);
    EXPECT_EQ(f.created.size(), 1);
}

TEST(AppDelegateHotKeyTest, CompletingOnboardingTurnsTheSameWindowIntoTheLibrary) {
    FakeShell shell;
    auto delegate = shell.makeDelegate();
    delegate->showMainWindow();
    MainWindow* window = delegate->mainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->size(), MainWindow::onboardingSize);
    ASSERT_TRUE(shell.windows.completeOnboarding);
    shell.windows.completeOnboarding();
    EXPECT_EQ(delegate->mainWindow(), window);
    EXPECT_EQ(window->size(), MainWindow::librarySize);
    EXPECT_TRUE(shell.defaults.boolean(QStringLiteral("hasCompletedOnboarding")));
    EXPECT_EQ(shell.log.calls.last(), QStringLiteral("windows.makeLibraryView"));
}

TEST(AppDelegateHotKeyTest, ASearchSelectionExpandsThroughTheCoordinator) {
    FakeShell shell;
    auto delegate = shell.makeDelegate();
    delegate->applicationDidFinishLaunching();
    shell.scheduler.runTurns();
    ASSERT_TRUE(shell.inlineSearch.onSelect);
    Snippet chosen;
    chosen.abbreviation = QStringLiteral(";pick");
    shell.inlineSearch.onSelect(chosen);
    shell.scheduler.runTurns();
    EXPECT_EQ(shell.log.calls.last(), QStringLiteral("coordinator.expandFromInlineSearch ;pick"));
}

} // namespace
} // namespace quillmark
