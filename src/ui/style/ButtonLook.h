#pragma once

#include <QColor>
#include <QFont>

#include <optional>

namespace quillmark {

// How one of our own buttons is drawn in one state: the label's font and colour, the rounded fill behind
// it, an optional 1 px border inside the fill's edge, and the opacity of the whole.
struct ButtonLook {
    static constexpr int horizontalPadding = 20;
    static constexpr int verticalPadding = 10;
    static constexpr qreal cornerRadius = 8;

    QFont font;
    QColor foreground;
    QColor fill;
    std::optional<QColor> border;
    qreal opacity = 1.0;
};

// The opacity of a whole button while the pointer holds it down.
inline qreal pressedOpacity(bool pressed) {
    return pressed ? 0.8 : 1.0;
}

} // namespace quillmark
