#pragma once

#include "platform/Permission.h"

namespace quillmark {

// A permission a test grants and revokes; counts the prompts and the settings shown.
class FakePermission final : public Permission {
public:
    bool isProcessTrusted() override { return trusted; }
    void prompt() override { ++prompts; }
    void openAccessibilitySettings() override { ++settingsOpened; }

    bool trusted = true;
    int prompts = 0;
    int settingsOpened = 0;
};

} // namespace quillmark
