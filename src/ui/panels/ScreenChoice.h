#pragma once

#include "platform/Screens.h"

#include <optional>

namespace quillmark {

// The first screen `matches` accepts, else the main screen; none when there is no screen at all.
template <typename Predicate> std::optional<Screen> firstScreenOrMain(const Screens& screens, Predicate matches) {
    for (const Screen& screen : screens.screens()) {
        if (matches(screen))
            return screen;
    }
    return screens.mainScreen();
}

} // namespace quillmark
