#pragma once

#include "capture/CaretAnchor.h"
#include "capture/SuggestionEngine.h"
#include "library/BubbleSize.h"
#include "ui/panels/SharedPanel.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace quillmark {

class Screens;

// The measurements of the suggestion panel for one panel size, in points. Boxes are in the panel's own
// coordinates with the origin at its bottom-left corner and y up, like every other panel geometry here.
struct SuggestionPanelMetrics {
    double padding = 0;
    double rowHeight = 0;
    double width = 0;
    double badgeWidth = 0;
    double badgeHeight = 0;
    double badgeX = 0;
    double fontSize = 0;

    static SuggestionPanelMetrics forSize(BubbleSize size);

    double height(qsizetype rows) const { return 2 * padding + double(rows) * rowHeight; }
    double dividerX() const { return badgeWidth + badgeX + 8; }
    double dividerHeight() const { return rowHeight - 10; }
    double titleX() const { return dividerX() + 8; }
    double titleWidth() const { return width - titleX() - badgeX; }
    double badgeCornerRadius() const { return badgeHeight / 2; }

    // Row `row` counts from 1 at the top.
    double rowY(qsizetype rows, qsizetype row) const { return height(rows) - padding - double(row) * rowHeight; }
    QRectF badgeRect(qsizetype rows, qsizetype row) const;
    QRectF dividerRect(qsizetype rows, qsizetype row) const;
    QRectF titleRect(qsizetype rows, qsizetype row) const;
};

// Points between the bottom of the caret box and the top of a panel placed below it.
constexpr double suggestionPanelCaretGap = 10;

// Where the panel's bottom-left corner goes (panel coordinates) for this anchor, clamped to the visible
// frame of the anchor's display. None when there is no anchor: the panel is then centred.
std::optional<QPointF> suggestionPanelOrigin(const std::optional<CaretAnchor>& anchor, const QSizeF& panelSize,
                                             const Screens& screens);

// The top-left corner in Qt's global coordinates (y down, origin wherever the window system puts it) of a
// window whose bottom-left corner is `origin` in panel coordinates; `primaryGeometry` is the primary
// display in Qt's global coordinates.
QPointF panelOriginToQtTopLeft(const QPointF& origin, double height, const QRectF& primaryGeometry);

// Moves a panel window of `size` to `origin` (panel coordinates); without one, to the middle of the primary
// screen's available area.
void movePanelWindow(QWidget& window, const std::optional<QPointF>& origin, const QSizeF& size);

// A single line of text, cut with an ellipsis at its end and centred vertically in its box. Never takes the
// focus or the mouse.
class SuggestionLabelField final : public QWidget {
public:
    SuggestionLabelField(const QString& text, const QFont& font, const QColor& color, Qt::Alignment alignment,
                         QWidget* parent);

    QString text() const { return text_; }
    // The text as drawn in the current width.
    QString elidedText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QColor color_;
    Qt::Alignment alignment_;
};

// The small floating panel near the caret that lists completions: the abbreviation in a badge, the
// snippet's title beside it. It never takes the keyboard focus and never activates the program, and it
// closes by itself after three seconds. Main thread only.
class SuggestionPanel : public QObject, public SharedPanel<SuggestionPanel> {
    Q_OBJECT
public:
    // `currentSize` is asked each time a panel is built, so a change of the setting applies to the next panel.
    explicit SuggestionPanel(Screens* screens, std::function<BubbleSize()> currentSize = [] { return BubbleSize::current(); },
                             QObject* parent = nullptr);
    ~SuggestionPanel() override;

    // Replaces whatever is shown. An empty list only hides the panel.
    void show(const QList<Suggestion>& suggestions, const std::optional<CaretAnchor>& anchor);
    // Harmless when nothing is shown.
    void dismiss();

    // What is on screen (tests).
    QWidget* panel() const { return panel_; }
    QTimer* dismissTimer() const { return dismissTimer_; }

    // How long a panel stays; 3 seconds unless a test shortens it.
    int dismissDelayMs = 3000;

private:
    Screens* screens_;
    std::function<BubbleSize()> currentSize_;
    QPointer<QWidget> panel_;
    QPointer<QTimer> dismissTimer_;
};

} // namespace quillmark
