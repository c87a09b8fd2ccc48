#include "platform/x11/QtScreens.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace quillmark {

namespace {

QRect primaryGeometry() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? primary->geometry() : QRect();
}

// Qt global (y down) to panel coordinates (y up from the primary's bottom edge).
QRectF toPanel(const QRect& r, const QRect& primary) {
    return QRectF(r.x() - primary.x(), primary.y() + primary.height() - (r.y() + r.height()), r.width(),
                  r.height());
}

Screen describe(const QScreen* screen, qsizetype index, const QRect& primary) {
    Screen s;
    s.name = screen->name();
    // Qt keeps no stable number per display; its position in the list serves, as the list is re-read on
    // every use.
    s.displayNumber = index + 1;
    s.frame = toPanel(screen->geometry(), primary);
    s.visibleFrame = toPanel(screen->availableGeometry(), primary);
    return s;
}

} // namespace

QList<Screen> QtScreens::screens() const {
    QList<Screen> result;
    const QRect primary = primaryGeometry();
    const auto all = QGuiApplication::screens(); // the primary comes first
    for (qsizetype i = 0; i < all.size(); ++i)
        result.append(describe(all[i], i, primary));
    return result;
}

std::optional<Screen> QtScreens::mainScreen() const {
    const auto all = QGuiApplication::screens();
    if (all.isEmpty())
        return std::nullopt;
    // The display with the pointer stands in for the one with the keyboard focus; typing and pointing
    // nearly always happen on one display.
    const QScreen* here = QGuiApplication::screenAt(QCursor::pos());
    const qsizetype index = here ? all.indexOf(const_cast<QScreen*>(here)) : 0;
    return describe(all[index < 0 ? 0 : index], index < 0 ? 0 : index, primaryGeometry());
}

std::optional<QRectF> QtScreens::displayBounds(qint64 displayNumber) const {
    const auto all = QGuiApplication::screens();
    if (displayNumber < 1 || displayNumber > all.size())
        return std::nullopt;
    const QRect primary = primaryGeometry();
    const QRect g = all[displayNumber - 1]->geometry();
    return QRectF(g.x() - primary.x(), g.y() - primary.y(), g.width(), g.height());
}

QPointF QtScreens::mouseLocation() const {
    const QRect primary = primaryGeometry();
    const QPoint p = QCursor::pos();
    return QPointF(p.x() - primary.x(), primary.y() + primary.height() - p.y());
}

QRectF QtScreens::nativeToAccessibility(const QRect& native) {
    // Qt keeps each display's top-left corner in logical coordinates equal to its native one and scales
    // only the extent, so a native point maps through the display that holds it.
    const QRect primary = primaryGeometry();
    const QScreen* holder = nullptr;
    for (const QScreen* s : QGuiApplication::screens()) {
        const QRect g = s->geometry();
        const QRect nativeGeometry(g.topLeft(), g.size() * s->devicePixelRatio());
        if (nativeGeometry.contains(native.topLeft())) {
            holder = s;
            break;
        }
    }
    const double ratio = holder ? holder->devicePixelRatio() : 1.0;
    const QPointF origin = holder ? QPointF(holder->geometry().topLeft()) : QPointF();
    const QPointF topLeft = origin + (QPointF(native.topLeft()) - origin) / ratio;
    return QRectF(topLeft.x() - primary.x(), topLeft.y() - primary.y(), native.width() / ratio,
                  native.height() / ratio);
}

QPointF QtScreens::accessibilityToQt(const QPointF& point) {
    const QRect primary = primaryGeometry();
    return point + QPointF(primary.topLeft());
}

} // namespace quillmark
