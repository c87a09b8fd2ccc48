#pragma once

#include "ui/style/ButtonLook.h"

#include <QPalette>

namespace quillmark {

// The accompanying action: label-coloured medium text on the control background, with a separator-coloured
// border.
struct SecondaryButtonStyle {
    ButtonLook makeBody(const QPalette& palette, const QFont& base, bool pressed) const;
};

} // namespace quillmark
