#pragma once

#include "BoundsCorner.h"
#include "CursorBoundsError.h"
#include "CursorPosition.h"
#include "CursorType.h"
#include "PopupPosition.h"
#include "ScreenCorrectionMode.h"
#include "platform/Accessibility.h"

#include <QList>
#include <QPointF>
#include <QRectF>

#include <optional>
#include <utility>

namespace quillmark {

class Screens;

// Where the text caret of the application in front is: from the caret rectangle of the focused element,
// from the frame of a focused text input, or from the mouse pointer, in the order the caller asks for.
//
// Coordinates: every source rectangle is in accessibility coordinates (origin at the top-left of the
// primary display, y down); the mouse location, which the desktop gives in panel coordinates (origin at the
// bottom-left of the primary display, y up), is turned over about the primary display before it is used.
// Screens are looked up in accessibility coordinates too, so a display above or beside the primary one is
// found and corrected like the primary itself.
//
// Keeps no state: every call reads the accessibility interface, the mouse and the displays afresh. The
// calls block while the accessibility reads run; they may run on any thread on which the given
// Accessibility and Screens may be used.
class CursorBounds {
public:
    CursorBounds(Accessibility& accessibility, Screens& screens);
    virtual ~CursorBounds() = default;

    // The cursor position of the element with the system's keyboard focus. An absent `sourcePriority`
    // means textCaret, textField, mouseFallback. Throws CursorBoundsError.
    virtual CursorPosition getCursorPosition(ScreenCorrectionMode correctionMode = ScreenCorrectionMode::adjustForYAxis,
                                             BoundsCorner corner = BoundsCorner::topLeft,
                                             std::optional<QList<CursorType>> sourcePriority = std::nullopt);

    // The same for the focused element of the application with this process id.
    virtual CursorPosition getCursorPositionForProcess(
        qint32 processID, ScreenCorrectionMode correctionMode = ScreenCorrectionMode::adjustForYAxis,
        BoundsCorner corner = BoundsCorner::topLeft, std::optional<QList<CursorType>> sourcePriority = std::nullopt);

    // The point of getCursorPosition(correctionMode, topLeft).
    virtual QPointF getCursorPoint(ScreenCorrectionMode correctionMode = ScreenCorrectionMode::adjustForYAxis);

    // The source of getCursorPosition(adjustForYAxis, topLeft).
    virtual CursorType getCursorType();

    // The origin of a popup of the given size placed `offset` points from the cursor point and kept inside
    // the visible frame of the cursor's display, expressed in the same coordinates as the point.
    virtual QPointF getPopupOrigin(PopupPosition position, double popupWidth, double popupHeight, double offset = 4.0,
                                   ScreenCorrectionMode correctionMode = ScreenCorrectionMode::adjustForYAxis,
                                   BoundsCorner corner = BoundsCorner::topLeft);

    Accessibility& accessibility() const { return accessibility_; }
    Screens& screens() const { return screens_; }

private:
    CursorPosition positionFrom(const AccessibilityElement& element, ScreenCorrectionMode correctionMode,
                                BoundsCorner corner, const std::optional<QList<CursorType>>& sourcePriority);

    Accessibility& accessibility_;
    Screens& screens_;
};

// The accessibility reads the cursor bounds service and the cursor context share.
namespace cursorbounds {

// textCaret, textField, mouseFallback.
const QList<CursorType>& defaultSourcePriority();

// The focused element of the whole system (through its focused application); null when it cannot be read
// or this process may not read it.
AccessibilityElement systemFocusedElement(Accessibility& accessibility);
// The focused element of one application; null when it cannot be read.
AccessibilityElement applicationFocusedElement(Accessibility& accessibility, qint32 processID);
// The attribute's value when it is a text; none for any other value.
std::optional<QString> copyStringAttribute(Accessibility& accessibility, const AccessibilityElement& element,
                                           const QString& attribute);
// The first source of the list (default order when absent) that gives a rectangle, with that rectangle
// in accessibility coordinates.
std::optional<std::pair<CursorType, QRectF>>
resolveSourceBounds(Accessibility& accessibility, const Screens& screens, const AccessibilityElement& element,
                    const std::optional<QList<CursorType>>& sourcePriority);
// The frame (or a zero-size box at the position) of a text field, text area, search field or combo box.
std::optional<QRectF> textFieldBounds(Accessibility& accessibility, const AccessibilityElement& element);
// A 1 x 1 box at the mouse pointer, in accessibility coordinates; none when no display holds the pointer.
std::optional<QRectF> mouseFallbackBounds(const Screens& screens);

// The y of the primary display's top edge in panel coordinates: the line about which panel and
// accessibility coordinates turn into each other (0 when there is no display).
double primaryDisplayTop(const Screens& screens);
// A display's frame in accessibility coordinates.
QRectF accessibilityFrame(const QRectF& panelFrame, double primaryTop);
// The first display whose frame, grown by one point on every side, holds `origin` (accessibility
// coordinates).
std::optional<Screen> screenContaining(const Screens& screens, const QPointF& origin);
// The popup origin inside `visibleFrame` (same coordinates as `point`).
QPointF popupOrigin(PopupPosition position, const QPointF& point, const QRectF& visibleFrame, double popupWidth,
                    double popupHeight, double offset);

} // namespace cursorbounds
} // namespace quillmark
