#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

#include <optional>

namespace quillmark {

// The block a terminal draws as its cursor, found in a picture of its window: a solid rectangle one character
// cell wide and about one cell high, in a colour other than the window's background (the most common colour).
// Terminals such as xterm and st tell no one where their cursor is; this is what the user sees instead. With
// several such blocks (text shown in reverse video), the lowest, then the rightmost, is taken: output goes down
// the window, and the cursor follows it. None when no block is found or the cell is too small to tell.
std::optional<QRect> findTerminalCursor(const QImage& picture, QSize cell);

} // namespace quillmark
