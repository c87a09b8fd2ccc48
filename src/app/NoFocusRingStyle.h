#pragma once

#include <QProxyStyle>

namespace quillmark {

// Quillmark's own windows draw no keyboard focus rings: the dotted focus frame is never drawn, and text
// fields, combo boxes and spin boxes are framed as when they have no focus. Set once on the application,
// it covers every window opened later as well.
class NoFocusRingStyle final : public QProxyStyle {
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
};

// Installs the style over the application's current one. Once per process, main thread.
void suppressFocusRings();

} // namespace quillmark
