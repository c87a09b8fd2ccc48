#include "CursorPosition.h"

#include <QHash>

namespace quillmark {

CursorPosition::CursorPosition(QPointF point_, CursorType type_, QRectF bounds_, Screen screen_)
    : id(QUuid::createUuid()), point(point_), type(type_), bounds(bounds_), screen(std::move(screen_)) {}

size_t qHash(const CursorPosition& position, size_t seed) noexcept {
    return ::qHash(position.id, seed);
}

} // namespace quillmark
