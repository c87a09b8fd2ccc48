#include "LibraryWindowFixture.h"

#include "support/WindowKeys.h"

#include "ui/library/SnippetListView.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

namespace quillmark::test {
namespace {

class GroupListViewTest : public LibraryWindowTest {
public:
    GroupListView& sidebar() { return *view->sidebar(); }

    // The rows as the list shows them, headers included.
    QStringList rows() {
        QStringList texts;
        for (int i = 0; i < sidebar().list()->count(); ++i)
            texts.append(sidebar().list()->item(i)->text());
        return texts;
    }
    QListWidgetItem* row(const QString& text) {
        const QList<QListWidgetItem*> found = sidebar().list()->findItems(text, Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.front();
    }
    QListWidgetItem* rowWithTag(const QString& tag) {
        for (int i = 0; i < sidebar().list()->count(); ++i)
            if (sidebar().list()->item(i)->data(GroupListView::TagRole).toString() == tag)
                return sidebar().list()->item(i);
        return nullptr;
    }
    void choose(QMenu& menu, const QString& entry) {
        for (QAction* action : menu.actions())
            if (action->text() == entry) {
                action->trigger();
                return;
            }
        FAIL() << "no entry " << entry.toStdString();
    }
    QStringList entries(QMenu* menu) {
        QStringList texts;
        if (menu)
            for (QAction* action : menu->actions())
                texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        return texts;
    }
    static QString tagOf(const SnippetGroup& group) { return group.id.toString(QUuid::WithoutBraces).toUpper(); }
};

TEST_F(GroupListViewTest, TheSectionsFollowTheLibraryTheSharedGroupsAndTheAccount) {
    const struct {
        const char* name;
        bool localGroup;
        QList<SyncGroup> members;
        QList<SyncGroup> subscribed;
        bool syncError;
        bool signedIn;
        QStringList rows;
    } cases[] = {
        {"signed out, empty", false, {}, {}, false, false, {"All Snippets", "Groups (Shared)", "Browse public packs"}},
        {"a local group",
         true,
         {},
         {},
         false,
         false,
         {"All Snippets", "Groups (This Computer)", "Work", "Groups (Shared)", "Browse public packs"}},
        {"member and subscribed once",
         false,
         {syncGroup("t", "owner", "Team")},
         {syncGroup("t", std::nullopt, "Team"), syncGroup("p", std::nullopt, "Pack")},
         false,
         true,
         {"All Snippets", "Groups (Shared)", "Team", "Pack", "Browse public packs"}},
        {"sync error",
         false,
         {},
         {},
         true,
         true,
         {"All Snippets", "Groups (Shared)", "Sync error", "Browse public packs"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view.reset();
        database.exec("DELETE FROM snippetGroups");
        if (c.localGroup)
            seedGroup(1, QStringLiteral("Work"));
        sync.error = c.syncError;
        sync.setGroups(c.members, c.subscribed);
        account.setLoggedIn(c.signedIn, QStringLiteral("me@example.com"));
        open(0);
        ASSERT_TRUE(waitUntil([&] { return rows() == c.rows; })) << rows().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(sidebar().signInButton()->isVisible(), !c.signedIn);
        EXPECT_EQ(sidebar().footerEmail()->isVisible(), c.signedIn);
        // A group in both lists is the member row.
        if (!c.members.isEmpty()) {
            EXPECT_EQ(row(QStringLiteral("Team"))->data(GroupListView::KindRole).toInt(),
                      int(GroupListView::RowKind::memberGroup));
        }
    }
}

TEST_F(GroupListViewTest, TheFooterShowsTheAddressTheCachedAddressOrAnEmptyLine) {
    const struct {
        const char* name;
        std::optional<QString> email;
        std::optional<QString> cached;
        QString shown;
    } cases[] = {
        {"the account's address", QStringLiteral("me@example.com"), QStringLiteral("old@example.com"),
         QStringLiteral("me@example.com")},
        {"the cached address", std::nullopt, QStringLiteral("old@example.com"), QStringLiteral("old@example.com")},
        {"neither", std::nullopt, std::nullopt, QString()},
        {"markup in an address", QStringLiteral("<b>me</b>@example.com"), std::nullopt,
         QStringLiteral("<b>me</b>@example.com")},
    };
    open(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        keychainEmail = c.cached;
        account.setLoggedIn(true, c.email);
        EXPECT_TRUE(sidebar().footerEmail()->isVisible());
        EXPECT_EQ(sidebar().footerEmail()->text(), c.shown);
        EXPECT_EQ(sidebar().footerEmail()->textFormat(), Qt::PlainText);
        EXPECT_FALSE(sidebar().signInButton()->isVisible());
    }
    EXPECT_TRUE(keychainReads.contains(QStringLiteral("cached_user_email")));
}

TEST_F(GroupListViewTest, RenamingCommitsOnReturnKeepsANameForEmptyTextAndMovesToAnotherGroup) {
    const SnippetGroup work = seedGroup(1, QStringLiteral("Work"));
    const SnippetGroup home = seedGroup(2, QStringLiteral("Home"));
    open(0);
    ASSERT_TRUE(waitUntil([&] { return row(QStringLiteral("Work")) != nullptr; }));

    // An empty name leaves rename mode and keeps the old one.
    sidebar().beginRename(work);
    ASSERT_NE(sidebar().renameField(), nullptr);
    EXPECT_EQ(sidebar().renameField()->text(), QStringLiteral("Work"));
    sidebar().renameField()->clear();
    Q_EMIT sidebar().renameField()->textEdited(QString());
    Q_EMIT sidebar().renameField()->returnPressed();
    EXPECT_FALSE(sidebar().renamingGroupId());
    settle();
    EXPECT_EQ(model().groups().front().name, QStringLiteral("Work"));

    // A second rename discards the first field's edit.
    sidebar().beginRename(work);
    sidebar().renameField()->setText(QStringLiteral("Discarded"));
    Q_EMIT sidebar().renameField()->textEdited(QStringLiteral("Discarded"));
    sidebar().beginRename(home);
    EXPECT_EQ(sidebar().renamingGroupId(), home.id);
    EXPECT_EQ(sidebar().renameField()->text(), QStringLiteral("Home"));
    sidebar().renameField()->setText(QStringLiteral("House"));
    Q_EMIT sidebar().renameField()->textEdited(QStringLiteral("House"));
    Q_EMIT sidebar().renameField()->returnPressed();
    ASSERT_TRUE(waitUntil([&] { return row(QStringLiteral("House")) != nullptr; }));
    EXPECT_NE(row(QStringLiteral("Work")), nullptr);
    EXPECT_EQ(row(QStringLiteral("Discarded")), nullptr);
}

TEST_F(GroupListViewTest, EscInTheRenameFieldKeepsTheName) {
    const SnippetGroup work = seedGroup(1, QStringLiteral("Work"));
    open(0);
    ASSERT_TRUE(waitUntil([&] { return row(QStringLiteral("Work")) != nullptr; }));
    activate(view.get());
    sidebar().beginRename(work);
    QLineEdit* field = sidebar().renameField();
    ASSERT_NE(field, nullptr);
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("Changed"));
    systemKeyClick(field, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !sidebar().renamingGroupId(); }));
    settle();
    EXPECT_EQ(model().groups().front().name, QStringLiteral("Work"));
    EXPECT_NE(row(QStringLiteral("Work")), nullptr);
}

TEST_F(GroupListViewTest, SharingWritesTheGroupFileOrAlertsAndLeavesNothing) {
    const SnippetGroup empty = seedGroup(1, QStringLiteral("R&D"));
    open(0);
    QTemporaryDir folder;
    saveAnswer = folder.filePath(QStringLiteral("R&D.quillmark"));
    sidebar().shareGroup(empty);
    EXPECT_EQ(saveDialogs, QStringList{QStringLiteral("Share Group|R&D.quillmark")});
    QFile written(saveAnswer);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QJsonObject document = QJsonDocument::fromJson(written.readAll()).object();
    ASSERT_EQ(document.value(QStringLiteral("groups")).toArray().size(), 1);
    EXPECT_EQ(document.value(QStringLiteral("groups")).toArray().at(0).toObject().value(QStringLiteral("name")),
              QStringLiteral("R&D"));
    EXPECT_TRUE(document.value(QStringLiteral("snippets")).toArray().isEmpty());
    EXPECT_EQ(sidebar().alert(), nullptr);

    // A folder that cannot be written (the tests may run as a user that writes anywhere, so the "folder" is a
    // file): an alert, and nothing left beside it.
    QTemporaryDir other;
    const QString notAFolder = other.filePath(QStringLiteral("plain"));
    {
        QFile plain(notAFolder);
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    }
    saveAnswer = notAFolder + QStringLiteral("/R&D.quillmark");
    sidebar().shareGroup(empty);
    ASSERT_NE(sidebar().alert(), nullptr);
    EXPECT_EQ(sidebar().alert()->windowTitle(), QStringLiteral("Error"));
    EXPECT_FALSE(sidebar().alert()->text().isEmpty());
    EXPECT_EQ(sidebar().alert()->textFormat(), Qt::PlainText);
    EXPECT_EQ(QDir(other.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("plain")});

    // A cancelled dialog says nothing.
    sidebar().alert()->close();
    ASSERT_TRUE(waitUntil([&] { return sidebar().alert() == nullptr; }));
    saveAnswer.clear();
    sidebar().shareGroup(empty);
    EXPECT_EQ(sidebar().alert(), nullptr);
}

TEST_F(GroupListViewTest, UnsubscribingMovesTheSelectionBeforeTheSyncOrAlertsOrStaysSilent) {
    const struct {
        const char* name;
        FakeSync::Unsubscribe outcome;
        bool selected;
        bool alert;
        int syncs;
        bool rowStays;
        QString selectionAtSync;
    } cases[] = {
        {"the selected group", FakeSync::Unsubscribe::succeed, true, false, 1, false, MainViewModel::allSnippetsTag()},
        {"another group", FakeSync::Unsubscribe::succeed, false, false, 1, false, QStringLiteral("shared:other")},
        {"a failure", FakeSync::Unsubscribe::fail, true, true, 0, true, {}},
        {"a cancellation", FakeSync::Unsubscribe::cancel, true, false, 0, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view.reset();
        sync.syncCalls = 0;
        sync.outcome = c.outcome;
        sync.setGroups({syncGroup("pack", "owner")}, {syncGroup("other")});
        QString selectionAtSync;
        sync.onSync = [&] { selectionAtSync = model().selectedItemId().value_or(QString()); };
        open(0);
        model().setSelectedItemId(c.selected ? QStringLiteral("shared:pack") : QStringLiteral("shared:other"));
        settle();
        const std::unique_ptr<QMenu> menu = sidebar().makeContextMenu(rowWithTag(QStringLiteral("shared:pack")));
        EXPECT_EQ(entries(menu.get()), (QStringList{QStringLiteral("Members…"), QStringLiteral("Unsubscribe group")}));
        choose(*menu, QStringLiteral("Unsubscribe group"));
        settle();
        EXPECT_EQ(sync.syncCalls, c.syncs);
        EXPECT_EQ(selectionAtSync, c.selectionAtSync);
        EXPECT_EQ(sidebar().alert() != nullptr, c.alert);
        if (c.alert) {
            EXPECT_EQ(sidebar().alert()->windowTitle(), QStringLiteral("Error"));
            EXPECT_FALSE(sidebar().alert()->text().isEmpty());
            EXPECT_EQ(sidebar().alert()->textFormat(), Qt::PlainText);
            sidebar().alert()->close();
        }
        EXPECT_EQ(rowWithTag(QStringLiteral("shared:pack")) != nullptr, c.rowStays);
        if (!c.selected) {
            EXPECT_EQ(model().selectedItemId(), QStringLiteral("shared:other"));
        }
    }
}

TEST_F(GroupListViewTest, BrowsePublicPacksOpensThePacksPageOfTheServiceOnly) {
    open(0);
    sidebar().list()->itemClicked(row(QStringLiteral("Browse public packs")));
    EXPECT_EQ(openedURLs, QList<QUrl>{QUrl(QStringLiteral("https://quillmark.example/groups"))});

    view.reset();
    origin.clear();
    open(0);
    // A copy without a service says why instead of doing nothing, for both ways into the service.
    const QString notConnected = QStringLiteral("This copy of Quillmark is not connected to a Quillmark service.");
    const std::function<void()> triggers[] = {
        [&] { sidebar().list()->itemClicked(row(QStringLiteral("Browse public packs"))); },
        [&] { sidebar().signInButton()->click(); },
    };
    for (const auto& trigger : triggers) {
        trigger();
        ASSERT_TRUE(sidebar().alert());
        EXPECT_EQ(sidebar().alert()->text(), notConnected);
        EXPECT_TRUE(sidebar().alert()->isVisible());
        sidebar().alert()->close();
    }
    EXPECT_EQ(openedURLs.size(), 1);
    EXPECT_EQ(sheets.made, 0) << "no empty sign-in sheet";
    EXPECT_FALSE(account.showLogin);
}

TEST_F(GroupListViewTest, NamesAndMessagesFromDataShowLiterally) {
    seedGroup(1, QStringLiteral("<i>x</i>"));
    seedGroup(2, QStringLiteral("R&D"));
    sync.setGroups({syncGroup("t", "owner", QStringLiteral("<b>Team</b>"))}, {});
    open(0);
    ASSERT_TRUE(waitUntil([&] { return row(QStringLiteral("<i>x</i>")) != nullptr; }));
    EXPECT_NE(row(QStringLiteral("R&D")), nullptr);
    EXPECT_NE(row(QStringLiteral("<b>Team</b>")), nullptr);
    // The local list's move menu names groups with "&" kept as a character.
    const Snippet loose = seed(1, QStringLiteral("Loose"));
    notifications.post(notifications::snippetsDidSync);
    settle();
    const std::unique_ptr<QMenu> menu = view->snippetList()->makeContextMenu(loose);
    QStringList moveEntries;
    for (QAction* action : menu->actions())
        if (action->menu())
            for (QAction* entry : action->menu()->actions())
                moveEntries.append(entry->text());
    EXPECT_TRUE(moveEntries.contains(QStringLiteral("R&&D"))) << moveEntries.join('|').toStdString();
}

TEST_F(GroupListViewTest, LocalRowsOfferRenameShareAndDelete) {
    const SnippetGroup work = seedGroup(1, QStringLiteral("Work"));
    open(0);
    ASSERT_TRUE(waitUntil([&] { return rowWithTag(tagOf(work)) != nullptr; }));
    std::unique_ptr<QMenu> menu = sidebar().makeContextMenu(rowWithTag(tagOf(work)));
    EXPECT_EQ(entries(menu.get()), (QStringList{"Rename", "Share Group", "-", "Delete"}));
    EXPECT_EQ(sidebar().makeContextMenu(row(QStringLiteral("All Snippets"))), nullptr);
    model().setSelectedItemId(tagOf(work));
    choose(*menu, QStringLiteral("Delete"));
    ASSERT_TRUE(waitUntil([&] { return model().groups().empty(); }));
    EXPECT_EQ(model().selectedItemId(), MainViewModel::allSnippetsTag());
}

} // namespace
} // namespace quillmark::test
