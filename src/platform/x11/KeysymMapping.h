#pragma once

// Pure translation between X key symbols and the virtual key codes the capture logic uses (the classic Mac
// codes, named by their ANSI keyboard position). No X headers: key symbols are plain numbers here, so this
// table is usable and testable without a display.

#include "platform/InputEvent.h"

#include <array>
#include <cstdint>
#include <optional>

namespace quillmark::x11 {

struct KeysymKeyCode {
    std::uint32_t keysym;
    quint16 keyCode;
};

// The first entry for a key code is the symbol used when a key code has to be turned back into a key.
// clang-format off
inline constexpr std::array<KeysymKeyCode, 125> keysymKeyCodes{{
    // Letters (lower case; upper case is folded before lookup), by ANSI position.
    {0x61, 0},  {0x73, 1},  {0x64, 2},  {0x66, 3},  {0x68, 4},  {0x67, 5},  {0x7a, 6},  {0x78, 7},  {0x63, 8},
    {0x76, 9},  {0x62, 11}, {0x71, 12}, {0x77, 13}, {0x65, 14}, {0x72, 15}, {0x79, 16}, {0x74, 17}, {0x6f, 31},
    {0x75, 32}, {0x69, 34}, {0x70, 35}, {0x6c, 37}, {0x6a, 38}, {0x6b, 40}, {0x6e, 45}, {0x6d, 46},
    // Digits and the unshifted punctuation keys.
    {0x31, 18}, {0x32, 19}, {0x33, 20}, {0x34, 21}, {0x36, 22}, {0x35, 23}, {0x3d, 24}, {0x39, 25}, {0x37, 26},
    {0x2d, 27}, {0x38, 28}, {0x30, 29}, {0x5d, 30}, {0x5b, 33}, {0x27, 39}, {0x3b, 41}, {0x5c, 42}, {0x2c, 43},
    {0x2f, 44}, {0x2e, 47}, {0x60, 50}, {0x20, 49},
    // Editing and navigation.
    {0xff0d, 36},  // Return
    {0xff09, 48},  // Tab
    {0xfe20, 48},  // ISO_Left_Tab (Shift+Tab)
    {0xff08, 51},  // BackSpace
    {0xff1b, 53},  // Escape
    {0xffff, 117}, // Delete (forward delete)
    {0xff63, 114}, // Insert (the Help key's place)
    {0xff50, 115}, // Home
    {0xff55, 116}, // Prior (Page Up)
    {0xff57, 119}, // End
    {0xff56, 121}, // Next (Page Down)
    {0xff51, 123}, // Left
    {0xff53, 124}, // Right
    {0xff54, 125}, // Down
    {0xff52, 126}, // Up
    // Modifiers.
    {0xffeb, 55},  // Super_L -> Command
    {0xffec, 54},  // Super_R -> right Command
    {0xffe1, 56},  // Shift_L
    {0xffe2, 60},  // Shift_R
    {0xffe5, 57},  // Caps_Lock
    {0xffe9, 58},  // Alt_L -> Option
    {0xffe7, 58},  // Meta_L
    {0xffea, 61},  // Alt_R -> right Option
    {0xffe8, 61},  // Meta_R
    {0xfe03, 61},  // ISO_Level3_Shift (AltGr sits where right Option does)
    {0xffe3, 59},  // Control_L
    {0xffe4, 62},  // Control_R
    // Function keys.
    {0xffbe, 122}, {0xffbf, 120}, {0xffc0, 99}, {0xffc1, 118}, {0xffc2, 96}, {0xffc3, 97}, {0xffc4, 98},
    {0xffc5, 100}, {0xffc6, 101}, {0xffc7, 109}, {0xffc8, 103}, {0xffc9, 111}, {0xffca, 105}, {0xffcb, 107},
    {0xffcc, 113}, {0xffcd, 106}, {0xffce, 64}, {0xffcf, 79}, {0xffd0, 80}, {0xffd1, 90},
    // Keypad, with Num Lock on and off.
    {0xffb0, 82}, {0xffb1, 83}, {0xffb2, 84}, {0xffb3, 85}, {0xffb4, 86}, {0xffb5, 87}, {0xffb6, 88},
    {0xffb7, 89}, {0xffb8, 91}, {0xffb9, 92}, {0xffae, 65}, {0xffac, 65}, {0xffaa, 67}, {0xffab, 69},
    {0xffaf, 75}, {0xff8d, 76}, {0xffad, 78}, {0xffbd, 81}, {0xff7f, 71},
    {0xff9e, 82}, {0xff9c, 83}, {0xff99, 84}, {0xff9b, 85}, {0xff96, 86}, {0xff9d, 87}, {0xff98, 88},
    {0xff95, 89}, {0xff97, 91}, {0xff9a, 92}, {0xff9f, 65},
}};
// clang-format on

// Upper-case Latin letters fold to the lower-case entry (Shift and Caps Lock do not change the key).
constexpr std::uint32_t foldLatinCase(std::uint32_t keysym) {
    return (keysym >= 0x41 && keysym <= 0x5a) ? keysym + 0x20 : keysym;
}

// The virtual key code of the key that produces `keysym`, none for a symbol with no place on the ANSI
// keyboard (letters of other scripts, dead keys...).
constexpr std::optional<quint16> keyCodeForKeysym(std::uint32_t keysym) {
    const std::uint32_t folded = foldLatinCase(keysym);
    for (const KeysymKeyCode& entry : keysymKeyCodes)
        if (entry.keysym == folded)
            return entry.keyCode;
    return std::nullopt;
}

// The key symbol to look up in the current keymap when posting `keyCode`; none for an unknown code.
constexpr std::optional<std::uint32_t> keysymForKeyCode(quint16 keyCode) {
    for (const KeysymKeyCode& entry : keysymKeyCodes)
        if (entry.keyCode == keyCode)
            return entry.keysym;
    return std::nullopt;
}

constexpr bool isKeypadKeysym(std::uint32_t keysym) {
    return keysym >= 0xff80 && keysym <= 0xffbd;
}

// Keys that only change the modifier or layout state. They type nothing and are not key-downs the
// capture logic should see (a press of Shift before a capital must not end the word being typed).
constexpr bool isModifierKeysym(std::uint32_t keysym) {
    return (keysym >= 0xffe1 && keysym <= 0xffee)    // Shift_L .. Hyper_R, Caps_Lock, Shift_Lock, Meta, Alt, Super
           || (keysym >= 0xfe01 && keysym <= 0xfe13) // ISO_Lock, ISO_Level2/3/5 shifts and latches, group keys
           || keysym == 0xff7e                       // Mode_switch
           || keysym == 0xff7f;                      // Num_Lock
}

// Which real modifier bits (Mod1..Mod5 as 1 << 3 .. 1 << 7) mean Alt and Super in the current keymap.
struct ModifierRoles {
    std::uint16_t altMask = 1u << 3;   // Mod1
    std::uint16_t superMask = 1u << 6; // Mod4
};

// The event flags for an X modifier state (the low byte of a key or button event's state). AltGr, Num Lock
// and any modifier that is neither Alt nor Super make no flag.
constexpr quint64 flagsForState(std::uint16_t state, const ModifierRoles& roles = {}) {
    quint64 flags = 0;
    if (state & 0x01)
        flags |= modifier::shift;
    if (state & 0x02)
        flags |= modifier::capsLock;
    if (state & 0x04)
        flags |= modifier::control;
    if (state & roles.altMask)
        flags |= modifier::option;
    if (state & roles.superMask)
        flags |= modifier::command;
    return flags;
}

// Mouse buttons that are clicks: 1-3 and the extra buttons 8 and up. 4-7 are the scroll wheel.
constexpr bool isClickButton(std::uint8_t button) {
    return (button >= 1 && button <= 3) || button >= 8;
}

} // namespace quillmark::x11
