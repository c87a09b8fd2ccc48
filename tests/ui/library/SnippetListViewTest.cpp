#include "ui/library/SnippetListView.h"
#include "ui/library/SnippetListDelegate.h"
#include "ui/library/SnippetListModel.h"
#include "ui/library/SnippetRowPresenter.h"

#include "LibraryModelFixture.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>

using namespace quillmark;
using namespace quillmark::test;

namespace {

// The entries of a menu as a user reads them; a separator reads "-".
QStringList entries(const QMenu& menu) {
    QStringList result;
    for (QAction* action : menu.actions())
        result << (action->isSeparator() ? QStringLiteral("-") : action->iconText());
    return result;
}

QAction* entry(const QMenu& menu, const QString& shown) {
    for (QAction* action : menu.actions()) {
        if (!action->isSeparator() && action->iconText() == shown)
            return action;
    }
    return nullptr;
}

class SnippetListTest : public LibraryModelTest {
protected:
    // The list reads the view model it shows: it goes first, never painting over a destroyed model.
    void rebuild() {
        view.reset();
        LibraryModelTest::rebuild();
    }
    // The column over the model, laid out on the offscreen screen.
    SnippetListView& showList() {
        view = std::make_unique<SnippetListView>(*model);
        view->resize(320, 600);
        view->show();
        QApplication::processEvents();
        return *view;
    }
    QStringList rowTitles() const {
        QStringList result;
        for (int row = 0; row < view->model()->rowCount(); ++row)
            result << view->model()->index(row).data().toString();
        return result;
    }
    std::optional<QUuid> shownSelection() const {
        const QModelIndexList selected = view->listView()->selectionModel()->selectedIndexes();
        if (selected.size() != 1)
            return std::nullopt;
        return selected.front().data(SnippetListModel::SnippetIdRole).toUuid();
    }
    void click(int row) {
        QWidget* viewport = view->listView()->viewport();
        const QPointF at = view->listView()->visualRect(view->model()->index(row)).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(viewport, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(viewport, &release);
    }

    std::unique_ptr<SnippetListView> view;
};

struct RowCase {
    int id;
    QString title;
    QString badge;
    AbbreviationColor color;
    QString count;
    bool marker;
};

TEST_P(SnippetListTest, RowsShowTitleBadgeCountAndMarker) {
    auto counted = [](Snippet s, qint64 count) {
        s.usageCount = count;
        return s;
    };
    seed(counted(snippet(1, QString(), QString()), 0));
    seed(counted(snippet(2, QStringLiteral("   "), QStringLiteral(";dup")), 0));
    seed(counted(snippet(3, QStringLiteral("<b>x</b>"), QStringLiteral(";dup")), 1));
    seed(counted(snippet(4, QStringLiteral("Case"), QStringLiteral(";Dup")), 12345));
    seed(counted(snippet(5, QStringLiteral("Off"), QStringLiteral(";off"), std::nullopt, false), 7));
    load();

    const std::vector<RowCase> cases = {
        {1, "Untitled", "", AbbreviationColor::secondary, "", false},
        {2, "   ", ";dup", AbbreviationColor::orange, "", false},
        {3, "<b>x</b>", ";dup", AbbreviationColor::orange, "1", false},
        {4, "Case", ";Dup", AbbreviationColor::green, "12345", false},
        {5, "Off", ";off", AbbreviationColor::green, "7", true},
    };
    const QPalette palette;
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.id);
        const Snippet& s = *std::find_if(model->snippets().begin(), model->snippets().end(),
                                         [&](const Snippet& candidate) { return candidate.id == uuid(c.id); });
        const SnippetRowPresentation row = presentSnippetRow(s, model->abbreviationColor(s), palette);
        EXPECT_EQ(row.title, c.title);
        EXPECT_EQ(row.badge, c.badge);
        EXPECT_EQ(row.showsBadge(), !c.badge.isEmpty());
        EXPECT_EQ(row.badgeColor, c.color);
        EXPECT_EQ(row.badgeColorValue, badgeColorValue(c.color, palette));
        EXPECT_EQ(row.usageCount, c.count);
        EXPECT_EQ(row.showsUsageCount(), !c.count.isEmpty());
        EXPECT_EQ(row.showsDisabledMarker, c.marker);
    }
    // The three colours are told apart.
    EXPECT_NE(badgeColorValue(AbbreviationColor::orange, palette), badgeColorValue(AbbreviationColor::green, palette));
    EXPECT_NE(badgeColorValue(AbbreviationColor::green, palette),
              badgeColorValue(AbbreviationColor::secondary, palette));

