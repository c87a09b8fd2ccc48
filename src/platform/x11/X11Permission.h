#pragma once

#include "platform/Permission.h"

#include <functional>
#include <memory>

namespace quillmark {

class X11Session;

// Trusted means what expansion needs of the desktop: an X display that offers RECORD (to watch keys) and
// XTEST (to post them), and an accessibility bus that can be reached. The prompt switches the accessibility
// bus on; the settings are the desktop's accessibility panel when a known one is installed.
class X11Permission final : public Permission {
public:
    // `accessibilityReachable` connects to the accessibility bus (or says it is connected); `openSettings`, when
    // given, replaces the built-in way to the desktop's accessibility settings.
    X11Permission(std::shared_ptr<X11Session> session, std::function<bool()> accessibilityReachable,
                  std::function<void()> openSettings = {});

    bool isProcessTrusted() override;
    void prompt() override;
    void openAccessibilitySettings() override;

    // Whether the display offers both extensions. Asked until it says yes once.
    bool displayHasExtensions();

private:
    std::shared_ptr<X11Session> session_;
    std::function<bool()> accessibilityReachable_;
    std::function<void()> openSettings_;
    bool extensionsPresent_ = false;
};

} // namespace quillmark
