#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPainter;

namespace quillmark {

// A centred stack for an empty column: a drawn symbol, a headline `headlineGrowth` points above the base font and
// a line of detail, 12 points apart. The texts are plain text.
QWidget* makeColumnPlaceholder(std::function<void(QPainter*, const QRect&)> paintSymbol, int symbolSide,
                               const QString& headline, const QString& detail, QWidget* parent,
                               qreal headlineGrowth = 4);

// The palette's window text at the given opacity: the shade of an empty column's symbol and texts.
QColor fadedWindowText(const QPalette& palette, qreal opacity);

// A label that shows `text` as plain text, faded to the given opacity.
QLabel* makeFadedLabel(const QString& text, qreal pointSize, QFont::Weight weight, qreal opacity, QWidget* parent);

} // namespace quillmark
