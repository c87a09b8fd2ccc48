#pragma once

#include "platform/Screens.h"

#include <map>

namespace quillmark {

// Scriptable displays. Add the primary display first: its frame must have its origin at (0, 0) in panel
// coordinates. Each added display gets the next display number and accessibility bounds derived from its
// frame; tests may override any of it.
class FakeScreens final : public Screens {
public:
    // Adds a display with this frame (panel coordinates) and visible frame (defaults to the frame).
    Screen& addScreen(const QRectF& frame, std::optional<QRectF> visibleFrame = {}) {
        Screen screen;
        screen.name = QStringLiteral("screen%1").arg(list.size() + 1);
        screen.displayNumber = list.size() + 1;
        screen.frame = frame;
        screen.visibleFrame = visibleFrame.value_or(frame);
        const double primaryTop =
            list.isEmpty() ? frame.y() + frame.height() : list.first().frame.y() + list.first().frame.height();
        // Accessibility coordinates: same x, y measured down from the primary display's top edge.
        bounds[*screen.displayNumber] =
            QRectF(frame.x(), primaryTop - (frame.y() + frame.height()), frame.width(), frame.height());
        list.append(screen);
        return list.last();
    }

    QList<Screen> screens() const override { return list; }

    std::optional<Screen> mainScreen() const override {
        if (main)
            return main;
        if (list.isEmpty())
            return std::nullopt;
        return list.first();
    }

    std::optional<QRectF> displayBounds(qint64 displayNumber) const override {
        const auto it = bounds.find(displayNumber);
        if (it == bounds.end())
            return std::nullopt;
        return it->second;
    }

    QPointF mouseLocation() const override { return mouse; }

    QList<Screen> list;
    std::optional<Screen> main; // none: the first display
    std::map<qint64, QRectF> bounds;
    QPointF mouse;
};

} // namespace quillmark
