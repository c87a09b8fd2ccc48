#pragma once

#include "platform/InputEvent.h"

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

    // Says that a post follows within a moment (a millisecond or two): what the post would otherwise wait for
    // can be asked now. A post long after it, or without it, works as ever.
    virtual void prepareToPost() {}
};

} // namespace quillmark
