#pragma once

#include <cstdint>

namespace quillmark {

// The x edge of a rectangle: its smallest or its largest x.
enum class BoundsCornerX : std::uint8_t { minX, maxX };
// The y edge of a rectangle: its smallest y ("top" in accessibility coordinates) or its largest.
enum class BoundsCornerY : std::uint8_t { minY, maxY };

// Which corner of a source rectangle becomes the reported point. "Top" is the smaller y.
enum class BoundsCorner : std::uint8_t { topLeft, topRight, bottomLeft, bottomRight };

constexpr BoundsCornerX xEdge(BoundsCorner corner) {
    return corner == BoundsCorner::topRight || corner == BoundsCorner::bottomRight ? BoundsCornerX::maxX
                                                                                   : BoundsCornerX::minX;
}

constexpr BoundsCornerY yEdge(BoundsCorner corner) {
    return corner == BoundsCorner::bottomLeft || corner == BoundsCorner::bottomRight ? BoundsCornerY::maxY
                                                                                     : BoundsCornerY::minY;
}

static_assert(sizeof(BoundsCorner) == 1 && sizeof(BoundsCornerX) == 1 && sizeof(BoundsCornerY) == 1);

} // namespace quillmark