    // A row without a badge is as high as one with it, and high enough for the title and the badge line.
    showList();
    const std::optional<int> untitled = view->model()->rowOf(uuid(1));
    const std::optional<int> badged = view->model()->rowOf(uuid(2));
    ASSERT_TRUE(untitled && badged);
    const int plainHeight = view->listView()->visualRect(view->model()->index(*untitled)).height();
    EXPECT_EQ(plainHeight, view->listView()->visualRect(view->model()->index(*badged)).height());
    QFont badgeFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    badgeFont.setPointSize(11);
    EXPECT_GE(plainHeight, 4 + 18 + 3 + QFontMetrics(badgeFont).height() + 2 + 4);
}

struct FilterCase {
    const char* name;
    std::optional<QString> tag;
    QString search;
    QStringList titles;
};

TEST_P(SnippetListTest, RowsFollowSelectionAndSearch) {
    // An empty library shows the empty state.
    showList();
    EXPECT_TRUE(view->showsEmptyState());
    EXPECT_EQ(view->windowTitle(), "Snippets");

    const SnippetGroup work = group(1, QStringLiteral("Work"), 0);
    seedGroup(work);
    seed(snippet(1, QStringLiteral("Alpha"), QStringLiteral(";a"), work.id));
    seed(snippet(2, QStringLiteral("Beta"), QStringLiteral(";b")));
    seed(snippet(3, QStringLiteral("Gamma"), QStringLiteral(";g"), work.id));
    load();

    const std::vector<FilterCase> cases = {
        {"all snippets", MainViewModel::allSnippetsTag(), "", {"Gamma", "Beta", "Alpha"}},
        {"a group", work.id.toString(QUuid::WithoutBraces), "", {"Gamma", "Alpha"}},
        {"a shared tag", MainViewModel::sharedTagPrefix + "team-1", "", {}},
        {"a search that matches nothing", MainViewModel::allSnippetsTag(), "nothing like this", {}},
        {"a search that matches", std::nullopt, "bet", {"Beta"}},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        model->setSelectedItemId(c.tag);
        model->setSearchText(c.search);
        QApplication::processEvents();
        EXPECT_EQ(rowTitles(), c.titles);
        EXPECT_EQ(view->showsEmptyState(), c.titles.isEmpty());
        EXPECT_EQ(view->emptyState()->isVisible(), c.titles.isEmpty());
    }
    QStringList texts;
    for (const QLabel* label : view->emptyState()->findChildren<QLabel*>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        texts << label->text();
    }
    EXPECT_EQ(texts, (QStringList{"No snippets yet", "Create your first snippet with the + button above."}));
}

TEST_P(SnippetListTest, MenuWithoutGroupsOffersNoGroupOnly) {
    seed(snippet(1, QStringLiteral("Alpha")));
    load();
    showList();
    const std::unique_ptr<QMenu> menu = view->makeContextMenu(model->snippets().front());
    EXPECT_EQ(entries(*menu), (QStringList{"Duplicate", "Move to Group", "-", "Delete"}));
    QMenu* move = entry(*menu, "Move to Group")->menu();
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(entries(*move), (QStringList{"No Group", "-"}));
}

struct MenuCase {
    const char* name;
    QStringList path;
    QString call;
    std::function<bool(SnippetListTest&)> done;
};

TEST_P(SnippetListTest, EachMenuEntryReachesTheViewModel) {
    const SnippetGroup work = group(1, QStringLiteral("Work"), 0);
    const SnippetGroup research = group(2, QStringLiteral("R&D"), 1);
    seedGroup(work);
    seedGroup(research);
    const std::vector<MenuCase> cases = {
        {"duplicate",
         {"Duplicate"},
         "addSnippet",
         [](SnippetListTest& t) {
             return std::any_of(t.model->snippets().begin(), t.model->snippets().end(),
                                [](const Snippet& s) { return s.title == "Alpha Copy" && s.content == "content 1"; });
         }},
        {"move to its own group",
         {"Move to Group", "Work"},
         "moveSnippet",
         [](SnippetListTest& t) { return t.stored(uuid(1))->groupId == group(1, "", 0).id; }},
        {"move out of groups",
         {"Move to Group", "No Group"},
         "moveSnippet",
         [](SnippetListTest& t) { return !t.stored(uuid(1))->groupId.has_value(); }},
        {"move to a group with an ampersand",
         {"Move to Group", "R&D"},
         "moveSnippet",
         [](SnippetListTest& t) { return t.stored(uuid(1))->groupId == group(2, "", 0).id; }},
        {"delete",
         {"Delete"},
         "deleteSnippet",
         [](SnippetListTest& t) {
             return std::none_of(t.model->snippets().begin(), t.model->snippets().end(),
                                 [](const Snippet& s) { return s.id == uuid(1); });
         }},
    };
    for (const MenuCase& c : cases) {
        SCOPED_TRACE(c.name);
        rebuild();
        seedGroup(work);
        seedGroup(research);
        seed(snippet(1, QStringLiteral("Alpha"), QStringLiteral(";a"), work.id));
        load();
        showList();

        const std::unique_ptr<QMenu> menu = view->makeContextMenu(*view->model()->snippetAt(0));
        QMenu* move = entry(*menu, "Move to Group")->menu();
        EXPECT_EQ(entries(*move), (QStringList{"No Group", "-", "Work", "R&D"}));
        const QMenu* current = menu.get();
        for (qsizetype i = 0; i + 1 < c.path.size(); ++i)
            current = entry(*current, c.path[i])->menu();
        QAction* action = entry(*current, c.path.back());
        ASSERT_NE(action, nullptr);
        EXPECT_FALSE(action->isCheckable());
        EXPECT_TRUE(action->isEnabled());
        action->trigger();
        EXPECT_TRUE(waitUntil([&] { return store->count(c.call) == 1 && c.done(*this); }));
        EXPECT_TRUE(store->waitUntilAtRest());
    }
}

