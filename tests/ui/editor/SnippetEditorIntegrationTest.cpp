#include "EditorFixtures.h"
#include "EditorHostFixture.h"
#include "ui/library/LibraryModelFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

using namespace quillmark;
using namespace quillmark::test;

namespace {

// A loaded machine runs the sanitized build slowly; the waits end as soon as their condition holds.
constexpr auto patience = std::chrono::seconds(20);

// The editor in its host over the window's real model and store, on a temporary database.
class EditorIntegrationTest : public LibraryModelTest {
protected:
    // Seeds one snippet, loads it and selects it, as a user who clicked it in the list.
    void open(const QString& content = QStringLiteral("start")) {
        Snippet s = snippet(1, QStringLiteral("Shown"), QStringLiteral(";s"));
        s.content = content;
        seed(s);
        load();
        host = std::make_unique<EditorHost>(*model);
        model->setSelectedSnippetId(uuid(1));
        ASSERT_NE(host->editor(), nullptr);
    }
    QPlainTextEdit* text() { return host->editor()->contentEditor(); }
    // Types at the end of the content, where a user appends.
    void typeAtEnd(const QString& keys) {
        QTextCursor cursor = text()->textCursor();
        cursor.movePosition(QTextCursor::End);
        text()->setTextCursor(cursor);
        typeInto(text(), keys);
    }
    bool settled() { return !model->hasEditTask(uuid(1)); }

    std::unique_ptr<EditorHost> host;
};

TEST_P(EditorIntegrationTest, ABurstOfKeysStoresTheLastTextWithoutWritingEveryKeystroke) {
    open();
    SnippetEditorView* editor = host->editor();
    typeAtEnd(QStringLiteral(" of twenty keys"));
    ASSERT_TRUE(waitUntil([&] { return settled() && store->count(QStringLiteral("fetchCollection")) >= 2; }, patience));
    EXPECT_EQ(stored(uuid(1))->content, QStringLiteral("start of twenty keys"));
    EXPECT_EQ(store->savedEdits().size(), 1u) << "every save a later key overtook is skipped";
    EXPECT_EQ(store->savedEdits().back().content, QStringLiteral("start of twenty keys"));
    EXPECT_EQ(host->editor(), editor) << "its own saves never rebuild the editor";
    EXPECT_EQ(text()->toPlainText(), QStringLiteral("start of twenty keys"));
}

TEST_P(EditorIntegrationTest, AnImportThatReplacesTheSnippetRebuildsTheEditorAndAStaleKeyWritesNothing) {
    open();
    Snippet imported = *stored(uuid(1));
    imported.content = QStringLiteral("imported");
    real->snippetStore().commitImport({}, {imported});

    // The window has not reloaded yet: the key goes out with the revision the editor opened with.
    typeAtEnd(QStringLiteral("!"));
    ASSERT_TRUE(waitUntil([&] { return host->builds() == 2; }, patience));
    EXPECT_EQ(store->savedEdits().size(), 1u);
    EXPECT_EQ(stored(uuid(1))->content, QStringLiteral("imported")) << "the conflict wrote nothing";
    EXPECT_EQ(text()->toPlainText(), QStringLiteral("imported"));
    EXPECT_EQ(host->editor()->model().baseEditorContentRevision(), model->editorContentRevision(uuid(1)));

    // The rebuilt editor saves against the new revision.
    typeAtEnd(QStringLiteral("?"));
    ASSERT_TRUE(
        waitUntil([&] { return settled() && stored(uuid(1))->content == QStringLiteral("imported?"); }, patience));
    EXPECT_EQ(host->builds(), 2);
}

TEST_P(EditorIntegrationTest, ASnippetDeletedElsewhereGivesWayToThePlaceholder) {
    open();
    deleteElsewhere(uuid(1));
    typeAtEnd(QStringLiteral("x"));
    ASSERT_TRUE(waitUntil([&] { return host->editor() == nullptr; }, patience));
    // The late key's save may still be on its way: it ends before the store goes, or its task is left behind.
    ASSERT_TRUE(waitUntil([&] { return settled(); }, patience));
    EXPECT_TRUE(stored(uuid(1))->isDeleted);
    EXPECT_EQ(stored(uuid(1))->content, QStringLiteral("start")) << "the late key wrote nothing";
}

TEST_P(EditorIntegrationTest, AFailedSaveShowsTheLineUntilTheNextStoredSave) {
    open();
    LogCapture log("app.quillmark.MainViewModel");
    store->fail(QStringLiteral("saveEditableSnippet"));
    typeAtEnd(QStringLiteral("a"));
    ASSERT_TRUE(waitUntil([&] { return host->editor()->saveFailedLine()->isVisibleTo(host->editor()); }, patience));
    EXPECT_EQ(stored(uuid(1))->content, QStringLiteral("start"));
    EXPECT_EQ(text()->toPlainText(), QStringLiteral("starta")) << "the working copy stays";

    store->succeed(QStringLiteral("saveEditableSnippet"));
    typeAtEnd(QStringLiteral("b"));
    ASSERT_TRUE(waitUntil([&] { return !host->editor()->saveFailedLine()->isVisibleTo(host->editor()); }, patience));
    EXPECT_EQ(stored(uuid(1))->content, QStringLiteral("startab")) << "the whole copy went out again";
    EXPECT_EQ(log.messages(QtCriticalMsg),
              std::vector<QString>{QStringLiteral("Failed to update snippet: disk I/O error")});
}

TEST_P(EditorIntegrationTest, AReadOnlyLibraryShowsTheLineAndKeepsTheStoredRow) {
    Snippet s = snippet(1, QStringLiteral("Shown"), QStringLiteral(";s"));
    seed(s);
    // The window of a program that found its library unsafe and opened it read-only.
    auto readOnly = std::make_shared<DatabaseQueue>(database->path(), DatabaseQueue::Mode::readOnly);
    auto recoveredStore =
        std::make_shared<ConcurrentLibraryStore>(readOnly, clock, std::make_shared<SharedSnippetCache>(readOnly));
    MainViewModel recovered(recoveredStore, notifications, clock, {});
    finish(recovered.load());
    EditorHost readOnlyHost(recovered);
    recovered.setSelectedSnippetId(uuid(1));
    ASSERT_NE(readOnlyHost.editor(), nullptr);

    LogCapture log("app.quillmark.MainViewModel");
    typeInto(readOnlyHost.editor()->titleField(), QStringLiteral("!"));
    ASSERT_TRUE(waitUntil([&] { return readOnlyHost.editor()->saveFailedLine()->isVisibleTo(readOnlyHost.editor()); },
                          patience));
    EXPECT_EQ(log.messages(QtCriticalMsg).size(), 1u);
    EXPECT_EQ(stored(uuid(1))->title, QStringLiteral("Shown"));
    EXPECT_EQ(readOnlyHost.editor()->titleField()->text(), QStringLiteral("Shown!"));
}

INSTANTIATE_TEST_SUITE_P(Database, EditorIntegrationTest, ::testing::Values(Backend::real), backendName);

} // namespace
