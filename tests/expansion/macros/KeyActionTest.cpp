#include "expansion/macros/KeyAction.h"
#include "expansion/insertion/ExpansionStep.h"

#include <gtest/gtest.h>

using namespace quillmark;
using Key = KeyAction::Key;

TEST(KeyActionTest, ExtractsTheEightTokensAndLeavesOthers) {
    struct Case {
        QString in;
        QString text;
        QList<KeyAction> actions;
    };
    const Case cases[] = {
        {"Hello%key:tab%World%key:return%", "HelloWorld", {{Key::tab, 5}, {Key::return_, 10}}},
        {"%key:tab%%key:tab%x", "x", {{Key::tab, 0}, {Key::tab, 0}}},
        {"%key:space%%key:TAB%%KEY:tab%", "%key:space%%key:TAB%%KEY:tab%", {}},
        {"%key:%key:esc%", "%key:", {{Key::esc, 5}}},
        // A family emoji is one character: the press after it sits at position 1.
        {QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9%key:down%a%key:up%"),
         QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9") + "a",
         {{Key::down, 1}, {Key::up, 2}}},
        // A combining mark after a token joins the character before it.
        {QString("e%key:left%") + QChar(0x0301) + "x%key:right%",
         QString("e") + QChar(0x0301) + "x",
         {{Key::left, 1}, {Key::right, 2}}},
    };
    for (const auto& c : cases) {
        const auto r = extractKeyActions(c.in);
        EXPECT_EQ(r.text, c.text) << c.in.toStdString();
        EXPECT_EQ(r.actions, c.actions) << c.in.toStdString();
    }
}

TEST(KeyActionTest, NamesAndCodes) {
    EXPECT_EQ(KeyAction::keyFromName(u"return"), Key::return_);
    EXPECT_EQ(KeyAction::keyFromName(u"Return"), std::nullopt);
    EXPECT_EQ(KeyAction::keyCode(Key::enter), KeyAction::keyCode(Key::return_));
    EXPECT_EQ(KeyAction::keyCode(Key::down), 125);
}

TEST(ExpansionStepTest, CutsTextAtKeyPositions) {
    using S = ExpansionStep;
    struct Case {
        QString text;
        QList<KeyAction> actions;
        QList<ExpansionStep> steps;
    };
    const Case cases[] = {
        {"HelloWorld",
         {{Key::tab, 5}, {Key::return_, 10}},
         {S::text("Hello"), S::key(Key::tab), S::text("World"), S::key(Key::return_)}},
        {"x", {{Key::tab, 0}, {Key::tab, 0}}, {S::key(Key::tab), S::key(Key::tab), S::text("x")}},
        {"abc", {{Key::esc, 99}}, {S::text("abc"), S::key(Key::esc)}},
        {"abcdef",
         {{Key::up, 4}, {Key::down, 2}},
         {S::text("abcd"), S::key(Key::up), S::key(Key::down), S::text("ef")}},
        {"", {{Key::tab, 0}}, {S::key(Key::tab)}},
        {"", {}, {}},
        {"plain", {}, {S::text("plain")}},
        {QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBDz"),
         {{Key::left, 1}},
         {S::text(QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD")), S::key(Key::left), S::text("z")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExpansionStep::makeSteps(c.text, c.actions), c.steps) << c.text.toStdString();
}
