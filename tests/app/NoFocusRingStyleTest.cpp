#include "app/NoFocusRingStyle.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCommonStyle>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QStyleOption>

#include <gtest/gtest.h>

namespace quillmark {
namespace {

// Records what reaches the base style, with the focus state of each request.
class RecordingStyle final : public QCommonStyle {
public:
    struct Drawn {
        int element;
        bool hasFocus;
    };
    std::vector<Drawn>* primitives;
    std::vector<Drawn>* complexes;

    RecordingStyle(std::vector<Drawn>* p, std::vector<Drawn>* c) : primitives(p), complexes(c) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        primitives->push_back({int(element), bool(option->state & State_HasFocus)});
        QCommonStyle::drawPrimitive(element, option, painter, widget);
    }
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override {
        complexes->push_back({int(control), bool(option->state & State_HasFocus)});
        QCommonStyle::drawComplexControl(control, option, painter, widget);
    }
};

TEST(NoFocusRingStyleTest, FocusedWidgetsDrawNoFocusFrame) {
    std::vector<RecordingStyle::Drawn> primitives;
    std::vector<RecordingStyle::Drawn> complexes;
    NoFocusRingStyle style(new RecordingStyle(&primitives, &complexes));

    QCheckBox check(QStringLiteral("Check"));
    QLineEdit edit;
    QComboBox combo;
    QPixmap canvas(200, 100);
    QPainter painter(&canvas);

    // The base style draws a focused check box's focus frame through its proxy: that is where it stops.
    QStyleOptionButton button;
    button.initFrom(&check);
    button.rect = QRect(0, 0, 100, 20);
    button.text = check.text();
    button.state |= QStyle::State_HasFocus;
    style.drawControl(QStyle::CE_CheckBox, &button, &painter, &check);

    QStyleOptionFrame frame;
    frame.initFrom(&edit);
    frame.state |= QStyle::State_HasFocus;
    frame.lineWidth = 1;
    style.drawPrimitive(QStyle::PE_PanelLineEdit, &frame, &painter, &edit);

    QStyleOptionComboBox comboOption;
    comboOption.initFrom(&combo);
    comboOption.state |= QStyle::State_HasFocus;
    style.drawComplexControl(QStyle::CC_ComboBox, &comboOption, &painter, &combo);

    ASSERT_FALSE(primitives.empty());
    for (const auto& drawn : primitives) {
        EXPECT_NE(drawn.element, int(QStyle::PE_FrameFocusRect)) << "a focus frame reached the base style";
        if (drawn.element == int(QStyle::PE_PanelLineEdit) || drawn.element == int(QStyle::PE_FrameLineEdit)) {
            EXPECT_FALSE(drawn.hasFocus) << "a text field's frame was drawn as focused";
        }
    }
    ASSERT_FALSE(complexes.empty());
    for (const auto& drawn : complexes)
        EXPECT_FALSE(drawn.hasFocus) << "a combo box was drawn as focused";
}

TEST(NoFocusRingStyleTest, InstallingTwiceKeepsOneProxy) {
    suppressFocusRings();
    QStyle* installed = QApplication::style();
    EXPECT_NE(qobject_cast<NoFocusRingStyle*>(installed), nullptr);
    suppressFocusRings();
    EXPECT_EQ(QApplication::style(), installed);
}

} // namespace
} // namespace quillmark
