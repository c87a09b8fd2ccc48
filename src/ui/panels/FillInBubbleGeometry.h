#pragma once

#include "capture/CaretAnchor.h"
#include "library/BubbleSize.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace quillmark {

class Screens;

// The measurements of one step of the fill-in form, in points.
struct FillInBubbleMetrics {
    double width = 0; // of a text step
    double height = 0;
    double margin = 0;
    double labelWidth = 0;
    double labelHeight = 0;
    double labelGap = 0;
    double textInset = 0;
    double labelFontSize = 0;
    double inputFontSize = 0;
    double counterWidth = 0;
    double counterHeight = 0;
    double counterFontSize = 0;

    static FillInBubbleMetrics forSize(BubbleSize size);

    static constexpr double cornerRadius = 12;
    static constexpr double backdropOpacity = 0.92;
};

// The boxes of a text step, in the panel's own coordinates (origin bottom-left, y up). The counter is there
// only for a request of two fields or more.
struct FillInTextStepLayout {
    QSizeF panel;
    QRectF label;
    QRectF inputBox;
    QRectF input;
    std::optional<QRectF> counter;
};
FillInTextStepLayout fillInTextStepLayout(const FillInBubbleMetrics& metrics, qsizetype fieldCount);

// The boxes of a date step for a date picker that needs `scaledPicker` once enlarged.
struct FillInDateStepLayout {
    QSizeF panel;
    QRectF title;
    std::optional<QRectF> counter;
    QRectF picker;
    QRectF okButton;
};
FillInDateStepLayout fillInDateStepLayout(const FillInBubbleMetrics& metrics, qsizetype fieldCount,
                                          const QSizeF& scaledPicker);

// How much the date picker is enlarged.
constexpr double fillInDatePickerScale = 1.8;

// Where a step's bottom-left corner goes (panel coordinates) for the anchor of the expansion: beside and below
// the caret for an exact anchor, inside the bottom-left corner of a container otherwise, then kept on the
// visible frame of the screen it lands on (above the anchor when there is no room below). Without an anchor
// the panel is centred on the main screen's visible frame. None only when there is no screen at all.
std::optional<QPointF> fillInPanelOrigin(const std::optional<CaretAnchor>& anchor, const QSizeF& panelSize,
                                         const Screens& screens);

} // namespace quillmark
