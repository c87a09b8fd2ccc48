#include "CursorType.h"

#include <QHash>

namespace quillmark {

QString rawValue(CursorType type) {
    switch (type) {
    case CursorType::textCaret:
        return QStringLiteral("Text Caret");
    case CursorType::textField:
        return QStringLiteral("Text Field");
    case CursorType::mouseFallback:
        return QStringLiteral("Mouse Fallback");
    }
    return {};
}

std::optional<CursorType> cursorTypeFromRawValue(const QString& text) {
    for (const CursorType type : allCursorTypes())
        if (rawValue(type) == text)
            return type;
    return std::nullopt;
}

QString displayName(CursorType type) {
    return rawValue(type);
}

QString description(CursorType type) {
    switch (type) {
    case CursorType::textCaret:
        return QStringLiteral("Precise text cursor position");
    case CursorType::textField:
        return QStringLiteral("Text field bounding area");
    case CursorType::mouseFallback:
        return QStringLiteral("Mouse cursor position (fallback)");
    }
    return {};
}

const QList<CursorType>& allCursorTypes() {
    static const QList<CursorType> all{CursorType::textCaret, CursorType::textField, CursorType::mouseFallback};
    return all;
}

size_t qHash(CursorType type, size_t seed) noexcept {
    return ::qHash(rawValue(type), seed);
}

} // namespace quillmark