TEST_P(SnippetListTest, SelectionIsBoundToTheViewModel) {
    seed(snippet(1, QStringLiteral("Alpha")));
    seed(snippet(2, QStringLiteral("Beta")));
    load();
    showList();
    int changes = 0;
    QObject::connect(model.get(), &MainViewModel::selectedSnippetIdChanged, [&] { ++changes; });

    // Choosing a row sets the selection.
    click(*view->model()->rowOf(uuid(1)));
    EXPECT_EQ(model->selectedSnippetId(), uuid(1));
    EXPECT_EQ(shownSelection(), uuid(1));
    EXPECT_EQ(changes, 1);

    // A change by the view model is shown without being written back.
    model->setSelectedSnippetId(uuid(2));
    EXPECT_EQ(shownSelection(), uuid(2));
    EXPECT_EQ(changes, 2);

    // The copy of a duplicate is selected when it arrives.
    const size_t loads = milestones.size();
    model->duplicateSnippet(model->snippets().back());
    ASSERT_TRUE(waitForLoads(loads + 1));
    ASSERT_TRUE(waitUntil([&] { return model->selectedSnippetId() && *model->selectedSnippetId() != uuid(2); }));
    const QUuid copy = *model->selectedSnippetId();
    EXPECT_EQ(model->selectedSnippet()->title, "Alpha Copy");
    EXPECT_EQ(shownSelection(), copy);
    EXPECT_EQ(view->model()->rowCount(), 3);
}

// A save that leaves every row in its place tells the list only which rows show something else: the list keeps its
// layout, selection and scroll position instead of being reset at every keystroke of the editor.
TEST_P(SnippetListTest, ASaveInPlaceChangesOnlyTheRowsThatShowIt) {
    seed(snippet(1, QStringLiteral("Alpha"), QStringLiteral(";a")));
    seed(snippet(2, QStringLiteral("Beta"), QStringLiteral(";b")));
    seed(snippet(3, QStringLiteral("Gamma"), QStringLiteral(";g")));
    load();
    showList();
    const QUuid newest = uuid(3);
    model->setSelectedSnippetId(newest);
    int resets = 0;
    std::vector<std::pair<int, int>> changed;
    QObject::connect(view->model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(
        view->model(), &QAbstractItemModel::dataChanged,
        [&](const QModelIndex& first, const QModelIndex& last) { changed.emplace_back(first.row(), last.row()); });
    const auto save = [&](const std::function<void(Snippet&)>& edit) {
        Snippet edited = *model->selectedSnippet();
        edit(edited);
        changed.clear();
        const size_t loads = milestones.size();
        model->updateSnippet(edited, model->editorContentRevision(newest));
        return waitForLoads(loads + 1);
    };

    ASSERT_TRUE(save([](Snippet& s) { s.title = QStringLiteral("Renamed"); }));
    EXPECT_EQ(changed, (std::vector<std::pair<int, int>>{{0, 0}}));
    EXPECT_EQ(rowTitles(), (QStringList{"Renamed", "Beta", "Alpha"}));

    ASSERT_TRUE(save([](Snippet& s) { s.content = QStringLiteral("other text"); }));
    EXPECT_TRUE(changed.empty());

    // A badge's colour depends on every abbreviation: a changed one may recolour any row.
    ASSERT_TRUE(save([](Snippet& s) { s.abbreviation = QStringLiteral(";b"); }));
    EXPECT_EQ(changed, (std::vector<std::pair<int, int>>{{0, 2}}));
    EXPECT_EQ(model->abbreviationColor(*view->model()->snippetAt(1)), AbbreviationColor::orange);

    EXPECT_EQ(resets, 0);
    EXPECT_EQ(shownSelection(), newest);
}

INSTANTIATE_TEST_SUITE_P(Backends, SnippetListTest, ::testing::Values(Backend::fake, Backend::real), backendName);

} // namespace
