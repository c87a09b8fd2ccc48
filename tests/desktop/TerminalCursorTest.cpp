// The cursor a terminal draws, found in a picture of its window.
#include "platform/x11/TerminalCursor.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace quillmark {
namespace {

constexpr QSize cell(6, 13);

// A terminal window of 40 x 10 cells on `background`, with a few lines of "text" in `ink`: strokes thinner and
// shorter than a cell, as glyphs are.
QImage terminalPicture(QColor background, QColor ink) {
    QImage picture(40 * cell.width() + 4, 10 * cell.height() + 4, QImage::Format_RGB32);
    picture.fill(background);
    QPainter painter(&picture);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 30; ++column) {
            const int x = 2 + column * cell.width();
            const int y = 2 + row * cell.height();
            painter.fillRect(x + 1, y + 2, 1, 8, ink); // a stem
            painter.fillRect(x + 1, y + 9, 4, 1, ink); // a foot
        }
    return picture;
}

QRect cellRect(int column, int row) {
    return QRect(2 + column * cell.width(), 2 + row * cell.height(), cell.width(), cell.height());
}

TEST(TerminalCursorTest, FindsTheBlockCursorOnLightAndDarkTerminals) {
    const struct {
        const char* name;
        QColor background, ink, cursor;
    } terminals[] = {{"xterm", Qt::white, Qt::black, Qt::black},
                     {"st", Qt::black, QColor(0xe5, 0xe5, 0xe5), QColor(0xcc, 0xcc, 0xcc)}};
    for (const auto& t : terminals) {
        SCOPED_TRACE(t.name);
        QImage picture = terminalPicture(t.background, t.ink);
        QPainter(&picture).fillRect(cellRect(7, 3), t.cursor);
        EXPECT_EQ(findTerminalCursor(picture, cell), cellRect(7, 3));
    }
}

TEST(TerminalCursorTest, TextInReverseVideoOrAnOutlineIsNoCursor) {
    QImage picture = terminalPicture(Qt::white, Qt::black);
    QPainter painter(&picture);
    // A status line in reverse video: one long run, not a cell.
    painter.fillRect(QRect(cellRect(0, 9).topLeft(), QSize(40 * cell.width(), cell.height())), Qt::black);
    // The outline a terminal draws while it does not have the keyboard.
    painter.setPen(Qt::black);
    painter.drawRect(cellRect(5, 5).adjusted(0, 0, -1, -1));
    painter.end();
    EXPECT_EQ(findTerminalCursor(picture, cell), std::nullopt);

    // With a cursor as well, the cursor is the one found; the lowest block wins over one above it.
    QImage both = picture;
    QPainter(&both).fillRect(cellRect(2, 1), Qt::black);
    QPainter(&both).fillRect(cellRect(12, 6), Qt::black);
    EXPECT_EQ(findTerminalCursor(both, cell), cellRect(12, 6));
}

TEST(TerminalCursorTest, NothingWithoutAUsableCell) {
    QImage picture = terminalPicture(Qt::white, Qt::black);
    QPainter(&picture).fillRect(cellRect(7, 3), Qt::black);
    EXPECT_EQ(findTerminalCursor(picture, QSize(2, 13)), std::nullopt);
    EXPECT_EQ(findTerminalCursor(QImage(), cell), std::nullopt);
    // A cell of the wrong size does not take the block for a cursor.
    EXPECT_EQ(findTerminalCursor(picture, QSize(12, 26)), std::nullopt);
}

} // namespace
} // namespace quillmark
