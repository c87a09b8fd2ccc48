#include "ui/style/StyledButton.h"

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace quillmark::test {
namespace {

void press(QWidget& widget, QEvent::Type type) {
    const QPointF at(widget.width() / 2.0, widget.height() / 2.0);
    QMouseEvent event(type, at, widget.mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

TEST(ButtonStylesTest, ThePrimaryLookFollowsPressAndDisabledFillOnly) {
    QPalette palette;
    palette.setColor(QPalette::Highlight, QColor(10, 120, 250));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    struct Case {
        bool isDisabled;
        bool pressed;
        qreal opacity;
        qreal fillAlpha;
    };
    for (const Case& c : {Case{false, false, 1.0, 1.0}, Case{false, true, 0.8, 1.0}, Case{true, false, 1.0, 0.5},
                          Case{true, true, 0.8, 0.5}}) {
        const ButtonLook look = PrimaryButtonStyle{c.isDisabled}.makeBody(palette, QFont(), c.pressed);
        EXPECT_DOUBLE_EQ(look.opacity, c.opacity) << c.isDisabled << c.pressed;
        EXPECT_NEAR(look.fill.alphaF(), c.fillAlpha, 0.01) << c.isDisabled << c.pressed;
        EXPECT_EQ(look.fill.rgb(), QColor(10, 120, 250).rgb());
        EXPECT_EQ(look.foreground, QColor(Qt::white)) << "the text stays opaque";
        EXPECT_EQ(look.font.pixelSize(), 14);
        EXPECT_EQ(look.font.weight(), QFont::DemiBold);
        EXPECT_FALSE(look.border.has_value());
    }
}

TEST(ButtonStylesTest, TheSecondaryLookTakesTheColoursOfTheAppearance) {
    for (const bool dark : {false, true}) {
        QPalette palette;
        palette.setColor(QPalette::Base, dark ? QColor(30, 30, 30) : QColor(255, 255, 255));
        palette.setColor(QPalette::Mid, dark ? QColor(70, 70, 70) : QColor(200, 200, 200));
        palette.setColor(QPalette::ButtonText, dark ? QColor(240, 240, 240) : QColor(20, 20, 20));
        for (const bool pressed : {false, true}) {
            const ButtonLook look = SecondaryButtonStyle{}.makeBody(palette, QFont(), pressed);
            EXPECT_EQ(look.fill, palette.color(QPalette::Base));
            EXPECT_EQ(look.border, std::optional<QColor>(palette.color(QPalette::Mid)));
            EXPECT_EQ(look.foreground, palette.color(QPalette::ButtonText));
            EXPECT_DOUBLE_EQ(look.opacity, pressed ? 0.8 : 1.0);
            EXPECT_EQ(look.font.weight(), QFont::Medium);
        }
    }
}

TEST(ButtonStylesTest, APressedButtonIsDrawnFainterAndALongLabelWidensIt) {
    StyledButton shortButton(QStringLiteral("Next"), PrimaryButtonStyle{});
    StyledButton longButton(QStringLiteral("Continue without an account"), PrimaryButtonStyle{});
    EXPECT_GT(longButton.sizeHint().width(), shortButton.sizeHint().width());
    const QFontMetrics metrics(shortButton.look().font);
    EXPECT_EQ(shortButton.sizeHint().width(), metrics.horizontalAdvance(QStringLiteral("Next")) + 40);
    EXPECT_EQ(shortButton.sizeHint().height(), metrics.height() + 20);

    shortButton.resize(shortButton.sizeHint());
    shortButton.show();
    press(shortButton, QEvent::MouseButtonPress);
    EXPECT_DOUBLE_EQ(shortButton.look().opacity, 0.8);
    press(shortButton, QEvent::MouseButtonRelease);
    EXPECT_DOUBLE_EQ(shortButton.look().opacity, 1.0);
}

TEST(ButtonStylesTest, APrimaryButtonMarkedDisabledStillClicks) {
    StyledButton button(QStringLiteral("Next"), PrimaryButtonStyle{true});
    button.resize(button.sizeHint());
    button.show();
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&clicks] { ++clicks; });
    press(button, QEvent::MouseButtonPress);
    press(button, QEvent::MouseButtonRelease);
    EXPECT_EQ(clicks, 1);
}

} // namespace
} // namespace quillmark::test
