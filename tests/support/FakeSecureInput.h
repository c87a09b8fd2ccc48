#pragma once

#include "platform/SecureInput.h"

#include <atomic>

namespace quillmark {

class FakeSecureInput final : public SecureInput {
public:
    bool isSecureInputEnabled() const override { return enabled; }
    std::atomic<bool> enabled{false};
};

} // namespace quillmark
