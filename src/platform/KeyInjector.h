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
};

} // namespace quillmark
