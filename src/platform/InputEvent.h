#pragma once

#include <QString>
#include <QtGlobal>

namespace quillmark {

// Every key event the program posts carries this value as its source user data; the listener skips events
// that carry it. Poster and listener share this one constant.
inline constexpr quint64 syntheticEventMarker = 0x51554D4B45585031ULL;

// Virtual key codes travel as the classic Mac virtual key codes the logic was written for; the platform
// layer maps its own key symbols to and from them.
namespace keycode {
inline constexpr quint16 a = 0;
inline constexpr quint16 c = 8;
inline constexpr quint16 v = 9;
inline constexpr quint16 returnKey = 36;
inline constexpr quint16 tab = 48;
inline constexpr quint16 space = 49;
inline constexpr quint16 deleteKey = 51; // backspace
inline constexpr quint16 escape = 53;
inline constexpr quint16 insert = 114; // Help on the keyboards these codes come from; Insert on PC keyboards
inline constexpr quint16 forwardDelete = 117;
inline constexpr quint16 leftArrow = 123;
inline constexpr quint16 rightArrow = 124;
inline constexpr quint16 downArrow = 125;
inline constexpr quint16 upArrow = 126;
inline constexpr quint16 none = 65535; // a reset that no key caused
} // namespace keycode

// Modifier flags, in the bit positions of the classic event flags. Control, Option (Alt) and Command (Super)
// make a chord; Shift, Caps Lock, Num Lock and AltGr never do.
namespace modifier {
inline constexpr quint64 capsLock = 0x10000;
inline constexpr quint64 shift = 0x20000;
inline constexpr quint64 control = 0x40000;
inline constexpr quint64 option = 0x80000;
inline constexpr quint64 command = 0x100000;
inline constexpr quint64 numericPad = 0x200000;
inline constexpr quint64 chordMask = control | option | command; // 0x1C0000
} // namespace modifier

enum class InputEventType {
    keyDown,
    mouseDown,
    // Capture was interrupted (the connection to the display died or the listener stalled). The source
    // delivers this once; the listener re-enables it.
    tapDisabled,
    // A mark the program itself posted (KeyInjector::postMarker), delivered in its place among the key events:
    // every event delivered before it was taken by the display before it.
    marker,
};

// One event of the user's session as the capture thread sees it.
struct InputEvent {
    InputEventType type = InputEventType::keyDown;
    quint16 keyCode = keycode::none;
    quint64 flags = 0;
    // What the key types, at most 4 UTF-16 units, control characters included; empty when it types nothing.
    QString text;
    // syntheticEventMarker when the program itself posted the event, else 0.
    quint64 sourceUserData = 0;
    // The platform's own key code and modifier state of a key-down, as the display reported them, so that the
    // same key can be posted again (KeyInjector::repostKey); 0 when the source does not tell.
    quint32 nativeKeyCode = 0;
    quint32 nativeState = 0;
    // The number of a marker event.
    quint64 markerNumber = 0;
};

} // namespace quillmark
