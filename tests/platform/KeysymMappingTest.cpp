#include "platform/x11/KeysymMapping.h"

#include <gtest/gtest.h>

#include <set>

namespace quillmark::x11 {
namespace {

TEST(KeysymMappingTest, KeysThatTheCaptureLogicNamesMapToTheirCodes) {
    struct Case {
        std::uint32_t keysym;
        quint16 keyCode;
    };
    const Case cases[] = {
        {0xff08, keycode::deleteKey},
        {0xff0d, keycode::returnKey},
        {0xff09, keycode::tab},
        {0xfe20, keycode::tab},
        {0xff1b, keycode::escape},
        {0xff51, keycode::leftArrow},
        {0xff53, keycode::rightArrow},
        {0xff54, keycode::downArrow},
        {0xff52, keycode::upArrow},
        {0x20, keycode::space},
        {0xffff, keycode::forwardDelete},
        {'a', keycode::a},
        {'A', keycode::a},
        {'c', keycode::c},
        {'V', keycode::v},
        {'q', 12},
        {'z', 6},
        {'1', 18},
        {'5', 23},
        {'0', 29},
        {'-', 27},
        {'`', 50},
        {'/', 44},
        {0xffb7, 89}, // KP_7
        {0xff95, 89}, // KP_Home: the same key
    };
    for (const Case& c : cases)
        EXPECT_EQ(keyCodeForKeysym(c.keysym), std::optional<quint16>(c.keyCode)) << std::hex << c.keysym;
}

TEST(KeysymMappingTest, SymbolsWithoutAnAnsiKeyHaveNoCode) {
    for (std::uint32_t keysym : {0x6cdu /* Cyrillic_en */, 0xfe51u /* dead_acute */, 0xe9u /* eacute */, 0x0u})
        EXPECT_EQ(keyCodeForKeysym(keysym), std::nullopt) << std::hex << keysym;
}

TEST(KeysymMappingTest, EveryCodeTurnsBackIntoASymbolThatMapsToItAgain) {
    std::set<quint16> codes;
    for (const KeysymKeyCode& entry : keysymKeyCodes)
        codes.insert(entry.keyCode);
    for (quint16 code : codes) {
        const std::optional<std::uint32_t> keysym = keysymForKeyCode(code);
        ASSERT_TRUE(keysym) << code;
        EXPECT_EQ(keyCodeForKeysym(*keysym), std::optional<quint16>(code)) << code;
    }
    // The paste key and Delete come back as their plain symbols.
    EXPECT_EQ(keysymForKeyCode(keycode::v), std::optional<std::uint32_t>('v'));
    EXPECT_EQ(keysymForKeyCode(keycode::deleteKey), std::optional<std::uint32_t>(0xff08));
    EXPECT_EQ(keysymForKeyCode(keycode::none), std::nullopt);
}

TEST(KeysymMappingTest, OnlyControlAltAndSuperMakeChordFlags) {
    struct Case {
        std::uint16_t state;
        quint64 flags;
    };
    const Case cases[] = {
        {0x00, 0},
        {0x01, modifier::shift},
        {0x02, modifier::capsLock},
        {0x04, modifier::control},
        {0x08, modifier::option},  // Mod1 = Alt
        {0x40, modifier::command}, // Mod4 = Super
        {0x10, 0},                 // Mod2 = Num Lock
        {0x80, 0},                 // Mod5 = AltGr
        {0x2000, 0},               // a group bit is no modifier
        {0x4d, modifier::shift | modifier::control | modifier::option | modifier::command},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(flagsForState(c.state), c.flags) << std::hex << c.state;
        EXPECT_EQ((flagsForState(c.state) & modifier::chordMask) != 0, (c.flags & modifier::chordMask) != 0);
    }
    // A keymap that puts Super on Mod3 and Alt on Mod2.
    const ModifierRoles roles{std::uint16_t(1u << 4), std::uint16_t(1u << 5)};
    EXPECT_EQ(flagsForState(0x10, roles), modifier::option);
    EXPECT_EQ(flagsForState(0x20, roles), modifier::command);
    EXPECT_EQ(flagsForState(0x48, roles), 0u);
}

TEST(KeysymMappingTest, ModifierKeysAndScrollButtonsAreNotKeyDownsOrClicks) {
    for (std::uint32_t keysym : {0xffe1u, 0xffe2u, 0xffe3u, 0xffe5u, 0xffe9u, 0xffebu, 0xfe03u, 0xfe08u, 0xff7fu})
        EXPECT_TRUE(isModifierKeysym(keysym)) << std::hex << keysym;
    for (std::uint32_t keysym : {0x61u, 0xff08u, 0xff0du, 0xfe51u, 0xfe20u})
        EXPECT_FALSE(isModifierKeysym(keysym)) << std::hex << keysym;
    for (std::uint8_t button = 0; button < 12; ++button)
        EXPECT_EQ(isClickButton(button), button == 1 || button == 2 || button == 3 || button >= 8) << int(button);
}

} // namespace
} // namespace quillmark::x11
