#include "ui/style/SecondaryButtonStyle.h"

namespace quillmark {

ButtonLook SecondaryButtonStyle::makeBody(const QPalette& palette, const QFont& base, bool pressed) const {
    ButtonLook look;
    look.font = base;
    look.font.setPixelSize(14);
    look.font.setWeight(QFont::Medium);
    look.foreground = palette.color(QPalette::Active, QPalette::ButtonText);
    look.fill = palette.color(QPalette::Active, QPalette::Base);
    look.border = palette.color(QPalette::Active, QPalette::Mid);
    look.opacity = pressedOpacity(pressed);
    return look;
}

} // namespace quillmark
