#include "ui/style/PrimaryButtonStyle.h"

namespace quillmark {

ButtonLook PrimaryButtonStyle::makeBody(const QPalette& palette, const QFont& base, bool pressed) const {
    ButtonLook look;
    look.font = base;
    look.font.setPixelSize(14);
    look.font.setWeight(QFont::DemiBold);
    look.foreground = palette.color(QPalette::Active, QPalette::HighlightedText);
    look.fill = palette.color(QPalette::Active, QPalette::Highlight);
    if (isDisabled)
        look.fill.setAlphaF(look.fill.alphaF() * 0.5f);
    look.opacity = pressedOpacity(pressed);
    return look;
}

} // namespace quillmark
