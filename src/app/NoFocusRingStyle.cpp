#include "app/NoFocusRingStyle.h"

#include <QApplication>
#include <QStyleOption>

#include <memory>

namespace quillmark {

namespace {

template <class Option> std::unique_ptr<Option> withoutFocus(const Option* option) {
    auto copy = std::make_unique<Option>(*option);
    copy->state &= ~QStyle::State_HasFocus;
    return copy;
}

} // namespace

void NoFocusRingStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                     const QWidget* widget) const {
    if (element == PE_FrameFocusRect)
        return;
    // A focused text field's frame is its focus ring in most styles. Other options keep their focus state:
    // copying them as a plain QStyleOption would lose what the base style reads from them.
    if (option && (option->state & State_HasFocus)) {
        if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option)) {
            QProxyStyle::drawPrimitive(element, withoutFocus(frame).get(), painter, widget);
            return;
        }
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void NoFocusRingStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const {
    if (element == CE_FocusFrame)
        return;
    QProxyStyle::drawControl(element, option, painter, widget);
}

void NoFocusRingStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                          const QWidget* widget) const {
    if (option && (option->state & State_HasFocus)) {
        if (const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option)) {
            QProxyStyle::drawComplexControl(control, withoutFocus(combo).get(), painter, widget);
            return;
        }
        if (const auto* spin = qstyleoption_cast<const QStyleOptionSpinBox*>(option)) {
            QProxyStyle::drawComplexControl(control, withoutFocus(spin).get(), painter, widget);
            return;
        }
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

int NoFocusRingStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                QStyleHintReturn* returnData) const {
    if (hint == SH_FocusFrame_AboveWidget)
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void suppressFocusRings() {
    if (qobject_cast<NoFocusRingStyle*>(QApplication::style()))
        return;
    QApplication::setStyle(new NoFocusRingStyle(QApplication::style()->name()));
}

} // namespace quillmark
