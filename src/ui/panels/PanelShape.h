#pragma once

#include <QColor>
#include <QPalette>
#include <QRegion>
#include <QSize>

class QWidget;

namespace quillmark {

// The area of a w x h rounded rectangle, whole pixels only. Used as the window's shape so that the corners
// are cut by the X server itself: without a compositing manager a translucent window's clear pixels come out
// black, and the shape keeps them off the screen. With a compositor it changes nothing that shows.
QRegion roundedPanelRegion(const QSize& size, int radius);

// Gives a panel window that shape now and whenever it is resized.
void applyRoundedPanelShape(QWidget* window, int radius);

// The colours of a panel drawn over the current palette, so that its text is legible on light and dark
// themes alike: `paper` is the backdrop, `ink` the text, the rest are ink at lower strengths.
struct PanelColors {
    QColor paper;
    QColor ink;
    QColor secondaryInk;
    QColor tertiaryInk;
    QColor accent;

    static PanelColors fromPalette(const QPalette& palette, double backdropOpacity);
    // `ink` at the given opacity: hairlines, boxes and tints.
    QColor inkAt(double opacity) const;
};

} // namespace quillmark
