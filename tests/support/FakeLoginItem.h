#pragma once

#include "platform/LoginItem.h"

#include <QString>

#include <optional>

namespace quillmark {

// A login item in memory; a test makes the next calls fail with a reason of its choosing.
class FakeLoginItem final : public LoginItem {
public:
    bool isEnabled() const override {
        ++reads;
        return enabled;
    }
    bool setEnabled(bool wanted, QString& error) override {
        ++calls;
        if (failure) {
            error = *failure;
            return false;
        }
        enabled = wanted;
        return true;
    }

    bool enabled = false;
    // While set, every setEnabled fails with this text and changes nothing.
    std::optional<QString> failure;
    int calls = 0;
    mutable int reads = 0;
};

} // namespace quillmark
