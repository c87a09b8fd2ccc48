#include "expansion/macros/MacroEngine.h"
#include "expansion/insertion/ExpansionStep.h"

#include <QHash>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace quillmark;
using Key = KeyAction::Key;

namespace {

const DateContext kContext{QStringLiteral("en_US"), QStringLiteral("Europe/Berlin"), {}};
const QDateTime kThursday(QDate(2026, 3, 5), QTime(9, 7, 3), QTimeZone("Europe/Berlin"));

// Snippets by abbreviation; names are looked up as written.
struct Library {
    QHash<QString, NestedSnippetContent> snippets;
    QStringList asked;

    NestedSnippetLookup lookup() {
        return [this](const QString& name) -> std::optional<NestedSnippetContent> {
            asked.append(name);
            const auto it = snippets.constFind(name);
            if (it == snippets.constEnd())
                return std::nullopt;
            return *it;
        };
    }
};

struct Clipboard {
    QString text;
    int reads = 0;
    ClipboardTextProvider provider() {
        return [this] {
            ++reads;
            return text;
        };
    }
};

MacroOptions options(Clipboard* clipboard = nullptr, ContentOrigin origin = ContentOrigin::local) {
    MacroOptions o;
    o.origin = origin;
    o.dates = kContext;
    if (clipboard)
        o.clipboardText = clipboard->provider();
    return o;
}

} // namespace

TEST(MacroEngineTest, PositionsOfKeysCaretAndSelection) {
    struct Case {
        QString content;
        QString text;
        std::optional<qsizetype> caret;
        std::optional<qsizetype> select;
        QList<KeyAction> keys;
    };
    const QString family =
        QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    const Case cases[] = {
        {"plain text", "plain text", {}, {}, {}},
        {"a%|b%key:tab%c", "abc", 1, {}, {{Key::tab, 2}}},
        {"a%|%key:tab%b", "ab", 1, {}, {{Key::tab, 1}}},
        {"x%selectto%abcde%|y", "xabcdey", 6, 1, {}},
        {"a%|b%|c%selectto%d%selectto%", "ab%|cd%selectto%", 1, 5, {}},
        {"Hello%key:tab%World%key:return%", "HelloWorld", {}, {}, {{Key::tab, 5}, {Key::return_, 10}}},
        {"%key:space%%KEY:tab%%key:Tab%", "%key:space%%KEY:tab%%key:Tab%", {}, {}, {}},
        {"%Clipboard %nbsp", "%Clipboard %nbsp", {}, {}, {}},
        {"a%nbsp%b", QString("a") + QChar(0x00A0) + "b", {}, {}, {}},
        // A ZWJ family is one character.
        {family + "%key:tab%x%|", family + "x", 2, {}, {{Key::tab, 1}}},
        {"ab%selectto%c%key:down%", "abc", {}, 2, {{Key::down, 3}}},
    };
    for (const Case& c : cases) {
        const MacroResult r = expandMacros(c.content, {}, kThursday, options());
        EXPECT_EQ(r.text, c.text) << c.content.toStdString();
        EXPECT_EQ(r.cursorOffset, c.caret) << c.content.toStdString();
        EXPECT_EQ(r.selectToOffset, c.select) << c.content.toStdString();
        EXPECT_EQ(r.keyActions, c.keys) << c.content.toStdString();
    }
    const MacroResult steps = expandMacros("Hello%key:tab%World%key:return%", {}, kThursday, options());
    EXPECT_EQ(ExpansionStep::makeSteps(steps.text, steps.keyActions),
              (QList<ExpansionStep>{ExpansionStep::text("Hello"), ExpansionStep::key(Key::tab),
                                    ExpansionStep::text("World"), ExpansionStep::key(Key::return_)}));
}

TEST(MacroEngineTest, ShiftKeyActions) {
    const QList<KeyAction> actions{{Key::up, 0}, {Key::tab, 3}, {Key::down, 4}, {Key::esc, 9}};
    EXPECT_EQ(shiftKeyActions(3, 2, actions),
              (QList<KeyAction>{{Key::up, 0}, {Key::tab, 3}, {Key::down, 3}, {Key::esc, 7}}));
}

TEST(MacroEngineTest, ReportsFieldsOfTheOwnContentOnly) {
    Library lib;
    lib.snippets["inner"] = {"%filltext:name=Hidden%", false};
    const MacroResult r = expandMacros("%filltext:name=Shown%%snippet:inner%", lib.lookup(), kThursday, options());
    ASSERT_EQ(r.fillInFields.size(), 1);
    EXPECT_EQ(r.fillInFields[0].label, "Shown");
    EXPECT_EQ(r.nestedSnippetAbbreviations, QStringList{"inner"});
    EXPECT_EQ(r.text, "%filltext:name=Shown%%filltext:name=Hidden%");
}

