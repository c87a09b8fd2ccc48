#include "LibraryModelFixture.h"

using namespace quillmark;
using namespace quillmark::test;

namespace {

class ViewModelSelectionTest : public LibraryModelTest {};
class ViewModelLoadTest : public LibraryModelTest {};

TEST_P(ViewModelSelectionTest, FiltersFollowTheTagAndTheSearch) {
    const SnippetGroup first = group(1, QStringLiteral("First"), 0);
    const SnippetGroup second = group(2, QStringLiteral("Second"), 1);
    seedGroup(first);
    seedGroup(second);
    Snippet abc = snippet(1, QStringLiteral("xabcx"), QStringLiteral("a1"), first.id);
    abc.content = QStringLiteral("one");
    Snippet plainE = snippet(2, QStringLiteral("plain"), QStringLiteral("a2"), second.id);
    plainE.content = QStringLiteral("e");
    Snippet blank = snippet(3, QStringLiteral("has blank"), QStringLiteral("a3"));
    blank.content = QStringLiteral("three");
    seed(abc);
    seed(plainE);
    seed(blank);
    EXPECT_EQ(model->selectedItemId(), QStringLiteral("00000000-0000-0000-0000-000000000000"));
    EXPECT_TRUE(model->filteredSnippets().empty()) << "nothing is shown before the first load";
    load();

    const QString all = MainViewModel::allSnippetsTag();
    const QString newestFirst[] = {QStringLiteral("has blank"), QStringLiteral("plain"), QStringLiteral("xabcx")};
    const struct {
        const char* what;
        std::optional<QString> tag;
        QString search;
        std::vector<QString> expected;
    } cases[] = {
        {"all snippets", all, {}, {newestFirst[0], newestFirst[1], newestFirst[2]}},
        {"no tag", std::nullopt, {}, {newestFirst[0], newestFirst[1], newestFirst[2]}},
        {"text that is no UUID", QStringLiteral("garbage"), {}, {newestFirst[0], newestFirst[1], newestFirst[2]}},
        {"a local group", storage::uuidText(first.id), {}, {QStringLiteral("xabcx")}},
        {"a group tag in lower case", storage::uuidText(first.id).toLower(), {}, {QStringLiteral("xabcx")}},
        {"a deleted group's tag", storage::uuidText(uuid(999)), {}, {}},
        {"a shared group", QStringLiteral("shared:team"), {}, {}},
        {"a shared group with a search", QStringLiteral("shared:team"), QStringLiteral("a"), {}},
        {"upper-case search", all, QStringLiteral("ABC"), {QStringLiteral("xabcx")}},
        {"accented e misses a plain e", all, QStringLiteral("\u00e9"), {}},
        {"one blank", all, QStringLiteral(" "), {QStringLiteral("has blank")}},
        {"search by abbreviation in a group",
         storage::uuidText(second.id),
         QStringLiteral("A2"),
         {QStringLiteral("plain")}},
    };
    for (const auto& c : cases) {
        model->setSelectedItemId(c.tag);
        model->setSearchText(c.search);
        EXPECT_EQ(titles(model->filteredSnippets()), c.expected) << c.what;
    }
}

TEST_P(ViewModelSelectionTest, ChangingTheTagClearsTheSharedSelectionAndReloadsOnlyForSharedGroups) {
    seedShared(shared(QStringLiteral("s1"), QStringLiteral("team"), QStringLiteral("Team one")));
    model->setSelectedItemId(QStringLiteral("shared:team"));
    ASSERT_TRUE(waitUntil([&] { return model->sharedSnippets().size() == 1; }));
    model->setSelectedSharedSnippetId(QStringLiteral("s1"));
    const int reads = store->count(QStringLiteral("fetchAllSharedSnippets"));

    model->setSelectedItemId(QStringLiteral("shared:team"));
    EXPECT_EQ(model->selectedSharedSnippetId(), QStringLiteral("s1")) << "the same tag again changes nothing";

    model->setSelectedItemId(MainViewModel::allSnippetsTag());
    EXPECT_EQ(model->selectedSharedSnippetId(), std::nullopt);
    EXPECT_EQ(model->sharedSnippets().size(), 1u) << "a local selection keeps the shared list";
    EXPECT_EQ(model->selectedSharedGroupId(), std::nullopt);

    model->setSelectedItemId(QStringLiteral("shared:"));
    EXPECT_EQ(model->selectedSharedGroupId(), QString());
    ASSERT_TRUE(waitUntil([&] { return model->sharedSnippets().empty(); }));
    EXPECT_EQ(store->count(QStringLiteral("fetchAllSharedSnippets")), reads + 1);
}

TEST_P(ViewModelSelectionTest, BadgeColoursCountEqualAbbreviations) {
    seed(snippet(1, QStringLiteral("a"), QStringLiteral(";dup")));
    seed(snippet(2, QStringLiteral("b"), QStringLiteral(";dup")));
    seed(snippet(3, QStringLiteral("c"), QStringLiteral(";Case")));
    seed(snippet(4, QStringLiteral("d"), QStringLiteral(";case")));
    seed(snippet(5, QStringLiteral("e")));
    seed(snippet(6, QStringLiteral("f")));
    load();
    std::map<QString, AbbreviationColor> colours;
    for (const Snippet& s : model->snippets())
        colours[s.title] = model->abbreviationColor(s);
    const std::map<QString, AbbreviationColor> expected = {
        {QStringLiteral("a"), AbbreviationColor::orange},    {QStringLiteral("b"), AbbreviationColor::orange},
        {QStringLiteral("c"), AbbreviationColor::green},     {QStringLiteral("d"), AbbreviationColor::green},
        {QStringLiteral("e"), AbbreviationColor::secondary}, {QStringLiteral("f"), AbbreviationColor::secondary},
    };
    EXPECT_EQ(colours, expected);
}

TEST_P(ViewModelLoadTest, ChangedOrVanishedSnippetsDropTheirQueuedSavesAndFirstSeenOnesAreLeftAlone) {
    for (int n = 1; n <= 3; ++n)
        seed(snippet(n, QStringLiteral("s%1").arg(n)));
    load();
    const Snippet changed = *stored(uuid(1));
    const Snippet vanished = *stored(uuid(2));
    const Snippet untouched = *stored(uuid(3));
    seed(snippet(4, QStringLiteral("new")));
    raiseRevision(changed.id);
    deleteElsewhere(vanished.id);

    // Each save reaches the store and waits there for its answer while the reload runs.
    store->hold(QStringLiteral("saveEditableSnippet"));
    for (const Snippet& s : {changed, vanished, untouched})
        model->updateSnippet(s, model->editorContentRevision(s.id));
    ASSERT_TRUE(waitUntil([&] { return store->waiting(QStringLiteral("saveEditableSnippet")) == 3; }));
    load();

    EXPECT_EQ(model->editGeneration(changed.id), 2u);
    EXPECT_EQ(model->editGeneration(vanished.id), 2u);
    EXPECT_EQ(model->editGeneration(untouched.id), 1u);
    EXPECT_EQ(model->editGeneration(uuid(4)), std::nullopt);
    EXPECT_FALSE(model->hasEditTask(changed.id));
    EXPECT_FALSE(model->hasEditTask(vanished.id));
    EXPECT_TRUE(model->hasEditTask(untouched.id));
    EXPECT_FALSE(model->editorContentRevisions().contains(vanished.id));
    EXPECT_TRUE(model->editorContentRevisions().contains(uuid(4)));

    store->release(QStringLiteral("saveEditableSnippet"));
    ASSERT_TRUE(waitUntil([&] { return !model->hasEditTask(untouched.id); }));
    EXPECT_EQ(posts, std::vector<const void*>{model.get()}) << "only the save still current is announced";
    EXPECT_EQ(store->count(QStringLiteral("fetchCollection")), 3);
}

TEST_P(ViewModelLoadTest, AFailedSnippetReadKeepsTheOldSnippetsButPublishesTheNewGroups) {
    seed(snippet(1, QStringLiteral("old")));
    load();
    seedGroup(group(1, QStringLiteral("Fresh"), 0));
    seed(snippet(2, QStringLiteral("new")));
    store->fail(QStringLiteral("fetchCollection"));
    LogCapture log("app.quillmark.MainViewModel");
    load();
    ASSERT_EQ(model->groups().size(), 1u);
    EXPECT_EQ(titles(model->snippets()), std::vector<QString>{QStringLiteral("old")});
    EXPECT_EQ(log.messages(QtCriticalMsg), std::vector<QString>{QStringLiteral("Failed to load data: disk I/O error")});
    EXPECT_EQ(milestones.size(), 1u) << "no count after a failed read";
}

TEST_P(ViewModelLoadTest, EverySuccessfulCountReachesTheMilestoneReport) {
    for (int n = 1; n <= 14; ++n)
        seed(snippet(n, QStringLiteral("s%1").arg(n)));
    seedShared(shared(QStringLiteral("t1"), QStringLiteral("team"), QStringLiteral("Team")));
    load();
    load();
    EXPECT_EQ(milestones, (std::vector<qint64>{15, 15}));
    EXPECT_EQ(model->activeSnippetCount(), 15);

    store->fail(QStringLiteral("activeSnippetCount"));
    LogCapture log("app.quillmark.MainViewModel");
    finish(model->refreshActiveSnippetCount());
    EXPECT_EQ(milestones.size(), 2u);
    EXPECT_EQ(model->activeSnippetCount(), 15);
    EXPECT_EQ(log.messages(QtCriticalMsg),
              std::vector<QString>{QStringLiteral("Failed to refresh active snippet count: disk I/O error")});
}

TEST_P(ViewModelLoadTest, AnOlderLoadThatFinishesLastLeavesTheNewerLibrary) {
    seed(snippet(1, QStringLiteral("one")));
    load();
    const qint64 firstRevision = model->editorContentRevision(uuid(1));

    store->hold(QStringLiteral("fetchCollection"));
    auto older = model->load();
    ASSERT_TRUE(waitUntil([&] { return store->waiting(QStringLiteral("fetchCollection")) == 1; }));
    raiseRevision(uuid(1));
    seed(snippet(2, QStringLiteral("two")));
    auto newer = model->load();
    ASSERT_TRUE(waitUntil([&] { return store->waiting(QStringLiteral("fetchCollection")) == 2; }));

    store->releaseNewest(QStringLiteral("fetchCollection"));
    ASSERT_TRUE(waitUntil([&] { return newer.isReady(); }));
    store->release(QStringLiteral("fetchCollection"));
    ASSERT_TRUE(waitUntil([&] { return older.isReady(); }));

    EXPECT_EQ(titles(model->snippets()), (std::vector<QString>{QStringLiteral("two"), QStringLiteral("one")}));
    EXPECT_EQ(model->editorContentRevision(uuid(1)), firstRevision + 1);
    EXPECT_EQ(model->editGeneration(uuid(1)), 1u) << "the stale result must not count the change a second time";
    EXPECT_EQ(milestones.size(), 2u) << "the stale run counts nothing";
}

TEST_P(ViewModelLoadTest, AnOlderLoadThatFinishesFirstStillPublishes) {
    seed(snippet(1, QStringLiteral("one")));
    store->hold(QStringLiteral("fetchCollection"));
    auto older = model->load();
    ASSERT_TRUE(waitUntil([&] { return store->waiting(QStringLiteral("fetchCollection")) == 1; }));
    auto newer = model->load();
    ASSERT_TRUE(waitUntil([&] { return store->waiting(QStringLiteral("fetchCollection")) == 2; }));
    store->releaseOne(QStringLiteral("fetchCollection"));
    ASSERT_TRUE(waitUntil([&] { return older.isReady(); }));
    EXPECT_EQ(titles(model->snippets()), std::vector<QString>{QStringLiteral("one")});
    store->release(QStringLiteral("fetchCollection"));
    ASSERT_TRUE(waitUntil([&] { return newer.isReady(); }));
    EXPECT_EQ(milestones.size(), 2u);
}

TEST_P(ViewModelLoadTest, ASharedLoadForAGroupLeftMeanwhilePublishesNothing) {
    seedShared(shared(QStringLiteral("a1"), QStringLiteral("A"), QStringLiteral("From A")));
    seedShared(shared(QStringLiteral("b1"), QStringLiteral("B"), QStringLiteral("From B")));
    store->hold(QStringLiteral("fetchAllSharedSnippets"));
    model->setSelectedItemId(QStringLiteral("shared:A"));
    ASSERT_TRUE(waitUntil([&] { return store->waiting(QStringLiteral("fetchAllSharedSnippets")) == 1; }));
    model->setSelectedItemId(QStringLiteral("shared:B"));
    ASSERT_TRUE(waitUntil([&] { return store->waiting(QStringLiteral("fetchAllSharedSnippets")) == 2; }));

    store->releaseOne(QStringLiteral("fetchAllSharedSnippets"));
    ASSERT_TRUE(waitUntil([&] { return store->answered(QStringLiteral("fetchAllSharedSnippets")) == 1; }));
    EXPECT_TRUE(model->sharedSnippets().empty());
    store->release(QStringLiteral("fetchAllSharedSnippets"));
    ASSERT_TRUE(waitUntil([&] { return !model->sharedSnippets().empty(); }));
    ASSERT_EQ(model->sharedSnippets().size(), 1u);
    EXPECT_EQ(model->sharedSnippets()[0].title, QStringLiteral("From B"));
}

INSTANTIATE_TEST_SUITE_P(Backends, ViewModelSelectionTest, ::testing::Values(Backend::fake, Backend::real),
                         backendName);
INSTANTIATE_TEST_SUITE_P(Backends, ViewModelLoadTest, ::testing::Values(Backend::fake, Backend::real), backendName);

} // namespace
