#include "ui/panels/FillInBubbleGeometry.h"

#include "platform/ScreenGeometry.h"
#include "platform/Screens.h"
#include "ui/panels/ScreenChoice.h"

#include <algorithm>

namespace quillmark {

using namespace geometry;

FillInBubbleMetrics FillInBubbleMetrics::forSize(BubbleSize size) {
    switch (size.value()) {
    case BubbleSize::small:
        return {320, 40, 14, 80, 28, 10, 8, 12, 13, 30, 18, 10};
    case BubbleSize::medium:
        break;
    case BubbleSize::large:
        return {450, 56, 15, 120, 42, 12, 10, 18, 18, 44, 30, 15};
    }
    return {380, 48, 14, 100, 34, 12, 10, 15, 15, 36, 22, 12};
}

namespace {
constexpr double counterGap = 12;
} // namespace

FillInTextStepLayout fillInTextStepLayout(const FillInBubbleMetrics& m, qsizetype fieldCount) {
    FillInTextStepLayout l;
    l.panel = QSizeF(m.width, m.height);
    const bool counted = fieldCount >= 2;
    const double counterWidth = counted ? m.counterWidth : 0;
    const double gap = counted ? counterGap : 0;
    const double y = (m.height - m.labelHeight) / 2;
    l.label = QRectF(m.margin, y, m.labelWidth, m.labelHeight);
    const double boxX = m.margin + m.labelWidth + m.labelGap;
    l.inputBox = QRectF(boxX, y, m.width - m.margin - counterWidth - gap - boxX, m.labelHeight);
    l.input = QRectF(boxX + m.textInset, y + 1, l.inputBox.width() - 2 * m.textInset, m.labelHeight - 2);
    if (counted)
        l.counter = QRectF(m.width - m.margin - m.counterWidth, y + (m.labelHeight - m.counterHeight) / 2,
                           m.counterWidth, m.counterHeight);
    return l;
}

FillInDateStepLayout fillInDateStepLayout(const FillInBubbleMetrics& m, qsizetype fieldCount,
                                          const QSizeF& scaledPicker) {
    FillInDateStepLayout l;
    const double w = std::max(340.0, scaledPicker.width() + 48);
    const double h = std::max(280.0, scaledPicker.height() + 92);
    l.panel = QSizeF(w, h);
    const bool counted = fieldCount >= 2;
    l.title = QRectF(m.margin, h - 32, w - 2 * m.margin - (counted ? 50 : 0), 24);
    if (counted)
        l.counter = QRectF(w - m.margin - m.counterWidth, h - 30, m.counterWidth, m.counterHeight);
    l.picker = QRectF((w - scaledPicker.width()) / 2, 48, scaledPicker.width(), scaledPicker.height());
    l.okButton = QRectF(w - m.margin - 80, 10, 70, 28);
    return l;
}

std::optional<QPointF> fillInPanelOrigin(const std::optional<CaretAnchor>& anchor, const QSizeF& size,
                                         const Screens& screens) {
    if (!anchor) {
        const std::optional<Screen> main = screens.mainScreen();
        if (!main)
            return std::nullopt;
        const QRectF& v = main->visibleFrame;
        return QPointF(minX(v) + (v.width() - size.width()) / 2, minY(v) + (v.height() - size.height()) / 2);
    }

    const QRectF& a = anchor->rect;
    double x = 0;
    double y = 0;
    if (anchor->exact) {
        x = maxX(a);
        y = minY(a) - size.height() - 6;
    } else {
        x = minX(a) + 20;
        y = minY(a) + 20;
    }

    const QRectF frame(x, y, size.width(), size.height());
    const std::optional<Screen> screen =
        firstScreenOrMain(screens, [&](const Screen& s) { return intersects(s.visibleFrame, frame); });
    if (!screen)
        return QPointF(x, y);

    return keepInsideVisibleFrame(QPointF(x, y), size.width(), size.height(), screen->visibleFrame, maxY(a) + 6);
}

} // namespace quillmark
