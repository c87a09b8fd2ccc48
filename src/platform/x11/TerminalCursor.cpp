#include "platform/x11/TerminalCursor.h"

#include <QHash>

#include <unordered_map>
#include <vector>

namespace quillmark {

namespace {

QRgb backgroundOf(const QImage& picture) {
    QHash<QRgb, int> counts;
    for (int y = 0; y < picture.height(); y += 3) {
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); x += 3)
            ++counts[row[x] & 0xffffffu];
    }
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return best;
}

// A stack of equal horizontal runs: same start, same colour, one row after the other.
struct Stack {
    int top = 0;
    int last = 0;
    int width = 0;
};

} // namespace

std::optional<QRect> findTerminalCursor(const QImage& source, QSize cell) {
    if (source.isNull() || cell.width() < 3 || cell.height() < 6)
        return std::nullopt;
    const QImage picture = source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32
                               ? source
                               : source.convertToFormat(QImage::Format_RGB32);
    const QRgb background = backgroundOf(picture);
    const int minRows = cell.height() * 7 / 10;
    const int maxRows = cell.height() + 2;

    std::optional<QRect> found;
    const auto consider = [&](int x, const Stack& stack) {
        const int rows = stack.last - stack.top + 1;
        if (rows < minRows || rows > maxRows)
            return;
        const QRect block(x, stack.top, stack.width, rows);
        if (!found || block.top() > found->top() || (block.top() == found->top() && block.left() > found->left()))
            found = block;
    };

    // Key: start column and colour of a run.
    std::unordered_map<quint64, Stack> open;
    std::unordered_map<quint64, Stack> next;
    for (int y = 0; y < picture.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        next.clear();
        for (int x = 0; x < picture.width();) {
            const QRgb colour = row[x] & 0xffffffu;
            int end = x + 1;
            while (end < picture.width() && (row[end] & 0xffffffu) == colour)
                ++end;
            const int length = end - x;
            if (colour != background && length >= cell.width() - 1 && length <= cell.width() + 1) {
                const quint64 key = (quint64(x) << 32) | colour;
                const auto it = open.find(key);
                if (it != open.end() && it->second.width == length) {
                    Stack stack = it->second;
                    stack.last = y;
                    next.emplace(key, stack);
                    open.erase(it);
                } else {
                    next.emplace(key, Stack{y, y, length});
                }
            }
            x = end;
        }
        for (const auto& [key, stack] : open)
            consider(int(key >> 32), stack);
        open.swap(next);
    }
    for (const auto& [key, stack] : open)
        consider(int(key >> 32), stack);
    return found;
}

} // namespace quillmark
