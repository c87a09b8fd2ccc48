#pragma once

#include "platform/InputEvent.h"

#include <QString>

#include <functional>

namespace quillmark {

// The key and modifiers that make an application paste the clipboard.
struct KeyChord {
    quint16 keyCode = keycode::v;
    quint64 modifiers = modifier::control;
    friend bool operator==(const KeyChord&, const KeyChord&) = default;
};

// The paste chord of the application with this identifier (a desktop-entry id or a window class name); the
// platform layer knows which applications want something other than Control+V.
using PasteChordLookup = std::function<KeyChord(const QString& applicationIdentifier)>;

} // namespace quillmark
