#include "support/FakeApplicationCatalogue.h"
#include "support/FakeWorkspace.h"
#include "support/WaitUntil.h"
#include "support/WindowKeys.h"
#include "ui/editor/EditorFixtures.h"
#include "ui/editor/EditorToolbar.h"
#include "ui/editor/ImageChooser.h"
#include "ui/editor/SnippetEditorView.h"
#include "ui/library/SnippetEditorHost.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace quillmark::test {
namespace {

class NoImages final : public ImageChooser {
public:
    std::optional<QString> chooseImageFile(QWidget*) override { return std::nullopt; }
};

// The editor as the library window builds it (with its blocked-apps picker), driven from the keyboard alone.
class EditorKeyboardTest : public ::testing::Test {
protected:
    EditorKeyboardTest() {
        editor.reset(host.makeEditor(recorder.inputs(editorSnippet(), 0), nullptr));
        view = qobject_cast<SnippetEditorView*>(editor.get());
        editor->resize(800, 1000);
        activate(editor.get());
    }

    QLineEdit* pickerSearch() const {
        for (auto* field : editor->findChildren<QLineEdit*>())
            if (field->accessibleName() == QStringLiteral("Search applications"))
                return field;
        return nullptr;
    }

    FakeApplicationCatalogue installed;
    FakeWorkspace running;
    NoImages images;
    SnippetEditorViewHost host{installed, running, images};
    EditorRecorder recorder;
    std::unique_ptr<QWidget> editor;
    SnippetEditorView* view = nullptr;
};

TEST_F(EditorKeyboardTest, TabWalksTheFormInReadingOrderAndLeavesTheContent) {
    ASSERT_NE(view, nullptr);
    ASSERT_NE(pickerSearch(), nullptr);
    const QList<QWidget*> expected = {view->titleField(),
                                      view->typeSegment(ContentType::plainText),
                                      view->typeSegment(ContentType::script),
                                      view->toolbar()->button(),
                                      view->contentEditor(),
                                      view->abbreviationField(),
                                      view->enabledSwitch(),
                                      view->caseSensitiveSwitch(),
                                      pickerSearch()};
    view->titleField()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == view->titleField(); }));
    QList<QWidget*> reached{QApplication::focusWidget()};
    while (reached.size() < expected.size()) {
        systemKeyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached.append(QApplication::focusWidget());
    }
    EXPECT_EQ(reached, expected);
    EXPECT_EQ(view->contentEditor()->toPlainText(), QStringLiteral("Kind regards")) << "Tab typed nothing";
    EXPECT_TRUE(recorder.saves.empty());

    // Back again from the abbreviation to the content.
    view->abbreviationField()->setFocus();
    systemKeyClick(view->abbreviationField(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), view->contentEditor());
}

TEST_F(EditorKeyboardTest, TheInsertMenuLeavesTheFocusInTheContentWithTheCaretWhereItWas) {
    ASSERT_NE(view, nullptr);
    QPlainTextEdit* content = view->contentEditor();
    content->setFocus();
    QTextCursor caret = content->textCursor();
    caret.setPosition(4);
    content->setTextCursor(caret);
    // To the menu's button from the keyboard, and an item chosen.
    systemKeyClick(content, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), view->toolbar()->button());
    QAction* item = nullptr;
    for (QAction* action : view->toolbar()->menu()->actions())
        if (!item && !action->isSeparator() && !action->menu() && !action->text().isEmpty() && action->isEnabled() &&
            !action->data().isValid() && action->text().contains(QStringLiteral("Clipboard")))
            item = action;
    ASSERT_NE(item, nullptr);
    item->trigger();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == content; }));
    EXPECT_EQ(content->textCursor().position(), 4);
    EXPECT_EQ(content->toPlainText(), QStringLiteral("Kind regards%clipboard"));

    // The next key typed goes into the text, at the caret.
    QTest::keyClicks(content, QStringLiteral("X"));
    EXPECT_EQ(content->toPlainText(), QStringLiteral("KindX regards%clipboard"));
}

} // namespace
} // namespace quillmark::test
