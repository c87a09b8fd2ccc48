#include "platform/x11/X11KeyTranslator.h"

#include "platform/x11/X11Log.h"

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <clocale>
#include <cstdlib>

namespace quillmark {

namespace {

// The locale whose compose table applies: the same variables, in the same order, that applications use.
QByteArray composeLocale() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const QByteArray value = qgetenv(name);
        if (!value.isEmpty())
            return value;
    }
    return QByteArrayLiteral("C");
}

} // namespace

X11KeyTranslator::X11KeyTranslator() {
    context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context_)
        return;
    const QByteArray locale = composeLocale();
    composeTable_ = xkb_compose_table_new_from_locale(context_, locale.constData(), XKB_COMPOSE_COMPILE_NO_FLAGS);
    if (!composeTable_) // an unknown locale still deserves dead keys
        composeTable_ = xkb_compose_table_new_from_locale(context_, "en_US.UTF-8", XKB_COMPOSE_COMPILE_NO_FLAGS);
    if (composeTable_)
        composeState_ = xkb_compose_state_new(composeTable_, XKB_COMPOSE_STATE_NO_FLAGS);
    else
        qCWarning(lcX11) << "No compose table; dead keys will type nothing";
}

X11KeyTranslator::~X11KeyTranslator() {
    xkb_compose_state_unref(composeState_);
    xkb_compose_table_unref(composeTable_);
    xkb_state_unref(state_);
    xkb_keymap_unref(keymap_);
    xkb_context_unref(context_);
}

void X11KeyTranslator::adoptKeymap(xkb_keymap* keymap) {
    xkb_state* state = xkb_state_new(keymap);
    if (!state) {
        xkb_keymap_unref(keymap);
        return;
    }
    xkb_state_unref(state_);
    xkb_keymap_unref(keymap_);
    keymap_ = keymap;
    state_ = state;
    resetCompose();
}

bool X11KeyTranslator::loadKeymapFromDevice(xcb_connection_t* connection, std::int32_t deviceId) {
    if (!context_)
        return false;
    xkb_keymap* keymap = xkb_x11_keymap_new_from_device(context_, connection, deviceId, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap)
        return false;
    adoptKeymap(keymap);
    return keymap_ == keymap;
}

bool X11KeyTranslator::loadKeymapFromNames(const char* layout, const char* variant) {
    if (!context_)
        return false;
    xkb_rule_names names{};
    names.layout = layout;
    names.variant = variant;
    xkb_keymap* keymap = xkb_keymap_new_from_names(context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap)
        return false;
    adoptKeymap(keymap);
    return keymap_ == keymap;
}

std::uint32_t X11KeyTranslator::baseKeysym(std::uint8_t keycode) const {
    if (!keymap_)
        return 0;
    const xkb_keysym_t* syms = nullptr;
    const int count = xkb_keymap_key_get_syms_by_level(keymap_, keycode, 0, 0, &syms);
    return count > 0 ? syms[0] : 0;
}

void X11KeyTranslator::resetCompose() {
    if (composeState_)
        xkb_compose_state_reset(composeState_);
}

std::optional<InputEvent> X11KeyTranslator::translateKeyPress(std::uint8_t keycode, std::uint16_t state, bool secure) {
    if (!state_)
        return std::nullopt;
    const xkb_layout_index_t group = (state >> 13) & 3;
    xkb_state_update_mask(state_, state & 0xff, 0, 0, 0, 0, group);
    const xkb_keysym_t keysym = xkb_state_key_get_one_sym(state_, keycode);
    if (x11::isModifierKeysym(keysym))
        return std::nullopt;

    InputEvent event;
    event.type = InputEventType::keyDown;
    if (secure) {
        // Nothing of what is typed now may leave here: not the text, and not which keys were pressed.
        resetCompose();
        event.keyCode = keycode::none;
        return event;
    }
    event.flags = x11::flagsForState(state, roles_);

    // The key code names the key's position: take the key's plain symbol in the active layout, and in the
    // first layout when the active one is not Latin.
    const xkb_layout_index_t layout = xkb_state_key_get_layout(state_, keycode);
    auto plainKeysym = [&](xkb_layout_index_t l) -> xkb_keysym_t {
        const xkb_keysym_t* syms = nullptr;
        return xkb_keymap_key_get_syms_by_level(keymap_, keycode, l, 0, &syms) > 0 ? syms[0] : XKB_KEY_NoSymbol;
    };
    std::optional<quint16> code = x11::keyCodeForKeysym(plainKeysym(layout));
    if (!code && layout != 0)
        code = x11::keyCodeForKeysym(plainKeysym(0));
    if (!code)
        code = x11::keyCodeForKeysym(keysym);
    event.keyCode = code.value_or(keycode::none);
    if (x11::isKeypadKeysym(keysym))
        event.flags |= modifier::numericPad;

    char utf8[64] = {};
    bool composed = false;
    // Chords never take part in compose sequences; applications handle them as shortcuts.
    if (composeState_ && !(event.flags & modifier::chordMask) &&
        xkb_compose_state_feed(composeState_, keysym) == XKB_COMPOSE_FEED_ACCEPTED) {
        switch (xkb_compose_state_get_status(composeState_)) {
        case XKB_COMPOSE_COMPOSING:
            return std::nullopt;
        case XKB_COMPOSE_COMPOSED:
            xkb_compose_state_get_utf8(composeState_, utf8, sizeof utf8);
            xkb_compose_state_reset(composeState_);
            composed = true;
            break;
        case XKB_COMPOSE_CANCELLED:
            // The sequence led nowhere; applications drop the key that ended it, so it types nothing.
            xkb_compose_state_reset(composeState_);
            return event;
        case XKB_COMPOSE_NOTHING:
            break;
        }
    }
    if (!composed)
        xkb_state_key_get_utf8(state_, keycode, utf8, sizeof utf8);
    event.text = QString::fromUtf8(utf8);
    if (event.text.size() > 4) // at most 4 units, never half a surrogate pair
        event.text.truncate(event.text.at(3).isHighSurrogate() ? 3 : 4);
    return event;
}

} // namespace quillmark
