#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace quillmark {

// Which source produced a cursor position. The raw values are also what the user sees.
enum class CursorType : std::uint8_t { textCaret, textField, mouseFallback };

// "Text Caret", "Text Field", "Mouse Fallback".
QString rawValue(CursorType type);
// The case whose raw value is exactly `text`; none for any other text.
std::optional<CursorType> cursorTypeFromRawValue(const QString& text);
// The raw value.
QString displayName(CursorType type);
// A sentence for the user about the source.
QString description(CursorType type);
// Every case, in declaration order.
const QList<CursorType>& allCursorTypes();

// Hashes the raw value text, so the hash follows the name rather than the numbering.
size_t qHash(CursorType type, size_t seed = 0) noexcept;

} // namespace quillmark