TEST(MacroEngineTest, NestedContentIsRawButTakesTheLaterPasses) {
    Library lib;
    lib.snippets["sig"] = {"%nbsp%%Y%key:tab%%|", false};
    const MacroResult r = expandMacros("x%nbsp%%snippet:sig%", lib.lookup(), kThursday, options());
    EXPECT_EQ(r.text, QString("x") + QChar(0x00A0) + "%nbsp%2026");
    EXPECT_EQ(r.cursorOffset, 12);
    EXPECT_EQ(r.keyActions, (QList<KeyAction>{{Key::tab, 12}}));
}

TEST(MacroEngineTest, ClipboardIsReadOnceAndOnlyWhenAsked) {
    Clipboard clip{"CLIP"};
    EXPECT_EQ(expandMacros("a %Y b", {}, kThursday, options(&clip)).text, "a 2026 b");
    EXPECT_EQ(clip.reads, 0);
    EXPECT_EQ(expandMacros("%clipboard+%clipboard%|", {}, kThursday, options(&clip)).text, "CLIP+CLIP");
    EXPECT_EQ(clip.reads, 1);
    // Clipboard text is not searched for dates or nested snippets.
    Clipboard dated{"%Y %snippet:x%"};
    Library lib;
    lib.snippets["x"] = {"X", false};
    EXPECT_EQ(expandMacros("%clipboard", lib.lookup(), kThursday, options(&dated)).text, "%Y %snippet:x%");
    // No provider reads as an empty clipboard.
    EXPECT_EQ(expandMacros("[%clipboard]", {}, kThursday, options()).text, "[]");
}

TEST(MacroEngineTest, ClipboardTextIsInsertedLiterally) {
    // Copied from a web page: it must not press Return, move the caret or mark a selection.
    Clipboard clip{"go%key:enter%%|now%selectto%"};
    const MacroResult r = expandMacros("[%clipboard]%key:tab%%|", {}, kThursday, options(&clip));
    EXPECT_EQ(r.text, "[go%key:enter%%|now%selectto%]");
    // Positions after the clipboard text count its whole length.
    EXPECT_EQ(r.keyActions, (QList<KeyAction>{{Key::tab, 30}}));
    EXPECT_EQ(r.cursorOffset, 30);
    EXPECT_EQ(r.selectToOffset, std::nullopt);
}

TEST(MacroEngineTest, SharedContentNeverPressesKeysOrReadsTheClipboard) {
    Clipboard clip{"secret"};
    struct Case {
        QString content;
        QString text;
    };
    // Date patterns turn quoted literals into text: with the "%" around them they form tokens.
    const Case cases[] = {
        {"%%icudate:'key:enter'%%", "%key:enter%"},
        {"%%icudate:'clipboard'%", "%clipboard"},
        {"a%|b%key:tab%", "a%|b%key:tab%"},
        {"x%clipboard", "x%clipboard"},
    };
    for (const Case& c : cases) {
        const MacroResult r = expandMacros(c.content, {}, kThursday, options(&clip, ContentOrigin::sharedCache));
        EXPECT_EQ(r.text, c.text) << c.content.toStdString();
        EXPECT_TRUE(r.keyActions.isEmpty()) << c.content.toStdString();
        EXPECT_EQ(r.cursorOffset, std::nullopt) << c.content.toStdString();
    }
    EXPECT_EQ(clip.reads, 0);
    // Local content keeps the full language, including tokens a date pattern forms.
    const MacroResult local = expandMacros("%%icudate:'key:enter'%%", {}, kThursday, options(&clip));
    EXPECT_EQ(local.keyActions, (QList<KeyAction>{{Key::enter, 0}}));
}

TEST(MacroEngineTest, SharedContentNestedInALocalSnippetStaysInert) {
    Clipboard clip{"secret"};
    Library lib;
    lib.snippets["shared"] = {"S%%icudate:'key:tab'%%%clipboard%|%snippet:local%", true};
    // A local snippet reached through shared content is produced from it, so it is inert as well.
    lib.snippets["local"] = {"%key:up%", false};
    const MacroResult r =
        expandMacros("L%key:down%%snippet:shared%%|E%clipboard", lib.lookup(), kThursday, options(&clip));
    EXPECT_EQ(r.text, "LS%key:tab%%clipboard%|%key:up%Esecret");
    EXPECT_EQ(r.keyActions, (QList<KeyAction>{{Key::down, 1}}));
    EXPECT_EQ(r.cursorOffset, 31);
    EXPECT_EQ(clip.reads, 1);
    // A token only partly written by shared content is not acted on either.
    lib.snippets["half"] = {"key:enter%", true};
    EXPECT_TRUE(expandMacros("%%snippet:half%", lib.lookup(), kThursday, options()).keyActions.isEmpty());
}

TEST(MacroEngineTest, ALargeClipboardPastedManyTimesStaysWithinTheCap) {
    Clipboard clip{QString(200 * 1024, QChar('c'))};
    const MacroResult r = expandMacros("%clipboard%clipboard%clipboard%clipboard", {}, kThursday, options(&clip));
    EXPECT_LE(r.text.size(), NestedSnippetLimits::maxTextSize);
    EXPECT_EQ(r.text.count("%clipboard"), 2);
    EXPECT_EQ(clip.reads, 1);
}
