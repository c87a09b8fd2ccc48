#include "LibraryModelFixture.h"

#include "library/DatabaseQueue.h"

using namespace quillmark;
using namespace quillmark::test;

namespace {

class ViewModelOperationsTest : public LibraryModelTest {
public:
    SnippetGroup first = group(1, QStringLiteral("First"), 0);
    SnippetGroup second = group(2, QStringLiteral("Second"), 2);

    // Two groups, one snippet in the first, loaded, with the first group and its snippet selected.
    void seedLibrary() {
        seedGroup(first);
        seedGroup(second);
        seed(snippet(1, QStringLiteral("one"), QStringLiteral(";one"), first.id));
        load();
        clock->advance(1); // what the model adds comes first
        model->setSelectedItemId(storage::uuidText(first.id));
        model->setSelectedSnippetId(uuid(1));
    }
    std::optional<Snippet> newest() {
        return model->snippets().empty() ? std::nullopt : std::optional<Snippet>(model->snippets().front());
    }
};
class ViewModelImportTest : public LibraryModelTest {};

TEST_P(ViewModelOperationsTest, EachOperationReloadsSelectsAndAnnouncesOnSuccessAndOnlyLogsOnFailure) {
    using Check = std::function<void(ViewModelOperationsTest&)>;
    const struct Row {
        const char* what;
        QString storeCall;
        std::function<void(MainViewModel&, ViewModelOperationsTest&)> run;
        QString failure;
        size_t posts;
        Check succeeded;
    } rows[] = {
        {"new snippet", QStringLiteral("addSnippet"), [](MainViewModel& m, auto&) { m.addSnippet(); },
         QStringLiteral("Failed to add snippet: disk I/O error"), 1,
         [](ViewModelOperationsTest& t) {
             const Snippet made = *t.newest();
             EXPECT_EQ(made.title, QStringLiteral("New Snippet"));
             EXPECT_EQ(made.groupId, t.first.id) << "the selected group's";
             EXPECT_TRUE(made.isEnabled);
             EXPECT_EQ(t.model->selectedSnippetId(), made.id);
         }},
        {"new snippet from content", QStringLiteral("addSnippet"),
         [](MainViewModel& m, auto&) { m.addSnippetFromContent(QStringLiteral("abc")); },
         QStringLiteral("Failed to add snippet from clipboard: disk I/O error"), 1,
         [](ViewModelOperationsTest& t) {
             EXPECT_EQ(t.newest()->title, QStringLiteral("abc"));
             EXPECT_EQ(t.model->selectedSnippetId(), t.newest()->id);
         }},
        {"duplicate", QStringLiteral("addSnippet"),
         [](MainViewModel& m, auto&) { m.duplicateSnippet(m.snippets().front()); },
         QStringLiteral("Failed to duplicate snippet: disk I/O error"), 1,
         [](ViewModelOperationsTest& t) {
             EXPECT_EQ(t.newest()->title, QStringLiteral("one Copy"));
             EXPECT_EQ(t.model->selectedSnippetId(), t.newest()->id);
             for (const Snippet& s : t.model->snippets())
                 EXPECT_EQ(t.model->abbreviationColor(s), AbbreviationColor::orange) << "same abbreviation";
         }},
        {"delete the selected snippet", QStringLiteral("deleteSnippet"),
         [](MainViewModel& m, auto& t) { t.finish(m.deleteSnippet(uuid(1))); },
         QStringLiteral("Failed to delete snippet: disk I/O error"), 1,
         [](ViewModelOperationsTest& t) {
             EXPECT_TRUE(t.model->snippets().empty());
             EXPECT_EQ(t.model->selectedSnippetId(), std::nullopt);
         }},
        {"move", QStringLiteral("moveSnippet"),
         [](MainViewModel& m, auto& t) { t.finish(m.moveSnippet(uuid(1), t.second.id)); },
         QStringLiteral("Failed to move snippet: disk I/O error"), 1,
         [](ViewModelOperationsTest& t) {
             EXPECT_EQ(t.newest()->groupId, t.second.id);
             EXPECT_TRUE(t.model->filteredSnippets().empty()) << "gone from the first group's list";
             EXPECT_EQ(t.model->selectedSnippet()->id, uuid(1)) << "still selected";
         }},
        {"new group", QStringLiteral("saveGroup"), [](MainViewModel& m, auto&) { m.addGroup(); },
         QStringLiteral("Failed to add group: disk I/O error"), 0,
         [](ViewModelOperationsTest& t) {
             ASSERT_EQ(t.model->groups().size(), 3u);
             const SnippetGroup made = t.model->groups().back();
             EXPECT_EQ(made.name, QStringLiteral("New Group"));
             EXPECT_EQ(made.sortOrder, 2) << "the number of groups, even where that order is taken";
             EXPECT_TRUE(made.isEnabled);
             EXPECT_EQ(made.icon, std::nullopt);
         }},
        {"rename a group", QStringLiteral("saveGroup"),
         [](MainViewModel& m, auto& t) { m.renameGroup(t.first.id, QStringLiteral(" ")); },
         QStringLiteral("Failed to rename group: disk I/O error"), 0,
         [](ViewModelOperationsTest& t) { EXPECT_EQ(t.model->groups().front().name, QStringLiteral(" ")); }},
        {"delete the selected group", QStringLiteral("deleteGroup"),
         [](MainViewModel& m, auto& t) { m.deleteGroup(t.first.id); },
         QStringLiteral("Failed to delete group: disk I/O error"), 0,
         [](ViewModelOperationsTest& t) {
             EXPECT_EQ(t.model->selectedItemId(), MainViewModel::allSnippetsTag());
             EXPECT_EQ(t.model->groups().size(), 1u);
             EXPECT_EQ(t.newest()->groupId, std::nullopt) << "its snippets stay, without a group";
             EXPECT_EQ(t.titles(t.model->filteredSnippets()), std::vector<QString>{QStringLiteral("one")});
         }},
    };
    // Each row runs on a fresh library of its own backend: once with the store failing, once succeeding.
    for (const Row& row : rows) {
        for (const bool failing : {true, false}) {
            SCOPED_TRACE(std::string(row.what) + (failing ? " (failing)" : " (succeeding)"));
            rebuild();
            seedLibrary();
            const auto selectionBefore = model->selectedItemId();
            if (failing)
                store->fail(row.storeCall);
            LogCapture log("app.quillmark.MainViewModel");
            row.run(*model, *this);
            if (failing) {
                ASSERT_TRUE(waitUntil([&] { return !log.messages(QtCriticalMsg).empty(); }));
                QCoreApplication::processEvents();
                EXPECT_EQ(log.messages(QtCriticalMsg), std::vector<QString>{row.failure});
                EXPECT_EQ(store->count(QStringLiteral("fetchCollection")), 1) << "no reload";
                EXPECT_TRUE(posts.empty());
                EXPECT_EQ(model->selectedSnippetId(), uuid(1));
                EXPECT_EQ(model->selectedItemId(), selectionBefore);
            } else {
                ASSERT_TRUE(waitForLoads(2));
                EXPECT_EQ(store->count(row.storeCall), 1);
                EXPECT_EQ(posts, std::vector<const void*>(row.posts, nullptr));
                EXPECT_TRUE(log.messages(QtCriticalMsg).empty());
                row.succeeded(*this);
            }
        }
    }
}

TEST_P(ViewModelOperationsTest, ASnippetFromContentIsTitledWithItsFirstFortyCharactersAsSeen) {
    const QString coder = QStringLiteral("\U0001F469\u200D\U0001F4BB"); // one character of three code points
    QString content = coder;
    for (int i = 0; i < 49; ++i)
        content += QChar(u'a' + i % 26);
    model->addSnippetFromContent(content);
    ASSERT_TRUE(waitForLoads(1));
    const Snippet made = model->snippets().front();
    EXPECT_EQ(made.title, coder + content.mid(coder.size(), 39));
    EXPECT_EQ(made.content, content);
    EXPECT_EQ(made.groupId, std::nullopt) << "all snippets selected";
    EXPECT_EQ(made.abbreviation, QString());
    EXPECT_EQ(made.contentType, ContentType::plainText);
    EXPECT_EQ(made.fillInFieldsData, QByteArray("[]"));
    EXPECT_EQ(made.createdAt, clock->now());
    EXPECT_TRUE(made.caseSensitive);
    EXPECT_TRUE(made.expandImmediately);
    EXPECT_FALSE(made.keepDelimiter);
    EXPECT_EQ(made.usageCount, 0);
}

TEST_P(ViewModelOperationsTest, DuplicatesAddCopyEachTimeAndScriptsOrDisabledSourcesGiveDisabledCopies) {
    Snippet script = snippet(2, QStringLiteral("script"), QStringLiteral(";s"));
    script.contentType = ContentType::script;
    script.scriptType = ScriptType::shell;
    seed(snippet(1, QStringLiteral("plain"), QStringLiteral(";p")));
    seed(script);
    seed(snippet(3, QStringLiteral("off"), QStringLiteral(";o"), std::nullopt, false));
    load();
    const auto byTitle = [&](const QString& title) {
        for (const Snippet& s : model->snippets())
            if (s.title == title)
                return s;
        throw std::runtime_error("no such snippet");
    };
    size_t loads = 1;
    for (const QString& title :
         {QStringLiteral("plain"), QStringLiteral("plain Copy"), QStringLiteral("script"), QStringLiteral("off")}) {
        model->duplicateSnippet(byTitle(title));
        ASSERT_TRUE(waitForLoads(++loads));
    }
    EXPECT_TRUE(byTitle(QStringLiteral("plain Copy")).isEnabled);
    EXPECT_TRUE(byTitle(QStringLiteral("plain Copy Copy")).isEnabled);
    EXPECT_FALSE(byTitle(QStringLiteral("script Copy")).isEnabled);
    EXPECT_FALSE(byTitle(QStringLiteral("off Copy")).isEnabled);
    EXPECT_EQ(byTitle(QStringLiteral("script Copy")).scriptType, ScriptType::shell);
}

TEST_P(ViewModelOperationsTest, RenamingToNothingOrAnUnknownGroupDoesNothing) {
    seedLibrary();
    LogCapture log("app.quillmark.MainViewModel");
    model->renameGroup(first.id, QString());
    model->renameGroup(uuid(77), QStringLiteral("Nobody"));
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(store->count(QStringLiteral("saveGroup")), 0);
    EXPECT_TRUE(log.lines().empty());
}

TEST_P(ViewModelImportTest, ImportCountsWhatIsActiveAfterTheCommit) {
    Snippet script = snippet(3, QStringLiteral("script"));
    script.contentType = ContentType::script;
    const struct {
        const char* what;
        std::vector<Snippet> snippets;
        std::vector<SnippetGroup> groups;
        qint64 saved, groupsSaved, enabled, disabled;
        int statusReads;
    } cases[] = {
        {"nothing", {}, {}, 0, 0, 0, 0, 0},
        {"only groups", {}, {group(1, QStringLiteral("G1"), 0), group(2, QStringLiteral("G2"), 1)}, 0, 2, 0, 0, 0},
        {"some disabled",
         {snippet(1, QStringLiteral("on")), snippet(2, QStringLiteral("off"), {}, std::nullopt, false), script,
          snippet(4, QStringLiteral("on too"))},
         {},
         4,
         0,
         2,
         2,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int readsBefore = store->count(QStringLiteral("importedSnippetStatus"));
        const int loadsBefore = store->count(QStringLiteral("fetchCollection"));
        const size_t postsBefore = posts.size();
        const ImportCommitResult result = finish(model->importSnippets(c.snippets, c.groups));
        EXPECT_EQ(result.savedSnippetCount, c.saved);
        EXPECT_EQ(qint64(result.savedSnippetIDs.size()), c.saved);
        EXPECT_EQ(result.savedGroupCount, c.groupsSaved);
        EXPECT_EQ(result.enabledSnippetCount, c.enabled);
        EXPECT_EQ(result.disabledSnippetCount, c.disabled);
        EXPECT_EQ(store->count(QStringLiteral("importedSnippetStatus")) - readsBefore, c.statusReads);
        EXPECT_EQ(store->count(QStringLiteral("fetchCollection")) - loadsBefore, 1);
        EXPECT_EQ(posts.size() - postsBefore, 1u);
        EXPECT_EQ(posts.back(), nullptr);
    }
    EXPECT_EQ(model->snippets().size(), 4u);
}

TEST_P(ViewModelImportTest, AFailingCommitStoresNothingLogsOnceAndRethrows) {
    store->fail(QStringLiteral("commitImport"));
    LogCapture log("app.quillmark.MainViewModel");
    EXPECT_THROW(finish(model->importSnippets({snippet(1, QStringLiteral("one"))}, {})), DatabaseError);
    EXPECT_EQ(log.messages(QtCriticalMsg),
              std::vector<QString>{QStringLiteral("Failed to import snippets: disk I/O error")});
    EXPECT_EQ(stored(uuid(1)), std::nullopt);
    EXPECT_EQ(store->count(QStringLiteral("fetchCollection")), 0);
    EXPECT_TRUE(posts.empty());
}

TEST_P(ViewModelImportTest, AStatusReadFailingAfterACommitReportsTheCommitsCounts) {
    store->fail(QStringLiteral("importedSnippetStatus"));
    LogCapture log("app.quillmark.MainViewModel");
    const ImportCommitResult result = finish(model->importSnippets(
        {snippet(1, QStringLiteral("on")), snippet(2, QStringLiteral("off"), {}, std::nullopt, false)}, {}));
    EXPECT_EQ(result.savedSnippetCount, 2);
    EXPECT_EQ(result.enabledSnippetCount, 1);
    EXPECT_EQ(result.disabledSnippetCount, 1);
    EXPECT_EQ(log.messages(QtCriticalMsg),
              std::vector<QString>{QStringLiteral("Failed to import snippets: disk I/O error")});
    EXPECT_EQ(store->count(QStringLiteral("fetchCollection")), 1);
    EXPECT_EQ(posts, std::vector<const void*>{nullptr});
    EXPECT_EQ(model->snippets().size(), 2u) << "the new snippets reach the window (and expansion)";
}

INSTANTIATE_TEST_SUITE_P(Backends, ViewModelOperationsTest, ::testing::Values(Backend::fake, Backend::real),
                         backendName);
INSTANTIATE_TEST_SUITE_P(Backends, ViewModelImportTest, ::testing::Values(Backend::fake, Backend::real), backendName);

} // namespace
