#include "CursorBounds.h"

#include "platform/ScreenGeometry.h"
#include "platform/Screens.h"

#include <algorithm>

namespace quillmark {

using namespace geometry;

namespace cursorbounds {

const QList<CursorType>& defaultSourcePriority() {
    return allCursorTypes();
}

namespace {

AccessibilityElement copyElementAttribute(Accessibility& accessibility, const AccessibilityElement& element,
                                          const QString& attribute) {
    if (element.isNull())
        return {};
    return accessibility.copyAttributeValue(element, attribute).toElement().value_or(AccessibilityElement());
}

std::optional<QRectF> textCaretBounds(Accessibility& accessibility, const AccessibilityElement& element) {
    const auto selection = accessibility.copyAttributeValue(element, ax::selectedTextRange).toRange();
    if (!selection)
        return std::nullopt;
    const AccessibilityTextRange oneCharacter{selection->location, 1};
    const auto rect = accessibility.copyParameterizedAttributeValue(element, ax::boundsForRange, oneCharacter).toRect();
    // A box without any extent says nothing about where the caret is.
    if (!rect || !(rect->width() > 0 || rect->height() > 0))
        return std::nullopt;
    return rect;
}

} // namespace

AccessibilityElement systemFocusedElement(Accessibility& accessibility) {
    if (!accessibility.isProcessTrusted())
        return {};
    const auto application =
        copyElementAttribute(accessibility, accessibility.systemWideElement(), ax::focusedApplication);
    return copyElementAttribute(accessibility, application, ax::focusedUIElement);
}

AccessibilityElement applicationFocusedElement(Accessibility& accessibility, qint32 processID) {
    if (!accessibility.isProcessTrusted())
        return {};
    return copyElementAttribute(accessibility, accessibility.applicationElement(processID), ax::focusedUIElement);
}

std::optional<QString> copyStringAttribute(Accessibility& accessibility, const AccessibilityElement& element,
                                           const QString& attribute) {
    if (element.isNull())
        return std::nullopt;
    return accessibility.copyAttributeValue(element, attribute).toString();
}

std::optional<std::pair<CursorType, QRectF>>
resolveSourceBounds(Accessibility& accessibility, const Screens& screens, const AccessibilityElement& element,
                    const std::optional<QList<CursorType>>& sourcePriority) {
    for (const CursorType type : sourcePriority.value_or(defaultSourcePriority())) {
        std::optional<QRectF> rect;
        switch (type) {
        case CursorType::textCaret:
            rect = textCaretBounds(accessibility, element);
            break;
        case CursorType::textField:
            rect = textFieldBounds(accessibility, element);
            break;
        case CursorType::mouseFallback:
            rect = mouseFallbackBounds(screens);
            break;
        }
        if (rect)
            return std::make_pair(type, *rect);
    }
    return std::nullopt;
}

std::optional<QRectF> textFieldBounds(Accessibility& accessibility, const AccessibilityElement& element) {
    const auto role = copyStringAttribute(accessibility, element, ax::role);
    static const QStringList textRoles{ax::roleTextField, ax::roleTextArea, ax::roleSearchField, ax::roleComboBox};
    if (!role || !textRoles.contains(*role))
        return std::nullopt;
    if (const auto frame = accessibility.copyAttributeValue(element, ax::frame).toRect())
        return frame;
    if (const auto position = accessibility.copyAttributeValue(element, ax::position).toPoint())
        return QRectF(*position, QSizeF(0, 0));
    return std::nullopt;
}

std::optional<QRectF> mouseFallbackBounds(const Screens& screens) {
    const QPointF mouse = screens.mouseLocation();
    const auto all = screens.screens();
    const auto holder =
        std::find_if(all.begin(), all.end(), [&](const Screen& s) { return containsPoint(s.frame, mouse); });
    if (holder == all.end())
        return std::nullopt;
    // Turned over about the primary display, the line every accessibility coordinate is measured from; the
    // height of the display that holds the pointer is only the same line when that display is the primary.
    return QRectF(mouse.x(), primaryDisplayTop(screens) - mouse.y(), 1, 1);
}

double primaryDisplayTop(const Screens& screens) {
    const auto all = screens.screens();
    return all.isEmpty() ? 0.0 : maxY(all.first().frame);
}

QRectF accessibilityFrame(const QRectF& panelFrame, double primaryTop) {
    return QRectF(panelFrame.x(), primaryTop - maxY(panelFrame), panelFrame.width(), panelFrame.height());
}

std::optional<Screen> screenContaining(const Screens& screens, const QPointF& origin) {
    const auto all = screens.screens();
    const double top = all.isEmpty() ? 0.0 : maxY(all.first().frame);
    for (const Screen& screen : all)
        if (containsPoint(outset(accessibilityFrame(screen.frame, top), 1, 1), origin))
            return screen;
    return std::nullopt;
}

QPointF popupOrigin(PopupPosition position, const QPointF& point, const QRectF& visibleFrame, double popupWidth,
                    double popupHeight, double offset) {
    const double W = popupWidth;
    const double H = popupHeight;
    const double low = minY(visibleFrame);
    const double high = maxY(visibleFrame);
    const double below = point.y() + offset;
    const double above = point.y() - H - offset;
    const auto clamp = [&](double candidate) { return std::max(std::min(high - H, candidate), low); };

    double y = 0;
    switch (position) {
    case PopupPosition::below:
        if (high >= below + H)
            y = below;
        else if (above >= low)
            y = above;
        else
            y = clamp(below);
        break;
    case PopupPosition::above:
        if (above >= low)
            y = above;
        else if (high >= below + H)
            y = below;
        else
            y = clamp(above);
        break;
    case PopupPosition::auto_: {
        const double spaceBelow = high - below;
        const double spaceAbove = above - low;
        double candidate = 0;
        if (spaceBelow >= H)
            candidate = below;
        else if (spaceAbove >= H)
            candidate = above;
        else
            candidate = spaceAbove <= spaceBelow ? below : above;
        y = clamp(candidate);
        break;
    }
    }

    double x = point.x();
    if (point.x() + W > maxX(visibleFrame))
        x = maxX(visibleFrame) - W - 8;
    if (minX(visibleFrame) > x)
        x = minX(visibleFrame) + 8;
    return QPointF(x, y);
}

} // namespace cursorbounds

CursorBounds::CursorBounds(Accessibility& accessibility, Screens& screens)
    : accessibility_(accessibility), screens_(screens) {}

CursorPosition CursorBounds::getCursorPosition(ScreenCorrectionMode correctionMode, BoundsCorner corner,
                                               std::optional<QList<CursorType>> sourcePriority) {
    if (!accessibility_.isProcessTrusted())
        throw CursorBoundsError::accessibilityPermissionDenied();
    return positionFrom(cursorbounds::systemFocusedElement(accessibility_), correctionMode, corner, sourcePriority);
}

CursorPosition CursorBounds::getCursorPositionForProcess(qint32 processID, ScreenCorrectionMode correctionMode,
                                                         BoundsCorner corner,
                                                         std::optional<QList<CursorType>> sourcePriority) {
    if (!accessibility_.isProcessTrusted())
        throw CursorBoundsError::accessibilityPermissionDenied();
    return positionFrom(cursorbounds::applicationFocusedElement(accessibility_, processID), correctionMode, corner,
                        sourcePriority);
}

CursorPosition CursorBounds::positionFrom(const AccessibilityElement& element, ScreenCorrectionMode correctionMode,
                                          BoundsCorner corner, const std::optional<QList<CursorType>>& sourcePriority) {
    const double primaryTop = cursorbounds::primaryDisplayTop(screens_);

    std::optional<std::pair<CursorType, QRectF>> source;
    if (!element.isNull())
        source = cursorbounds::resolveSourceBounds(accessibility_, screens_, element, sourcePriority);
    if (!source) {
        if (sourcePriority && !sourcePriority->contains(CursorType::mouseFallback))
            throw CursorBoundsError::noSourceAvailable(*sourcePriority);
        // The pointer itself, brought into the sources' coordinates; it keeps its zero size.
        const QPointF mouse = screens_.mouseLocation();
        source = std::make_pair(CursorType::mouseFallback, QRectF(mouse.x(), primaryTop - mouse.y(), 0, 0));
    }
    const auto [type, bounds] = *source;

    const auto screen = cursorbounds::screenContaining(screens_, bounds.topLeft());
    if (!screen)
        throw CursorBoundsError::screenNotFound();

    QPointF point(xEdge(corner) == BoundsCornerX::minX ? minX(bounds) : maxX(bounds),
                  yEdge(corner) == BoundsCornerY::minY ? minY(bounds) : maxY(bounds));
    if (correctionMode == ScreenCorrectionMode::adjustForYAxis)
        point.setY(primaryTop - point.y());
    return CursorPosition(point, type, bounds, *screen);
}

QPointF CursorBounds::getCursorPoint(ScreenCorrectionMode correctionMode) {
    return getCursorPosition(correctionMode, BoundsCorner::topLeft, std::nullopt).point;
}

CursorType CursorBounds::getCursorType() {
    return getCursorPosition(ScreenCorrectionMode::adjustForYAxis, BoundsCorner::topLeft, std::nullopt).type;
}

QPointF CursorBounds::getPopupOrigin(PopupPosition position, double popupWidth, double popupHeight, double offset,
                                     ScreenCorrectionMode correctionMode, BoundsCorner corner) {
    const CursorPosition cursor = getCursorPosition(correctionMode, corner, std::nullopt);
    QRectF visible = cursor.screen.visibleFrame;
    // The visible frame comes in panel coordinates; an uncorrected point is in accessibility coordinates, and
    // the two have to agree before they can be compared.
    if (correctionMode == ScreenCorrectionMode::none)
        visible = cursorbounds::accessibilityFrame(visible, cursorbounds::primaryDisplayTop(screens_));
    return cursorbounds::popupOrigin(position, cursor.point, visible, popupWidth, popupHeight, offset);
}

} // namespace quillmark
