#pragma once

#include <QPointF>
#include <QRectF>

#include <algorithm>

namespace quillmark::geometry {

// Rectangles here are plain (x, y, width, height) boxes whose y grows in whatever direction the coordinate
// system says: QRectF is only the carrier. minY is always y and maxY is y + height, whether that is the top
// edge (accessibility coordinates, y down) or the bottom edge (panel coordinates, y up). Qt's own
// top()/bottom()/contains()/intersects() carry Qt's y-down meaning and empty-rect rules, so the panel and
// caret code uses these helpers instead.

inline double minX(const QRectF& r) { return r.x(); }
inline double minY(const QRectF& r) { return r.y(); }
inline double maxX(const QRectF& r) { return r.x() + r.width(); }
inline double maxY(const QRectF& r) { return r.y() + r.height(); }

// True when p lies in the half-open box [minX, maxX) x [minY, maxY).
inline bool containsPoint(const QRectF& r, const QPointF& p) {
    return r.width() > 0 && r.height() > 0 && p.x() >= minX(r) && p.x() < maxX(r) && p.y() >= minY(r) &&
           p.y() < maxY(r);
}

// True when the two boxes share an area; boxes that only touch along an edge, and empty boxes, share none.
inline bool intersects(const QRectF& a, const QRectF& b) {
    const double left = std::max(minX(a), minX(b));
    const double right = std::min(maxX(a), maxX(b));
    const double low = std::max(minY(a), minY(b));
    const double high = std::min(maxY(a), maxY(b));
    return left < right && low < high;
}

// A panel's origin (panel coordinates, y up) kept inside a screen's visible frame: pulled in from the right
// edge, then the left; moved to yAbove (over its anchor) when it would hang below the bottom; then pulled down
// from the top.
inline QPointF keepInsideVisibleFrame(QPointF origin, double width, double height, const QRectF& visible,
                                      double yAbove) {
    double x = origin.x();
    double y = origin.y();
    if (x + width > maxX(visible))
        x = maxX(visible) - width;
    if (x < minX(visible))
        x = minX(visible);
    if (y < minY(visible))
        y = yAbove;
    if (y + height > maxY(visible))
        y = maxY(visible) - height;
    return QPointF(x, y);
}

// The box grown by dx on the left and right and dy at both y edges (negative values shrink it).
inline QRectF outset(const QRectF& r, double dx, double dy) {
    return QRectF(r.x() - dx, r.y() - dy, r.width() + 2 * dx, r.height() + 2 * dy);
}

} // namespace quillmark::geometry
