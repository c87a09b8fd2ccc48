#include "ui/panels/PanelShape.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quillmark {
namespace {

TEST(PanelShapeTest, CornersAreCutAndTheRestIsKept) {
    const QRegion region = roundedPanelRegion(QSize(380, 48), 12);
    EXPECT_FALSE(region.contains(QPoint(0, 0)));
    EXPECT_FALSE(region.contains(QPoint(379, 0)));
    EXPECT_FALSE(region.contains(QPoint(0, 47)));
    EXPECT_FALSE(region.contains(QPoint(379, 47)));
    EXPECT_TRUE(region.contains(QPoint(190, 0))); // the straight edges stay
    EXPECT_TRUE(region.contains(QPoint(0, 24)));
    EXPECT_TRUE(region.contains(QPoint(190, 24)));
    EXPECT_TRUE(roundedPanelRegion(QSize(), 12).isEmpty());
}

double luminance(const QColor& c) {
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The colour seen where `top` is drawn over `bottom`.
QColor over(const QColor& top, const QColor& bottom) {
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
                            float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(PanelShapeTest, TextIsLegibleOnLightAndDarkPalettes) {
    QPalette light;
    light.setColor(QPalette::Window, QColor(239, 239, 239));
    light.setColor(QPalette::WindowText, Qt::black);
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(45, 45, 48));
    dark.setColor(QPalette::WindowText, QColor(235, 235, 235));
    for (const QPalette& palette : {light, dark}) {
        const PanelColors colors = PanelColors::fromPalette(palette, 0.92);
        // Over the darkest and the lightest thing the translucent backdrop may cover.
        for (const QColor& behind : {QColor(Qt::black), QColor(Qt::white)}) {
            const QColor paper = over(colors.paper, behind);
            EXPECT_GE(contrast(over(colors.ink, paper), paper), 7.0);
            EXPECT_GE(contrast(over(colors.secondaryInk, paper), paper), 4.5);
            EXPECT_GE(contrast(over(colors.tertiaryInk, paper), paper), 3.0);
        }
    }
}

} // namespace
} // namespace quillmark
