#pragma once

#include "platform/Screens.h"

#include <QPoint>
#include <QRect>

namespace quillmark {

// The displays as Qt knows them. Qt's global coordinates (logical pixels, y down, origin wherever the
// window system puts it) are turned into panel and accessibility coordinates here and nowhere else.
class QtScreens final : public Screens {
public:
    QList<Screen> screens() const override;
    std::optional<Screen> mainScreen() const override;
    std::optional<QRectF> displayBounds(qint64 displayNumber) const override;
    QPointF mouseLocation() const override;

    // A rectangle in X root-window pixels (what other applications report) in accessibility coordinates:
    // logical points relative to the primary display's top-left corner.
    static QRectF nativeToAccessibility(const QRect& native);
    // Accessibility coordinates back to Qt's global logical coordinates.
    static QPointF accessibilityToQt(const QPointF& point);
};

} // namespace quillmark
