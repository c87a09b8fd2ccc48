#include "ui/library/ColumnPlaceholder.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace quillmark {

namespace {

class SymbolWidget final : public QWidget {
public:
    SymbolWidget(std::function<void(QPainter*, const QRect&)> paint, int side, QWidget* parent)
        : QWidget(parent), paint_(std::move(paint)) {
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paint_(&painter, rect());
    }

private:
    std::function<void(QPainter*, const QRect&)> paint_;
};

} // namespace

QColor fadedWindowText(const QPalette& palette, qreal opacity) {
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(float(opacity));
    return color;
}

QLabel* makeFadedLabel(const QString& text, qreal pointSize, QFont::Weight weight, qreal opacity, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, fadedWindowText(palette, opacity));
    label->setPalette(palette);
    return label;
}

QWidget* makeColumnPlaceholder(std::function<void(QPainter*, const QRect&)> paintSymbol, int symbolSide,
                               const QString& headline, const QString& detail, QWidget* parent, qreal headlineGrowth) {
    auto* placeholder = new QWidget(parent);
    auto* layout = new QVBoxLayout(placeholder);
    layout->setSpacing(12);
    layout->addStretch();
    layout->addWidget(new SymbolWidget(std::move(paintSymbol), symbolSide, placeholder), 0, Qt::AlignHCenter);
    const qreal base = placeholder->font().pointSizeF();
    layout->addWidget(makeFadedLabel(headline, base + headlineGrowth, QFont::DemiBold, 0.55, placeholder));
    layout->addWidget(makeFadedLabel(detail, base, QFont::Normal, 0.35, placeholder));
    layout->addStretch();
    return placeholder;
}

} // namespace quillmark
