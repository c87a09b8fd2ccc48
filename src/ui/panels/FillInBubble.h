#pragma once

#include "library/BubbleSize.h"
#include "library/FillInField.h"
#include "ui/panels/FillInBubbleGeometry.h"
#include "ui/panels/SharedPanel.h"

#include <QCalendarWidget>
#include <QDate>
#include <QHash>
#include <QLineEdit>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <functional>

namespace quillmark {

class PanelFocusReturn;
class Screens;
class Workspace;

// A day as the medium date style of the ICU locale names it ("Mar 5, 2026" in en_US); the default locale
// when `icuLocale` is empty.
QString fillInMediumDate(const QDate& date, const QString& icuLocale = {});

// The small form near the caret that asks for a snippet's fill-in fields, one field per step, and hands the
// answers back keyed by field label. Every step is a new panel, sized by the panel-size setting as it is when
// the step is built and placed at the anchor in pendingFillInAnchor. Return or Enter answers a text step,
// "OK" a date step; Esc or the panel losing the focus cancels the whole request. When the form closes by
// itself (all answered, or Esc) the keyboard goes back to the window that had it when the form opened before
// the caller hears of it. Main thread only.
class FillInBubble : public QObject, public SharedPanel<FillInBubble> {
    Q_OBJECT
public:
    using CompletionHandler = std::function<void(const QHash<QString, QString>&)>;
    using CancelHandler = std::function<void()>;

    // `currentSize` is asked at every step.
    explicit FillInBubble(
        Screens* screens, Workspace* workspace,
        std::function<BubbleSize()> currentSize = [] { return BubbleSize::current(); }, QObject* parent = nullptr);
    ~FillInBubble() override;

    // Asks for `fields` in order. Exactly one of the two handlers is called later, on the main thread:
    // `onComplete` with every answer (an empty list completes at once, without a panel), or `onCancel`.
    // A request still open is closed first, without calling its handlers.
    void show(const QList<FillInField>& fields, CompletionHandler onComplete, CancelHandler onCancel);

    // What is on screen (tests and the desktop helper).
    QWidget* panel() const { return panel_; }
    QLineEdit* textField() const { return textField_; }
    QCalendarWidget* datePicker() const { return datePicker_; }
    QPushButton* okButton() const { return okButton_; }
    QString counterText() const { return counterText_; }
    qsizetype currentIndex() const { return currentIndex_; }
    PanelFocusReturn* focusReturn() const { return focusReturn_; }

private:
    void showCurrentStep();
    void closePanel(bool keepOnScreen = false);
    void reset();
    void submitText();
    void confirmDate();
    void answer(const QString& value);
    void cancel(bool returnFocus);
    QWidget* buildTextStep(const FillInField& field, const FillInBubbleMetrics& metrics);
    QWidget* buildDateStep(const FillInField& field, const FillInBubbleMetrics& metrics, QSizeF& size);

    friend class FillInPanelWindow;
    void panelLostFocus();
    void dropPreviousPanel();
    void escapePressed();

    Screens* screens_;
    std::function<BubbleSize()> currentSize_;
    PanelFocusReturn* focusReturn_;

    QPointer<QWidget> panel_;
    QPointer<QWidget> previousPanel_; // the step being replaced, until its successor is up
    QPointer<QLineEdit> textField_;
    QPointer<QCalendarWidget> datePicker_;
    QPointer<QPushButton> okButton_;
    QString counterText_;
    qsizetype currentIndex_ = 0;
    QList<FillInField> allFields_;
    QHash<QString, QString> values_;
    CompletionHandler onComplete_;
    CancelHandler onCancel_;
    bool isTransitioning_ = false;
};

} // namespace quillmark
