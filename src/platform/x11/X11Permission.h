#pragma once

#include "platform/Permission.h"

#include <functional>
#include <memory>
#include <optional>

namespace quillmark {

class X11Session;

// Trusted means what expansion needs of the desktop: an X display that offers RECORD (to watch keys) and
// XTEST (to post them). Plain snippets expand with that alone; an accessibility bus that can be reached adds
// what reads other applications (panels at the caret, fill-in, scripts in some applications), and is asked
// separately. The prompt switches the accessibility bus on; the settings are the desktop's accessibility panel
// when a known one is installed.
class X11Permission final : public Permission {
public:
    // `accessibilityReachable` answers at once whether the accessibility bus can be reached; `openSettings`, when
    // given, replaces the built-in way to the desktop's accessibility settings.
    X11Permission(std::shared_ptr<X11Session> session, std::function<bool()> accessibilityReachable,
                  std::function<void()> openSettings = {});

    bool isProcessTrusted() override;
    // Whether the accessibility bus answers (true when no way to ask was given).
    bool accessibilityReachable() const;
    void prompt() override;
    void openAccessibilitySettings() override;

    // Whether the display offers both extensions. The first answer of a display that could be reached is kept.
    bool displayHasExtensions();

private:
    std::shared_ptr<X11Session> session_;
    std::function<bool()> accessibilityReachable_;
    std::function<void()> openSettings_;
    std::optional<bool> extensionsPresent_;
};

} // namespace quillmark
