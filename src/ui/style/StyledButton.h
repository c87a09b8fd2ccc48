#pragma once

#include "ui/style/PrimaryButtonStyle.h"
#include "ui/style/SecondaryButtonStyle.h"

#include <QPushButton>

#include <variant>

namespace quillmark {

// A push button drawn in one of our own looks instead of the desktop's bezel. It is sized from its label
// plus the look's padding, and otherwise behaves as any push button (clicks, keyboard activation when
// focused). `setDimmed` lets a caller draw the whole button fainter, as it does for an action it disabled.
class StyledButton final : public QPushButton {
    Q_OBJECT
public:
    using Style = std::variant<PrimaryButtonStyle, SecondaryButtonStyle>;

    StyledButton(const QString& text, Style style, QWidget* parent = nullptr);

    void setButtonStyle(Style style);
    const Style& buttonStyle() const { return style_; }

    // The caller's own opacity for the whole button (1.0 unless set), applied on top of the look's.
    void setDimmed(qreal opacity);
    qreal dimmedOpacity() const { return dimmed_; }

    // The look of the current state (pressed or not).
    ButtonLook look() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Whether the keyboard focus ring is drawn: while the button has focus that came from the keyboard.
    bool showsFocusRing() const { return hasFocus() && focusFromKeyboard_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool focusFromKeyboard_ = false;
    Style style_;
    qreal dimmed_ = 1.0;
};

} // namespace quillmark
