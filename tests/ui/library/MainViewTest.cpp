#include "LibraryWindowFixture.h"

#include "support/WindowKeys.h"

#include "ui/library/ExpansionStatusLayout.h"
#include "ui/library/SharedSnippetListView.h"
#include "ui/library/SnippetListModel.h"
#include "ui/library/SnippetListView.h"

#include "support/FakeApplicationCatalogue.h"
#include "support/FakeWorkspace.h"
#include "ui/editor/AppRestrictionPicker.h"
#include "ui/editor/EditorFixtures.h"
#include "ui/editor/ImageChooser.h"
#include "ui/editor/ImageDropZone.h"
#include "ui/editor/SnippetEditorView.h"
#include "ui/shell/RequiredUpdateLayout.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>

namespace quillmark::test {
namespace {

using MainViewTest = LibraryWindowTest;

enum class Content { localList, sharedList };
enum class Detail { editorPlaceholder, sharedPlaceholder, editableEditor, readOnlyEditor };

struct SelectionCase {
    const char* name;
    QString tag;
    std::optional<int> localSnippet;
    std::optional<QString> sharedSnippet;
    Content content;
    Detail detail;
    bool newSnippetEnabled;
    int localRows;
};

TEST_F(MainViewTest, EachSelectionStateShowsItsColumns) {
    const SnippetGroup work = seedGroup(1, QStringLiteral("Work"));
    seed(1, QStringLiteral("Loose"));
    seed(2, QStringLiteral("At work"), work.id);
    seedShared(QStringLiteral("s1"), QStringLiteral("g1"));
    sync.setGroups({syncGroup(QStringLiteral("g1"), QStringLiteral("owner"))}, {});
    const QString all = MainViewModel::allSnippetsTag();
    const QString workTag = work.id.toString(QUuid::WithoutBraces).toUpper();
    const SelectionCase cases[] = {
        {"all, none chosen", all, {}, {}, Content::localList, Detail::editorPlaceholder, true, 2},
        {"a local snippet", all, 1, {}, Content::localList, Detail::editableEditor, true, 2},
        {"a local group", workTag, 2, {}, Content::localList, Detail::editableEditor, true, 1},
        {"a found shared group, none chosen",
         "shared:g1",
         {},
         {},
         Content::sharedList,
         Detail::sharedPlaceholder,
         false,
         0},
        {"a found shared group, a stale shared id",
         "shared:g1",
         {},
         QStringLiteral("gone"),
         Content::sharedList,
         Detail::sharedPlaceholder,
         false,
         0},
        {"a found shared group, a present snippet",
         "shared:g1",
         {},
         QStringLiteral("s1"),
         Content::sharedList,
         Detail::readOnlyEditor,
         false,
         0},
        {"a shared tag in neither list",
         "shared:nowhere",
         {},
         {},
         Content::localList,
         Detail::sharedPlaceholder,
         false,
         0},
    };
    open(2);
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        model().setSelectedItemId(c.tag);
        model().setSelectedSnippetId(c.localSnippet ? std::optional(uuid(*c.localSnippet)) : std::nullopt);
        ASSERT_TRUE(waitUntil([&] {
            return !model().selectedSharedGroupId() || !model().sharedSnippets().empty() ||
                   c.tag == QLatin1String("shared:nowhere");
        }));
        model().setSelectedSharedSnippetId(c.sharedSnippet);
        settle();

        if (c.content == Content::localList) {
            EXPECT_EQ(view->contentColumn(), view->snippetList());
            EXPECT_EQ(view->snippetList()->model()->rowCount(), c.localRows);
        } else {
            ASSERT_NE(view->sharedSnippetList(), nullptr);
            EXPECT_EQ(view->contentColumn(), view->sharedSnippetList());
        }
        switch (c.detail) {
        case Detail::editorPlaceholder:
            EXPECT_EQ(view->detailColumn(), view->editorPlaceholder());
            break;
        case Detail::sharedPlaceholder:
            EXPECT_EQ(view->detailColumn(), view->sharedDetailPlaceholder());
            break;
        case Detail::editableEditor:
        case Detail::readOnlyEditor:
            ASSERT_NE(view->editor(), nullptr);
            EXPECT_EQ(view->detailColumn(), view->editor());
            EXPECT_EQ(editors.last.readOnly, c.detail == Detail::readOnlyEditor);
            if (c.localSnippet)
                EXPECT_EQ(editors.last.snippet.id, uuid(*c.localSnippet));
            else
                EXPECT_EQ(editors.last.snippet.content, QStringLiteral("shared content s1"));
            break;
        }
        EXPECT_EQ(view->newSnippetAction()->isEnabled(), c.newSnippetEnabled);
    }
}

TEST_F(MainViewTest, NewSnippetCreatesOnlyOutsideASharedGroup) {
    sync.setGroups({syncGroup(QStringLiteral("g1"))}, {});
    open(0);
    view->newSnippetAction()->trigger();
    ASSERT_TRUE(waitUntil([&] { return model().snippets().size() == 1; }));
    model().setSelectedItemId(QStringLiteral("shared:g1"));
    settle();
    view->newSnippetAction()->trigger();
    settle();
    EXPECT_EQ(store->count(QStringLiteral("addSnippet")), 1);
}

TEST_F(MainViewTest, AGroupThatIsBothMemberAndSubscriptionShowsTheMemberRole) {
    sync.setGroups({syncGroup(QStringLiteral("g1"), QStringLiteral("editor"))},
                   {syncGroup(QStringLiteral("g2")), syncGroup(QStringLiteral("g1"))});
    open(0);
    ASSERT_TRUE(view->findSyncGroup(QStringLiteral("g1")).has_value());
    EXPECT_EQ(view->findSyncGroup(QStringLiteral("g1"))->myRole, QStringLiteral("editor"));
    EXPECT_EQ(view->findSyncGroup(QStringLiteral("g2"))->myRole, std::nullopt);
    EXPECT_FALSE(view->findSyncGroup(QStringLiteral("g3")).has_value());
    model().setSelectedItemId(QStringLiteral("shared:g1"));
    settle();
    ASSERT_NE(view->sharedSnippetList(), nullptr);
    EXPECT_TRUE(view->sharedSnippetList()->isEditable());
}

TEST_F(MainViewTest, TheBannerIsHiddenWhileAnUpdateIsRequiredOrBeingChecked) {
    permissions.publishReadiness(ExpansionReadiness::paused);
    const struct {
        const char* name;
        std::function<void(ShellServices&)> reach;
        bool bannerShown;
    } cases[] = {
        {"checking", [](ShellServices&) {}, false},
        {"unavailable", [](ShellServices& s) { s.failCheck(); }, true},
        {"allowed", [](ShellServices& s) { s.makeAllowed(); }, true},
        {"required", [](ShellServices& s) { s.makeRequired(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view.reset();
        shell = std::make_unique<ShellServices>();
        open(0);
        // The window follows the status as it changes.
        c.reach(*shell);
        QApplication::processEvents();
        EXPECT_EQ(view->statusLayout()->banner()->isVisible(), c.bannerShown);
        EXPECT_EQ(view->requiredUpdateLayout()->showsNotice(),
                  shell->policy->status().kind != RequiredUpdateStatus::Kind::allowed);
    }
}

TEST_F(MainViewTest, TheEditorStaysAcrossSavesAndIsRebuiltForANewRevisionOrAnotherSnippet) {
    seed(1, QStringLiteral("One"));
    seed(2, QStringLiteral("Two"));
    open(2);
    model().setSelectedSnippetId(uuid(1));
    ASSERT_EQ(editors.made, 1);
    QWidget* first = view->editor();
    for (int i = 0; i < 5; ++i) {
        Snippet edited = editors.last.snippet;
        edited.content = QStringLiteral("typed %1").arg(i);
        editors.last.onSave(edited, editors.last.editorContentRevision);
        ASSERT_TRUE(waitUntil([&] { return store->answered(QStringLiteral("saveEditableSnippet")) == i + 1; }));
    }
    settle();
    EXPECT_EQ(editors.made, 1);
    EXPECT_EQ(view->editor(), first);
    EXPECT_EQ(editors.last.snippet.content, QStringLiteral("typed 4"));

    // Another window rewrote the content: the next load publishes a new revision.
    raiseRevision(uuid(1));
    notifications.post(notifications::snippetsDidSync);
    ASSERT_TRUE(waitUntil([&] { return editors.made == 2; }));
    EXPECT_EQ(editors.last.editorContentRevision, 1);

    model().setSelectedSnippetId(uuid(2));
    EXPECT_EQ(editors.made, 3);
    EXPECT_EQ(editors.last.snippet.id, uuid(2));
}

TEST_F(MainViewTest, AnotherSharedSnippetBuildsANewReadOnlyEditorWhoseActionsDoNothing) {
    seedShared(QStringLiteral("s1"), QStringLiteral("g1"));
    seedShared(QStringLiteral("s2"), QStringLiteral("g1"));
    sync.setGroups({}, {syncGroup(QStringLiteral("g1"))});
    open(0);
    model().setSelectedItemId(QStringLiteral("shared:g1"));
    ASSERT_TRUE(waitUntil([&] { return model().sharedSnippets().size() == 2; }));
    model().setSelectedSharedSnippetId(QStringLiteral("s1"));
    ASSERT_EQ(editors.made, 1);
    model().setSelectedSharedSnippetId(QStringLiteral("s2"));
    ASSERT_EQ(editors.made, 2);
    EXPECT_TRUE(editors.last.readOnly);
    EXPECT_EQ(editors.last.editorContentRevision, 0);
    EXPECT_FALSE(editors.last.activationInFlight);
    settle();
    const std::size_t callsBefore = store->calls().size();
    const std::size_t postsBefore = posts.size();
    Snippet edited = editors.last.snippet;
    edited.title = QStringLiteral("changed");
    editors.last.onSave(edited, 0);
    editors.last.onSetEnabled(false, 0);
    settle();
    EXPECT_EQ(store->calls().size(), callsBefore);
    EXPECT_EQ(posts.size(), postsBefore);
}

class NoImageChooser final : public ImageChooser {
public:
    std::optional<QString> chooseImageFile(QWidget*) override { return std::nullopt; }
};

// The program's editor host in the detail column, over the real library: what is typed and what the picker
// blocks reach the store, and the editor stays the same one throughout.
TEST_F(MainViewTest, TheDetailColumnEditsTheSelectedSnippetIntoTheStore) {
    FakeApplicationCatalogue installed;
    installed.applications = {{QStringLiteral("org.example.Mail"), QStringLiteral("Mail"), QString()}};
    FakeWorkspace running;
    NoImageChooser chooser;
    SnippetEditorViewHost host(installed, running, chooser);
    editorHost = &host;
    // The window goes before the host and its applications, however the test ends.
    const auto closeWindow = qScopeGuard([this] { view.reset(); });
    const Snippet stored = seed(1, QStringLiteral("Signature"));
    open(1);
    model().setSelectedSnippetId(stored.id);

    auto* editor = qobject_cast<SnippetEditorView*>(view->editor());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->titleField()->text(), QStringLiteral("Signature"));
    EXPECT_EQ(editor->contentEditor()->toPlainText(), QStringLiteral("content 1"));
    auto* picker = editor->pickerSlot()->findChild<AppRestrictionPicker*>();
    ASSERT_NE(picker, nullptr);
    EXPECT_NE(editor->imageSlot()->findChild<ImageDropZone*>(), nullptr);

    typeInto(editor->titleField(), QStringLiteral(" v2"));
    const auto storedSnippet = [&] { return real->snippetStore().fetchSnippet(stored.id); };
    EXPECT_TRUE(waitUntil([&] { return storedSnippet()->title == QStringLiteral("Signature v2"); }))
        << storedSnippet()->title.toStdString();

    picker->loadInstalledApps();
    ASSERT_EQ(picker->availableApps().size(), 1u);
    picker->block(QStringLiteral("org.example.Mail"));
    EXPECT_TRUE(waitUntil([&] { return storedSnippet()->allowedBundleIds == QStringLiteral("org.example.Mail"); }));
    settle();
    EXPECT_EQ(view->editor(), editor);
    EXPECT_EQ(storedSnippet()->title, QStringLiteral("Signature v2"));
}

TEST_F(MainViewTest, OnlyItsOwnSavePostIsIgnored) {
    seed(1, QStringLiteral("One"));
    seedShared(QStringLiteral("s1"), QStringLiteral("g1"));
    sync.setGroups({syncGroup(QStringLiteral("g1"))}, {});
    open(1);
    model().setSelectedSnippetId(uuid(1));
    const int loadsBefore = store->count(QStringLiteral("fetchCollection"));
    Snippet edited = editors.last.snippet;
    edited.title = QStringLiteral("Renamed");
    editors.last.onSave(edited, editors.last.editorContentRevision);
    ASSERT_TRUE(waitUntil([&] { return !posts.empty() && posts.back() == &model(); }));
    settle();
    // The view model's own reload after the save, and no second one by the window.
    EXPECT_EQ(store->count(QStringLiteral("fetchCollection")), loadsBefore + 1);

    int another = 0;
    const struct {
        const char* name;
        const void* object;
    } others[] = {{"without object", nullptr}, {"of another view model", &another}};
    for (const auto& c : others) {
        SCOPED_TRACE(c.name);
        const int loads = store->count(QStringLiteral("fetchCollection"));
        notifications.post(notifications::snippetsDidSync, {}, c.object);
        ASSERT_TRUE(waitUntil([&] { return store->count(QStringLiteral("fetchCollection")) == loads + 1; }));
        settle();
    }

    // With a shared group selected, a post reloads its snippets too.
    model().setSelectedItemId(QStringLiteral("shared:g1"));
    settle();
    const int sharedLoads = store->count(QStringLiteral("fetchAllSharedSnippets"));
    notifications.post(notifications::snippetsDidSync);
    settle();
    EXPECT_GT(store->count(QStringLiteral("fetchAllSharedSnippets")), sharedLoads);
}

TEST_F(MainViewTest, TheReceiversActOnlyOnValuesOfTheExpectedType) {
    const SnippetGroup work = seedGroup(1, QStringLiteral("Work"));
    const SnippetGroup home = seedGroup(2, QStringLiteral("Home"));
    seed(1, QStringLiteral("At work"), work.id);
    seed(2, QStringLiteral("At home"), home.id);
    open(2);
    const QString workTag = work.id.toString(QUuid::WithoutBraces).toUpper();
    model().setSelectedItemId(workTag);
    settle();

    const struct {
        const char* name;
        QString notification;
        QVariantMap userInfo;
        std::size_t snippets;
        std::optional<QUuid> selected;
    } cases[] = {
        {"content as text",
         notifications::createSnippetFromClipboard,
         {{QStringLiteral("content"), QStringLiteral("from the clipboard")}},
         3,
         std::nullopt},
        {"no user info", notifications::createSnippetFromClipboard, {}, 2, std::nullopt},
        {"an empty map",
         notifications::createSnippetFromClipboard,
         {{QStringLiteral("content"), QVariantMap()}},
         2,
         std::nullopt},
        {"a number", notifications::createSnippetFromClipboard, {{QStringLiteral("content"), 42}}, 2, std::nullopt},
        {"a snippet id as UUID",
         notifications::editLastExpandedSnippet,
         {{QStringLiteral("snippetId"), QVariant::fromValue(uuid(2))}},
         2,
         uuid(2)},
        {"a snippet id as text",
         notifications::editLastExpandedSnippet,
         {{QStringLiteral("snippetId"), uuid(2).toString(QUuid::WithoutBraces)}},
         2,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model().setSelectedSnippetId(std::nullopt);
        const int adds = store->count(QStringLiteral("addSnippet"));
        notifications.post(c.notification, c.userInfo);
        settle();
        if (c.snippets == 3) {
            ASSERT_TRUE(waitUntil([&] { return model().snippets().size() == 3 && model().selectedSnippetId(); }));
            const auto found = std::find_if(model().snippets().begin(), model().snippets().end(), [](const Snippet& s) {
                return s.content == QStringLiteral("from the clipboard");
            });
            ASSERT_NE(found, model().snippets().end());
            const Snippet created = *found;
            EXPECT_EQ(model().selectedSnippetId(), created.id);
            // The view model removes it again so the later rows start from the same library.
            model().setSelectedSnippetId(std::nullopt);
            detach(model().deleteSnippet(created.id));
            ASSERT_TRUE(waitUntil([&] { return model().snippets().size() == 2; }));
            settle();
            continue;
        }
        EXPECT_EQ(store->count(QStringLiteral("addSnippet")), adds);
        EXPECT_EQ(model().snippets().size(), c.snippets);
        EXPECT_EQ(model().selectedSnippetId(), c.selected);
        if (c.selected) {
            // Shown although it belongs to another group: sidebar and list keep theirs.
            ASSERT_NE(view->editor(), nullptr);
            EXPECT_EQ(editors.last.snippet.id, *c.selected);
            EXPECT_EQ(model().selectedItemId(), workTag);
            EXPECT_EQ(view->snippetList()->model()->rowCount(), 1);
            EXPECT_FALSE(view->snippetList()->model()->rowOf(*c.selected).has_value());
        }
    }
}

TEST_F(MainViewTest, TheSignInSheetFollowsTheRequestBothWays) {
    open(0);
    EXPECT_EQ(sheets.made, 0);
    view->sidebar()->signInButton()->click();
    ASSERT_EQ(sheets.made, 1);
    ASSERT_TRUE(sheets.last);
    EXPECT_TRUE(sheets.last->isVisible());
    EXPECT_EQ(sheets.last->windowModality(), Qt::WindowModal);

    // Closed by the user: the request ends.
    sheets.last->reject();
    EXPECT_FALSE(account.showLogin);
    ASSERT_TRUE(waitUntil([&] { return !sheets.last; }));

    // Ended elsewhere: the sheet closes.
    account.setShowLoginRequired(true);
    ASSERT_EQ(sheets.made, 2);
    account.setShowLoginRequired(false);
    ASSERT_TRUE(waitUntil([&] { return !sheets.last; }));
    EXPECT_FALSE(account.showLogin);
}

TEST_F(MainViewTest, TheSearchFieldNarrowsTheList) {
    seed(1, QStringLiteral("Greeting"));
    seed(2, QStringLiteral("Address"));
    open(2);
    EXPECT_EQ(view->searchField()->placeholderText(), QStringLiteral("Search snippets..."));
    view->searchField()->setText(QStringLiteral("greet"));
    EXPECT_EQ(model().searchText(), QStringLiteral("greet"));
    EXPECT_EQ(view->snippetList()->model()->rowCount(), 1);

    // Esc empties the search, as the clear button does.
    activate(view.get());
    view->searchField()->setFocus();
    systemKeyClick(view->searchField(), Qt::Key_Escape);
    EXPECT_TRUE(view->searchField()->text().isEmpty());
    EXPECT_TRUE(model().searchText().isEmpty());
    EXPECT_EQ(view->snippetList()->model()->rowCount(), 2);
}

TEST_F(MainViewTest, TheMiddleColumnShowsItsTitle) {
    seed(1, QStringLiteral("Greeting"));
    open(1);
    ASSERT_NE(view->contentTitle(), nullptr);
    EXPECT_TRUE(view->contentTitle()->isVisible());
    EXPECT_EQ(view->contentTitle()->text(), QStringLiteral("Snippets"));
    EXPECT_GT(view->contentTitle()->height(), 0);
}

} // namespace
} // namespace quillmark::test
