// Content with a line too long to lay out at typing speed (ten million characters froze the window for minutes):
// the editor shows it cut, read only, under a notice, and keeps and saves all of it.

#include "EditorFixtures.h"

#include "ui/editor/EditorToolbar.h"
#include "ui/editor/SnippetEditorView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>

#include <gtest/gtest.h>

using namespace quillmark;
using namespace quillmark::test;

namespace {

constexpr qint64 base = 7;
constexpr qsizetype limit = SnippetEditorView::longestEditableLine;

// Every block of the text editor is short enough to lay out at once.
qsizetype longestShownBlock(const QPlainTextEdit* editor) {
    qsizetype longest = 0;
    for (QTextBlock block = editor->document()->begin(); block.isValid(); block = block.next())
        longest = std::max<qsizetype>(longest, block.length() - 1);
    return longest;
}

TEST(SnippetEditorLongLineTest, ALineTooLongToEditIsShownCutUnderANoticeAndTheWholeContentStays) {
    Snippet snippet = editorSnippet();
    const QString longLine(10'000'000, u'x');
    snippet.content = QStringLiteral("Dear customer,\n") + longLine + QStringLiteral("\nKind regards");
    EditorRecorder recorder;
    SnippetEditorView view(recorder.inputs(snippet, base));
    view.show();

    EXPECT_TRUE(view.showsContentCut());
    EXPECT_LE(longestShownBlock(view.contentEditor()), limit + 1);
    EXPECT_EQ(view.contentEditor()->toPlainText(), QStringLiteral("Dear customer,\n") + QString(limit, u'x') +
                                                       QChar(0x2026) + QStringLiteral("\nKind regards"));
    EXPECT_TRUE(view.contentEditor()->isReadOnly());
    EXPECT_TRUE(view.contentEditor()->isEnabled()) << "it can still be scrolled, selected and copied";
    EXPECT_TRUE(view.longLineNotice()->isVisibleTo(&view));
    EXPECT_TRUE(view.longLineNotice()->text().contains(QStringLiteral("10,000,000 characters")))
        << view.longLineNotice()->text().toStdString();
    EXPECT_FALSE(view.toolbar()->isVisibleTo(&view)) << "an insert would go to content the user cannot see";

    // Keys change nothing of it; the rest of the form is edited and saved with the whole content.
    typeInto(view.contentEditor(), QStringLiteral("abc"));
    typeInto(view.titleField(), QStringLiteral("!"));
    ASSERT_EQ(recorder.saves.size(), 1u);
    EXPECT_EQ(recorder.saves[0].first.title, QStringLiteral("Signature!"));
    EXPECT_EQ(recorder.saves[0].first.content, snippet.content);

    // The window reloads the stored snippet under the same identity: still shown cut.
    view.setInputs(recorder.inputs(recorder.saves[0].first, base));
    EXPECT_TRUE(view.showsContentCut());

    // Content that fits again is edited again.
    view.model().setContent(QStringLiteral("Short"));
    EXPECT_FALSE(view.showsContentCut());
    EXPECT_FALSE(view.contentEditor()->isReadOnly());
    EXPECT_FALSE(view.longLineNotice()->isVisibleTo(&view));
    EXPECT_TRUE(view.toolbar()->isVisibleTo(&view));
    EXPECT_EQ(view.contentEditor()->toPlainText(), QStringLiteral("Short"));
    typeInto(view.contentEditor(), QStringLiteral("!"));
    EXPECT_EQ(recorder.saves.back().first.content, QStringLiteral("!Short"));
}

// The bound itself: a line of exactly the bound is edited; one more unit is shown cut. A shared snippet is shown cut
// as well, and still changes nothing.
TEST(SnippetEditorLongLineTest, TheBoundHoldsForLocalAndSharedSnippets) {
    struct Case {
        qsizetype lineLength;
        bool readOnly;
        bool cut;
    };
    for (const Case c : {Case{limit, false, false}, Case{limit + 1, false, true}, Case{limit + 1, true, true}}) {
        SCOPED_TRACE(std::to_string(c.lineLength) + (c.readOnly ? " shared" : " local"));
        Snippet snippet = editorSnippet();
        snippet.content = QStringLiteral("a\r\n") + QString(c.lineLength, u'y');
        EditorRecorder recorder;
        SnippetEditorView view(recorder.inputs(snippet, c.readOnly ? 0 : base, c.readOnly));
        view.show();
        EXPECT_EQ(view.showsContentCut(), c.cut);
        EXPECT_EQ(view.longLineNotice()->isVisibleTo(&view), c.cut);
        EXPECT_EQ(view.contentEditor()->isEnabled(), !c.readOnly);
        typeInto(view.contentEditor(), QStringLiteral("z"));
        EXPECT_EQ(recorder.saves.size(), c.cut || c.readOnly ? 0u : 1u);
    }
}

// A paste that would make a line too long does not lay it out in the editor: the content gets it at the caret,
// in place of the selection, and the editor shows it cut.
TEST(SnippetEditorLongLineTest, APasteOfALongLineGoesIntoTheContentAndIsShownCut) {
    Snippet snippet = editorSnippet();
    snippet.content = QStringLiteral("Kind regards");
    EditorRecorder recorder;
    SnippetEditorView view(recorder.inputs(snippet, base));
    view.show();
    QTextCursor selection = view.contentEditor()->textCursor();
    selection.setPosition(5);
    selection.setPosition(12, QTextCursor::KeepAnchor); // "regards"
    view.contentEditor()->setTextCursor(selection);

    const QString pasted = QString(3'000'000, u'p');
    QGuiApplication::clipboard()->setText(pasted);
    view.contentEditor()->paste();

    ASSERT_EQ(recorder.saves.size(), 1u);
    EXPECT_EQ(recorder.saves[0].first.content, QStringLiteral("Kind ") + pasted);
    EXPECT_TRUE(view.showsContentCut());
    EXPECT_LE(longestShownBlock(view.contentEditor()), limit + 1);

    // A short paste goes in as typed text does.
    view.model().setContent(QStringLiteral("Kind"));
    QTextCursor end = view.contentEditor()->textCursor();
    end.movePosition(QTextCursor::End);
    view.contentEditor()->setTextCursor(end);
    QGuiApplication::clipboard()->setText(QStringLiteral(" regards"));
    view.contentEditor()->paste();
    EXPECT_FALSE(view.showsContentCut());
    EXPECT_EQ(recorder.saves.back().first.content, QStringLiteral("Kind regards"));
    EXPECT_EQ(view.contentEditor()->toPlainText(), QStringLiteral("Kind regards"));
}

} // namespace
