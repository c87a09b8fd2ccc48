#include "LibraryModelFixture.h"

using namespace quillmark;
using namespace quillmark::test;

namespace {

class ViewModelSaveTest : public LibraryModelTest {
protected:
    // One loaded snippet, as the editor opens it.
    Snippet opened() {
        seed(snippet(1, QStringLiteral("original")));
        load();
        return model->snippets().front();
    }
    Snippet edited(const Snippet& s, const QString& title) {
        Snippet copy = s;
        copy.title = title;
        return copy;
    }
    qint64 base() { return model->editorContentRevision(uuid(1)); }
};
class ViewModelSwitchTest : public LibraryModelTest {};

TEST_P(ViewModelSaveTest, ABurstOfEditsSavesTheFirstAndTheLastAndAnnouncesOnce) {
    const Snippet s = opened();
    store->hold(QStringLiteral("saveEditableSnippet"));
    model->updateSnippet(edited(s, QStringLiteral("first")), base());
    ASSERT_TRUE(waitUntil([&] { return store->waiting(QStringLiteral("saveEditableSnippet")) == 1; }));
    model->updateSnippet(edited(s, QStringLiteral("second")), base());
    model->updateSnippet(edited(s, QStringLiteral("third")), base());
    store->release(QStringLiteral("saveEditableSnippet"));

    ASSERT_TRUE(waitUntil([&] { return !model->hasEditTask(s.id); }));
    EXPECT_EQ(titles(store->savedEdits()), (std::vector<QString>{QStringLiteral("first"), QStringLiteral("third")}));
    EXPECT_EQ(store->count(QStringLiteral("fetchCollection")), 2) << "one reload after the last save";
    EXPECT_EQ(posts, std::vector<const void*>{model.get()});
    EXPECT_EQ(stored(s.id)->title, QStringLiteral("third"));
    EXPECT_EQ(model->selectedSnippet(), std::nullopt);
    EXPECT_EQ(model->snippets().front().title, QStringLiteral("third"));
}

TEST_P(ViewModelSaveTest, AConflictMovesTheGenerationOnReloadsAndAnnouncesNothing) {
    const Snippet s = opened();
    // The window has already seen the newer revision; the editor still saves against the one it opened with.
    const qint64 opening = base();
    raiseRevision(s.id);
    load();
    model->updateSnippet(edited(s, QStringLiteral("mine")), opening);
    const quint64 saveGeneration = *model->editGeneration(s.id);
    ASSERT_TRUE(waitForLoads(3));
    EXPECT_FALSE(model->hasEditTask(s.id));
    EXPECT_EQ(model->editGeneration(s.id), saveGeneration + 1) << "one beyond the save's own";
    EXPECT_EQ(store->count(QStringLiteral("fetchCollection")), 3);
    EXPECT_EQ(model->editorContentRevision(s.id), opening + 1);
    EXPECT_EQ(stored(s.id)->title, QStringLiteral("original"));
    EXPECT_TRUE(posts.empty());
}

TEST_P(ViewModelSaveTest, ASaveOfASnippetDeletedElsewhereReloadsAndAnnouncesNothing) {
    const Snippet s = opened();
    deleteElsewhere(s.id);
    model->updateSnippet(edited(s, QStringLiteral("mine")), base());
    ASSERT_TRUE(waitForLoads(2));
    ASSERT_TRUE(waitUntil([&] { return !model->hasEditTask(s.id); }));
    EXPECT_TRUE(model->snippets().empty());
    EXPECT_TRUE(posts.empty());
}

TEST_P(ViewModelSaveTest, ALoadThatSeesANewRevisionWhileASaveWaitsDropsTheSavesResult) {
    const Snippet s = opened();
    store->hold(QStringLiteral("saveEditableSnippet"));
    model->updateSnippet(edited(s, QStringLiteral("mine")), base());
    ASSERT_TRUE(waitUntil([&] { return store->waiting(QStringLiteral("saveEditableSnippet")) == 1; }));
    raiseRevision(s.id);
    load();
    EXPECT_EQ(model->editGeneration(s.id), 2u);
    EXPECT_FALSE(model->hasEditTask(s.id));

    store->release(QStringLiteral("saveEditableSnippet"));
    ASSERT_TRUE(waitUntil([&] { return store->answered(QStringLiteral("saveEditableSnippet")) == 1; }));
    EXPECT_EQ(store->count(QStringLiteral("fetchCollection")), 2) << "no reload for the dropped result";
    EXPECT_TRUE(posts.empty());
}

TEST_P(ViewModelSaveTest, AFailedSaveIsLoggedOnceAndTheNextEditSaves) {
    const Snippet s = opened();
    LogCapture log("app.quillmark.MainViewModel");
    store->fail(QStringLiteral("saveEditableSnippet"));
    model->updateSnippet(edited(s, QStringLiteral("lost")), base());
    ASSERT_TRUE(waitUntil([&] { return !model->hasEditTask(s.id); }));
    EXPECT_EQ(log.messages(QtCriticalMsg),
              std::vector<QString>{QStringLiteral("Failed to update snippet: disk I/O error")});
    EXPECT_EQ(store->count(QStringLiteral("fetchCollection")), 1);

    store->succeed(QStringLiteral("saveEditableSnippet"));
    model->updateSnippet(edited(s, QStringLiteral("kept")), base());
    ASSERT_TRUE(waitUntil([&] { return posts.size() == 1; }));
    EXPECT_EQ(stored(s.id)->title, QStringLiteral("kept"));
    EXPECT_EQ(log.messages(QtCriticalMsg).size(), 1u);
}

TEST_P(ViewModelSaveTest, AThrownSaveMarksTheSnippetUntilASaveIsStoredOrTheSnippetIsGone) {
    const Snippet s = opened();
    seed(snippet(2, QStringLiteral("other")));
    load();
    int changes = 0;
    QObject::connect(model.get(), &MainViewModel::failedSaveSnippetIdsChanged, [&] { ++changes; });
    store->fail(QStringLiteral("saveEditableSnippet"));
    model->updateSnippet(edited(s, QStringLiteral("lost")), base());
    ASSERT_TRUE(waitUntil([&] { return !model->hasEditTask(s.id); }));
    EXPECT_EQ(model->failedSaveSnippetIds(), QSet<QUuid>{s.id});
    EXPECT_EQ(changes, 1);

    // A second failure keeps the mark without announcing it again; a reload leaves it alone.
    model->updateSnippet(edited(s, QStringLiteral("lost again")), base());
    ASSERT_TRUE(waitUntil([&] { return !model->hasEditTask(s.id); }));
    ASSERT_EQ(store->count(QStringLiteral("saveEditableSnippet")), 2);
    load();
    EXPECT_TRUE(model->lastSaveFailed(s.id));
    EXPECT_EQ(changes, 1);

    store->succeed(QStringLiteral("saveEditableSnippet"));
    model->updateSnippet(edited(s, QStringLiteral("kept")), base());
    ASSERT_TRUE(waitUntil([&] { return posts.size() == 1; }));
    EXPECT_FALSE(model->lastSaveFailed(s.id));
    EXPECT_EQ(changes, 2);

    store->fail(QStringLiteral("saveEditableSnippet"));
    model->updateSnippet(edited(s, QStringLiteral("lost once more")), base());
    ASSERT_TRUE(waitUntil([&] { return model->lastSaveFailed(s.id); }));
    deleteElsewhere(s.id);
    load();
    EXPECT_TRUE(model->failedSaveSnippetIds().isEmpty()) << "forgotten with the snippet";
    EXPECT_EQ(stored(s.id)->title, QStringLiteral("kept"));
}

TEST_P(ViewModelSaveTest, SavesOfAModelThatIsGoneNeverReachTheStore) {
    const Snippet s = opened();
    model->updateSnippet(edited(s, QStringLiteral("late")), base());
    model.reset();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(store->count(QStringLiteral("saveEditableSnippet")), 0);
    EXPECT_EQ(stored(s.id)->title, QStringLiteral("original"));
}

TEST_P(ViewModelSwitchTest, ASecondPressWhileTheFirstRunsSendsNothing) {
    seed(snippet(1, QStringLiteral("one")));
    load();
    store->hold(QStringLiteral("setSnippetEnabled"));
    model->setSnippetEnabled(uuid(1), false, model->editorContentRevision(uuid(1)));
    model->setSnippetEnabled(uuid(1), false, model->editorContentRevision(uuid(1)));
    EXPECT_TRUE(model->activationRequestsInFlight().contains(uuid(1)));
    ASSERT_TRUE(waitUntil([&] { return store->waiting(QStringLiteral("setSnippetEnabled")) == 1; }));
    store->release(QStringLiteral("setSnippetEnabled"));
    ASSERT_TRUE(waitUntil([&] { return model->activationRequestsInFlight().isEmpty(); }));
    EXPECT_EQ(store->count(QStringLiteral("setSnippetEnabled")), 1);
    EXPECT_EQ(posts, std::vector<const void*>{nullptr});
    EXPECT_FALSE(stored(uuid(1))->isEnabled);
    EXPECT_FALSE(model->snippets().front().isEnabled) << "the mark clears after the reload";
}

TEST_P(ViewModelSwitchTest, ARefusedEnableStillReloadsAndAnnouncesAndAFailureOnlyLogs) {
    seed(snippet(1, QStringLiteral("one"), {}, std::nullopt, false));
    load();
    const qint64 opening = model->editorContentRevision(uuid(1));
    raiseRevision(uuid(1));
    model->setSnippetEnabled(uuid(1), true, opening);
    ASSERT_TRUE(waitUntil([&] { return model->activationRequestsInFlight().isEmpty(); }));
    EXPECT_EQ(posts, std::vector<const void*>{nullptr});
    EXPECT_EQ(model->editorContentRevision(uuid(1)), opening + 1) << "reloaded";
    EXPECT_FALSE(stored(uuid(1))->isEnabled);

    LogCapture log("app.quillmark.MainViewModel");
    store->fail(QStringLiteral("setSnippetEnabled"));
    model->setSnippetEnabled(uuid(1), true, opening + 1);
    ASSERT_TRUE(waitUntil([&] { return model->activationRequestsInFlight().isEmpty(); }));
    EXPECT_EQ(log.messages(QtCriticalMsg),
              std::vector<QString>{QStringLiteral("Failed to update snippet activation: disk I/O error")});
    EXPECT_EQ(posts.size(), 1u);
    EXPECT_EQ(store->count(QStringLiteral("fetchCollection")), 2);
}

TEST_P(ViewModelSwitchTest, ASharedToggleReloadsOnlyTheSharedListAndAnnounces) {
    seedShared(shared(QStringLiteral("a1"), QStringLiteral("A"), QStringLiteral("From A")));
    model->setSelectedItemId(QStringLiteral("shared:A"));
    ASSERT_TRUE(waitUntil([&] { return model->sharedSnippets().size() == 1; }));
    finish(model->setSharedSnippetEnabled(model->sharedSnippets().front(), false));
    EXPECT_EQ(posts, std::vector<const void*>{nullptr});
    ASSERT_TRUE(waitUntil([&] { return !model->sharedSnippets().front().isEnabled; }));
    EXPECT_EQ(store->count(QStringLiteral("fetchAllSharedSnippets")), 2);
    EXPECT_EQ(store->count(QStringLiteral("fetchCollection")), 0);
    EXPECT_FALSE(storedShared().front().isEnabled);

    LogCapture log("app.quillmark.MainViewModel");
    store->fail(QStringLiteral("setSharedSnippetEnabled"));
    finish(model->setSharedSnippetEnabled(model->sharedSnippets().front(), true));
    EXPECT_EQ(log.messages(QtCriticalMsg),
              std::vector<QString>{QStringLiteral("Failed to update shared snippet state: disk I/O error")});
    EXPECT_EQ(posts.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Backends, ViewModelSaveTest, ::testing::Values(Backend::fake, Backend::real), backendName);
INSTANTIATE_TEST_SUITE_P(Backends, ViewModelSwitchTest, ::testing::Values(Backend::fake, Backend::real), backendName);

} // namespace
