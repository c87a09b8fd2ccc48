#pragma once

#include "CursorType.h"
#include "platform/Screens.h"

#include <QPointF>
#include <QRectF>
#include <QUuid>

namespace quillmark {

// One answer of the cursor bounds service. Identified by `id` alone: two positions taken at different
// times never compare equal, whatever their coordinates.
struct CursorPosition {
    QUuid id;
    QPointF point; // the chosen corner of `bounds`, after the screen correction
    CursorType type = CursorType::mouseFallback;
    QRectF bounds; // as the source delivered it (accessibility coordinates); never corrected
    Screen screen; // the display that holds `bounds`

    // Draws a fresh id.
    CursorPosition(QPointF point, CursorType type, QRectF bounds, Screen screen);

    double x() const { return point.x(); }
    double y() const { return point.y(); }

    friend bool operator==(const CursorPosition& a, const CursorPosition& b) { return a.id == b.id; }
};

size_t qHash(const CursorPosition& position, size_t seed = 0) noexcept;

} // namespace quillmark
