#pragma once

#include <QColor>
#include <QLabel>
#include <QPixmap>
#include <QWidget>

namespace quillmark {

// One page of the first-run onboarding. A page lives from the moment it comes on screen until it has slid
// away; `leave` is called when it starts to go, so that nothing it started (a play, a poll, a delayed focus)
// outlives the moment the user moved on.
class OnboardingPage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    virtual void leave() {}
};

namespace onboarding {

// The accent colour of the palette, as the pages tint their symbols and chips.
QColor accent(const QWidget& widget);
QColor green();
QColor orange();

// The symbols the pages show, drawn here so they do not depend on the icon theme or its fonts.
QPixmap symbol(const QString& name, int size, const QColor& color, qreal ratio);
QLabel* symbolLabel(const QString& name, int size, const QColor& color, QWidget* parent);

// A plain-text label in the given pixel size and weight; `secondary` mutes its colour.
QLabel* text(const QString& text, int pixelSize, QFont::Weight weight, QWidget* parent, bool secondary = false);
// Centred, wrapping, at most `maxWidth` wide.
QLabel* note(const QString& text, int maxWidth, QWidget* parent);

} // namespace onboarding

} // namespace quillmark
