#pragma once

#include "ui/style/ButtonLook.h"

#include <QPalette>

namespace quillmark {

// The main action of a screen: white semibold text on the accent colour. `isDisabled` only halves the fill's
// opacity; whether the button acts is the caller's business.
struct PrimaryButtonStyle {
    bool isDisabled = false;

    ButtonLook makeBody(const QPalette& palette, const QFont& base, bool pressed) const;
};

} // namespace quillmark
