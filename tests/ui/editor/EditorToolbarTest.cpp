#include "EditorFixtures.h"

#include "ui/editor/EditorToolbar.h"
#include "ui/editor/SnippetEditorView.h"

#include <QMenu>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quillmark;
using namespace quillmark::test;

namespace {

// The menu as written: "[Section]", "---" for a divider, "Submenu >" with its entries indented, and each item as
// "label => appended text".
const std::vector<QString> expectedMenu = {
    QStringLiteral("[Date & Time]"),
    QStringLiteral("Date — %Y-%m-%d => %Y-%m-%d"),
    QStringLiteral("Time — %H:%M:%S => %H:%M:%S"),
    QStringLiteral("Date + Time — %Y-%m-%d %H:%M => %Y-%m-%d %H:%M"),
    QStringLiteral("More Formats >"),
    QStringLiteral("  Weekday — %A => %A"),
    QStringLiteral("  Month Name — %B => %B"),
    QStringLiteral("  Short Weekday — %a => %a"),
    QStringLiteral("  Short Month — %b => %b"),
    QStringLiteral("  12-Hour Time — %I:%M %p => %I:%M %p"),
    QStringLiteral("  ---"),
    QStringLiteral("  ICU Format (Custom) => %icudate:yyyy-MM-dd HH:mm%"),
    QStringLiteral("Date Math >"),
    QStringLiteral("  [Add]"),
    QStringLiteral("  Tomorrow (+1 Day) => %+1d%"),
    QStringLiteral("  +1 Week => %+7d%"),
    QStringLiteral("  +1 Month => %+1mo%"),
    QStringLiteral("  +1 Year => %+1y%"),
    QStringLiteral("  [Subtract]"),
    QStringLiteral("  Yesterday (-1 Day) => %-1d%"),
    QStringLiteral("  -1 Week => %-7d%"),
    QStringLiteral("  -1 Month => %-1mo%"),
    QStringLiteral("  -1 Year => %-1y%"),
    QStringLiteral("---"),
    QStringLiteral("[Insert]"),
    QStringLiteral("Clipboard => %clipboard"),
    QStringLiteral("Cursor Position => %|"),
    QStringLiteral("Select To Here => %selectto%"),
    QStringLiteral("Non-breaking Space => %nbsp%"),
    QStringLiteral("---"),
    QStringLiteral("[Key Press]"),
    QStringLiteral("Return \u21A9 => %key:return%"),
    QStringLiteral("Tab \u21E5 => %key:tab%"),
    QStringLiteral("Enter \u2305 => %key:enter%"),
    QStringLiteral("Escape \u238B => %key:esc%"),
    QStringLiteral("---"),
    QStringLiteral("[Arrow Keys]"),
    QStringLiteral("\u2190 Left => %key:left%"),
    QStringLiteral("\u2192 Right => %key:right%"),
    QStringLiteral("\u2191 Up => %key:up%"),
    QStringLiteral("\u2193 Down => %key:down%"),
    QStringLiteral("---"),
    QStringLiteral("[Fill-in Field]"),
    QStringLiteral("Single Line Input => %filltext:name=Field Name%"),
    QStringLiteral("Multi Line Input => %fillarea:name=Field Name%"),
    QStringLiteral("Dropdown Menu => %fillpopup:name=Choice:default=A:A:B:C%"),
    QStringLiteral("Date Picker => %filldate:name=Date%"),
    QStringLiteral("Optional Section => %optional:name=Section Name%content here%/optional%"),
    QStringLiteral("---"),
    QStringLiteral("Nested Snippet => %snippet:abbreviation%"),
};

// A toolbar over a plain text, counting the writes.
struct BoundText {
    QString text;
    int writes = 0;
    EditorToolbar toolbar{TextBinding{[this] { return text; },
                                      [this](const QString& value) {
                                          text = value;
                                          ++writes;
                                      }}};
};

// An item's text as the menu draws it ("&&" is one "&"); section titles are drawn as set.
QString shown(const QAction* action) {
    return action->text().replace(QStringLiteral("&&"), QStringLiteral("&"));
}

// Walks the menu as the user sees it; every item is chosen once over an empty text to see what it appends.
void describe(QMenu* menu, const QString& indent, BoundText& bound, std::vector<QString>& lines) {
    for (QAction* action : menu->actions()) {
        EXPECT_TRUE(action->isVisible() && action->isEnabled()) << shown(action).toStdString();
        if (action->menu()) {
            lines.push_back(indent + shown(action) + QStringLiteral(" >"));
            describe(action->menu(), indent + QStringLiteral("  "), bound, lines);
        } else if (action->isSeparator()) {
            lines.push_back(indent + (action->text().isEmpty() ? QStringLiteral("---")
                                                               : QStringLiteral("[%1]").arg(action->text())));
        } else {
            bound.text.clear();
            const int before = bound.writes;
            action->trigger();
            EXPECT_EQ(bound.writes, before + 1) << shown(action).toStdString();
            lines.push_back(indent + shown(action) + QStringLiteral(" => ") + bound.text);
        }
    }
}

QAction* find(QMenu* menu, const QStringList& path) {
    for (QAction* action : menu->actions()) {
        if (shown(action) != path.front() || action->isSeparator())
            continue;
        if (path.size() == 1)
            return action;
        return action->menu() ? find(action->menu(), path.mid(1)) : nullptr;
    }
    return nullptr;
}

void choose(EditorToolbar& toolbar, const QStringList& path) {
    QAction* action = find(toolbar.menu(), path);
    ASSERT_NE(action, nullptr) << path.join(QStringLiteral(" / ")).toStdString();
    action->trigger();
}

TEST(InsertMenuTest, EveryItemAppendsItsTemplateExactly) {
    BoundText bound;
    EXPECT_EQ(bound.toolbar.button()->text(), QStringLiteral("Insert"));
    EXPECT_EQ(bound.toolbar.button()->menu(), bound.toolbar.menu());
    std::vector<QString> lines;
    describe(bound.toolbar.menu(), {}, bound, lines);
    EXPECT_EQ(lines, expectedMenu);
    // Exactly ten characters: the clipboard macro has no closing percent sign.
    bound.text.clear();
    choose(bound.toolbar, {QStringLiteral("Clipboard")});
    EXPECT_EQ(bound.text.size(), 10);
}

struct AppendCase {
    const char* name;
    QString content;
    std::vector<QStringList> choices;
    QString expected;
};

TEST(InsertMenuTest, ATemplateIsJoinedToTheVeryEnd) {
    const AppendCase cases[] = {
        {"empty", QString(), {{QStringLiteral("Date — %Y-%m-%d")}}, QStringLiteral("%Y-%m-%d")},
        {"trailing line break",
         QStringLiteral("line\n"),
         {{QStringLiteral("Clipboard")}},
         QStringLiteral("line\n%clipboard")},
        {"twice",
         QStringLiteral("a"),
         {{QStringLiteral("Date Math"), QStringLiteral("+1 Week")},
          {QStringLiteral("Date Math"), QStringLiteral("+1 Week")}},
         QStringLiteral("a%+7d%%+7d%")},
        {"two templates",
         QStringLiteral("word"),
         {{QStringLiteral("Return \u21A9")}, {QStringLiteral("Nested Snippet")}},
         QStringLiteral("word%key:return%%snippet:abbreviation%")},
    };
    for (const AppendCase& c : cases) {
        SCOPED_TRACE(c.name);
        BoundText bound;
        bound.text = c.content;
        for (const QStringList& path : c.choices)
            choose(bound.toolbar, path);
        EXPECT_EQ(bound.text, c.expected);
        EXPECT_EQ(bound.writes, int(c.choices.size())) << "one write per choice";
    }
}

TEST(InsertMenuTest, TheCaretAndTheSelectionOfTheTextStayWhereTheyAre) {
    struct Case {
        const char* name;
        int anchor;
        int position;
    };
    for (const Case& c : {Case{"caret at the start", 0, 0}, Case{"selection", 0, 5}, Case{"caret inside", 3, 3}}) {
        SCOPED_TRACE(c.name);
        Snippet s = editorSnippet();
        s.content = QStringLiteral("hello world");
        EditorRecorder recorder;
        SnippetEditorView view(recorder.inputs(s, 3));
        QTextCursor cursor = view.contentEditor()->textCursor();
        cursor.setPosition(c.anchor);
        cursor.setPosition(c.position, QTextCursor::KeepAnchor);
        view.contentEditor()->setTextCursor(cursor);

        choose(*view.toolbar(), {QStringLiteral("Cursor Position")});
        EXPECT_EQ(view.contentEditor()->toPlainText(), QStringLiteral("hello world%|"));
        ASSERT_EQ(recorder.saves.size(), 1u);
        EXPECT_EQ(recorder.saves[0].first.content, QStringLiteral("hello world%|"));
        EXPECT_EQ(recorder.saves[0].second, 3);
        EXPECT_EQ(view.contentEditor()->textCursor().anchor(), c.anchor);
        EXPECT_EQ(view.contentEditor()->textCursor().position(), c.position);
    }
}

} // namespace
