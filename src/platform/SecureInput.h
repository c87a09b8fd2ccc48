#pragma once

namespace quillmark {

// Secure keyboard entry: while it holds (a password field has the focus, another client grabbed the
// keyboard, the screen is locked) typed keys must never be buffered, logged or expanded.
class SecureInput {
public:
    virtual ~SecureInput() = default;
    // Safe to call from any thread.
    virtual bool isSecureInputEnabled() const = 0;
};

} // namespace quillmark
