#pragma once

#include "platform/InputEvent.h"

#include <optional>

namespace quillmark {

// Posts key presses to the focused application. Each press is followed by its release (never a press
// alone), and every posted event is recognisable by the listener as the program's own.
class KeyInjector {
public:
    virtual ~KeyInjector() = default;

    // Posts a press and release of the virtual key with the given chord modifiers held around it.
    // Returns false when the key cannot be posted (no key for it in the current keymap, no display).
    [[nodiscard]] virtual bool postKey(quint16 virtualKeyCode, quint64 modifierFlags = 0) = 0;

    // Whether postKey could post this key now (the display is there and the keymap has the key and the
    // modifiers), without posting anything. Asked before anything irreversible is done on the strength of a
    // later post. Implementations that can never fail keep this default.
    virtual bool canPost(quint16 virtualKeyCode, quint64 modifierFlags = 0) {
        (void)virtualKeyCode;
        (void)modifierFlags;
        return true;
    }

    // Whether a press of the key posted just before must reach the application stamped at least a millisecond
    // after that key's release, which holds the press back a moment: the applications that take such a press
    // for a held key's repeat (PasteChord::repeatsStampedApart) need it. Holds for every later post until set
    // again; an injector that cannot stamp keys keeps this default.
    virtual void setRepeatsStampedApart(bool apart) { (void)apart; }

    // Says that a post follows within a moment (a millisecond or two): what the post would otherwise wait for
    // can be asked now. A post long after it, or without it, works as ever.
    virtual void prepareToPost() {}

    // --- Placing our keys among the user's -----------------------------------------------------------------
    // The user may type while an expansion erases and pastes. The display takes his keys and ours in one
    // order, which the key event source reports; these let the inserter find where his keys landed and keep
    // them after the expanded text. Injectors that cannot do it keep the defaults (nothing is ordered).

    // Which connection an exclusive stretch holds: the injector's own, or the one the program's clipboard
    // answers go out on (so that an answer sent inside the stretch is taken before any other client's input).
    enum class Channel { injector, application };

    // Until endExclusive, the display takes no requests of other clients (keys other programs post wait; a
    // hardware keyboard's still arrive). Every post meanwhile goes out on `channel`. False when it cannot.
    // Keep it short: other applications wait meanwhile. Nothing may wait for the display on another of our
    // connections meanwhile.
    virtual bool beginExclusive(Channel channel) {
        (void)channel;
        return false;
    }
    virtual void endExclusive() {}

    // Posts a mark that the key event source delivers as an InputEventType::marker event with the returned
    // number, in its place among the key events; none when marks cannot be posted.
    virtual std::optional<quint64> postMarker() { return std::nullopt; }

    // Posts again a key-down the user typed (with its release), as the source reported it (nativeKeyCode and
    // nativeState). False when it cannot.
    virtual bool repostKey(const InputEvent& typed) {
        (void)typed;
        return false;
    }
};

} // namespace quillmark
