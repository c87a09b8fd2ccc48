#include "ui/panels/PanelShape.h"

#include <QEvent>
#include <QObject>
#include <QPainterPath>
#include <QPolygon>
#include <QWidget>

namespace quillmark {

QRegion roundedPanelRegion(const QSize& size, int radius) {
    if (size.isEmpty())
        return {};
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, size.width(), size.height()), radius, radius);
    return QRegion(path.toFillPolygon().toPolygon());
}

namespace {

class ShapeKeeper final : public QObject {
public:
    ShapeKeeper(QWidget* window, int radius) : QObject(window), window_(window), radius_(radius) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Resize)
            window_->setMask(roundedPanelRegion(window_->size(), radius_));
        return false;
    }

private:
    QWidget* window_;
    int radius_;
};

} // namespace

void applyRoundedPanelShape(QWidget* window, int radius) {
    window->setMask(roundedPanelRegion(window->size(), radius));
    window->installEventFilter(new ShapeKeeper(window, radius));
}

PanelColors PanelColors::fromPalette(const QPalette& palette, double backdropOpacity) {
    PanelColors c;
    c.paper = palette.color(QPalette::Active, QPalette::Window);
    c.paper.setAlphaF(float(backdropOpacity));
    c.ink = palette.color(QPalette::Active, QPalette::WindowText);
    c.secondaryInk = c.inkAt(0.62);
    c.tertiaryInk = c.inkAt(0.45);
    c.accent = palette.color(QPalette::Active, QPalette::Highlight);
    return c;
}

QColor PanelColors::inkAt(double opacity) const {
    QColor color = ink;
    color.setAlphaF(float(opacity));
    return color;
}

} // namespace quillmark
