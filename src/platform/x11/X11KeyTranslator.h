#pragma once

#include "platform/InputEvent.h"
#include "platform/x11/KeysymMapping.h"

#include <QByteArray>

#include <cstdint>
#include <optional>

struct xcb_connection_t;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;
struct xkb_compose_table;
struct xkb_compose_state;

namespace quillmark {

// Turns one X key press (key code plus the modifier and group state it was pressed with) into the event the
// capture logic sees: virtual key code, flags and the text the key types, dead keys and compose sequences
// included. Owned and used by one thread.
class X11KeyTranslator {
public:
    X11KeyTranslator();
    ~X11KeyTranslator();
    X11KeyTranslator(const X11KeyTranslator&) = delete;
    X11KeyTranslator& operator=(const X11KeyTranslator&) = delete;

    // Loads the keymap of the X server's core keyboard; false when XKB is not usable there.
    bool loadKeymapFromDevice(xcb_connection_t* connection, std::int32_t deviceId);
    // Loads a keymap from rule names (layouts "us,ru", variant ""), without a display.
    bool loadKeymapFromNames(const char* layout, const char* variant = nullptr);
    bool hasKeymap() const { return keymap_ != nullptr; }

    void setModifierRoles(const x11::ModifierRoles& roles) { roles_ = roles; }
    const x11::ModifierRoles& modifierRoles() const { return roles_; }

    // The level-one symbol of a key in the first layout (0 when none); used to find which keys are Alt or Super.
    std::uint32_t baseKeysym(std::uint8_t keycode) const;

    // The event for a key press with `state` (modifiers in bits 0-7, the group in bits 13-14). None when the
    // press is not a key-down the capture logic should see: a modifier key alone, or a dead key that only
    // began a compose sequence (its character arrives with the key that completes the sequence). With
    // `secure` set no text, key code or flags are given out, and a pending compose sequence is dropped.
    std::optional<InputEvent> translateKeyPress(std::uint8_t keycode, std::uint16_t state, bool secure);

    // Forgets a half-typed compose sequence (a click moved the caret, for example).
    void resetCompose();

private:
    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
    xkb_compose_table* composeTable_ = nullptr;
    xkb_compose_state* composeState_ = nullptr;
    x11::ModifierRoles roles_;

    void adoptKeymap(xkb_keymap* keymap);
};

} // namespace quillmark
