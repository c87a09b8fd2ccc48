#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>

namespace quillmark {

// One display as the panels see it.
//
// Panel coordinates: global points with the origin at the bottom-left corner of the primary display and y
// growing upwards. Accessibility coordinates: global points with the origin at the top-left corner of the
// primary display and y growing downwards. Both count logical points, not device pixels.
struct Screen {
    QString name;
    // A number that names the display for displayBounds; absent when the display cannot be numbered.
    std::optional<qint64> displayNumber;
    QRectF frame;        // panel coordinates
    QRectF visibleFrame; // panel coordinates; the frame minus panels and docks of the desktop

    bool operator==(const Screen&) const = default;
};

// The displays of the session and the mouse pointer. Main thread only.
class Screens {
public:
    virtual ~Screens() = default;

    // Every display in the system's order; the primary display comes first.
    virtual QList<Screen> screens() const = 0;

    // The display that holds the window receiving keyboard input, when one can be told; else the primary.
    // Absent only when there is no display at all.
    virtual std::optional<Screen> mainScreen() const = 0;

    // The bounds of a display in accessibility coordinates, by its displayNumber.
    virtual std::optional<QRectF> displayBounds(qint64 displayNumber) const = 0;

    // Where the mouse pointer is, in panel coordinates.
    virtual QPointF mouseLocation() const = 0;
};

} // namespace quillmark
