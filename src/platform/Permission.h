#pragma once

namespace quillmark {

// Whether this program may watch the session's keys, post keys and read other applications' text, and how
// to ask for it.
class Permission {
public:
    virtual ~Permission() = default;

    // Main thread.
    virtual bool isProcessTrusted() = 0;
    // Asks the desktop to grant what is missing; the answer comes with a later isProcessTrusted().
    virtual void prompt() = 0;
    // Shows the desktop's own accessibility settings.
    virtual void openAccessibilitySettings() = 0;
};

} // namespace quillmark
