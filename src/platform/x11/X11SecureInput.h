#pragma once

#include "platform/SecureInput.h"

namespace quillmark {

// Secure keyboard entry on X11. Detection (a focused password field, another client's keyboard grab) comes
// with the accessibility layer; until then this reports off.
class X11SecureInput final : public SecureInput {
public:
    bool isSecureInputEnabled() const override { return false; }
};

} // namespace quillmark
