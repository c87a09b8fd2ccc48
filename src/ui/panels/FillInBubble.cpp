#include "ui/panels/FillInBubble.h"

#include "expansion/PendingFillInAnchor.h"
#include "platform/Screens.h"
#include "ui/panels/PanelFocusReturn.h"
#include "ui/panels/PanelShape.h"
#include "ui/panels/SuggestionPanel.h"

#include <QCalendarWidget>
#include <QEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <memory>

namespace quillmark {

QString fillInMediumDate(const QDate& date, const QString& icuLocale) {
    const icu::Locale locale =
        icuLocale.isEmpty() ? icu::Locale::getDefault() : icu::Locale(icuLocale.toUtf8().constData());
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, locale));
    if (!format)
        return date.toString(Qt::ISODate);
    // Noon of that day in local time, so that no time-zone offset can move it to a neighbouring day.
    const QDateTime noon(date, QTime(12, 0));
    icu::UnicodeString text;
    format->format(UDate(noon.toMSecsSinceEpoch()), text);
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

namespace {

QFont systemFont(double pixelSize, QFont::Weight weight, bool fixedDigits = false) {
    QFont font = QFontDatabase::systemFont(fixedDigits ? QFontDatabase::FixedFont : QFontDatabase::GeneralFont);
    font.setPixelSize(int(pixelSize));
    font.setWeight(weight);
    return font;
}

} // namespace

// The window of one step: a rounded translucent backdrop with a hairline border, the input box and counter
// pill drawn underneath the child widgets. It takes the keyboard (the field in it has the focus) but keeps
// out of the window manager's hands, so it stays where it was put.
class FillInPanelWindow final : public QWidget {
public:
    FillInPanelWindow(FillInBubble* owner, const QSizeF& size)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::BypassWindowManagerHint),
          owner_(owner), size_(size) {
        setObjectName(QStringLiteral("FillInBubble"));
        setAttribute(Qt::WA_TranslucentBackground);
        setFixedSize(size.toSize());
        applyRoundedPanelShape(this, int(FillInBubbleMetrics::cornerRadius));
    }

    // Boxes drawn under the children, in the panel's bottom-up coordinates.
    std::optional<QRectF> inputBox;
    std::optional<QRectF> counterBox;

    QRectF toWidget(const QRectF& r) const {
        return QRectF(r.x(), size_.height() - (r.y() + r.height()), r.width(), r.height());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const PanelColors colors = PanelColors::fromPalette(palette(), FillInBubbleMetrics::backdropOpacity);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds(0, 0, width(), height());
        const double radius = FillInBubbleMetrics::cornerRadius;
        QPainterPath backdrop;
        backdrop.addRoundedRect(bounds, radius, radius);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillPath(backdrop, colors.paper);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        if (inputBox) {
            const QRectF box = toWidget(*inputBox);
            QPainterPath pill;
            pill.addRoundedRect(box, box.height() / 2, box.height() / 2);
            p.fillPath(pill, colors.inkAt(0.14));
            p.setPen(QPen(colors.inkAt(0.12), 0.5));
            p.drawPath(pill);
        }
        if (counterBox) {
            const QRectF box = toWidget(*counterBox);
            QPainterPath pill;
            pill.addRoundedRect(box, box.height() / 2, box.height() / 2);
            p.fillPath(pill, colors.inkAt(0.08));
        }
        p.setPen(QPen(colors.inkAt(0.15), 0.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(bounds.adjusted(0.25, 0.25, -0.25, -0.25), radius, radius);
    }

    void keyPressEvent(QKeyEvent* event) override {
        // The text field passes Esc on to its window.
        if (event->key() == Qt::Key_Escape && owner_ && owner_->textField_ && owner_->panel_ == this) {
            owner_->escapePressed();
            return;
        }
        QWidget::keyPressEvent(event);
    }

    bool event(QEvent* event) override {
        if (event->type() == QEvent::WindowActivate) {
            activated_ = true;
            if (owner_ && owner_->panel_ == this)
                owner_->dropPreviousPanel();
        } else if (event->type() == QEvent::WindowDeactivate && activated_ && owner_ && owner_->panel_ == this) {
            owner_->panelLostFocus();
        }
        return QWidget::event(event);
    }

private:
    QPointer<FillInBubble> owner_;
    QSizeF size_;
    bool activated_ = false;
};

FillInBubble::FillInBubble(Screens* screens, Workspace* workspace, std::function<BubbleSize()> currentSize,
                           QObject* parent)
    : QObject(parent), screens_(screens), currentSize_(std::move(currentSize)),
      focusReturn_(new PanelFocusReturn(workspace, this)) {}

FillInBubble::~FillInBubble() {
    isTransitioning_ = true;
    closePanel();
    leaveShared(this);
}

void FillInBubble::show(const QList<FillInField>& fields, CompletionHandler onComplete, CancelHandler onCancel) {
    // A request still open would otherwise never be answered, and its caller waits for an answer.
    if (panel_ || onCancel_) {
        CancelHandler previous = std::move(onCancel_);
        isTransitioning_ = true;
        closePanel();
        reset();
        isTransitioning_ = false;
        if (previous)
            previous();
    } else {
        focusReturn_->noteTarget();
    }
    allFields_ = fields;
    currentIndex_ = 0;
    values_.clear();
    onComplete_ = std::move(onComplete);
    onCancel_ = std::move(onCancel);
    showCurrentStep();
}

void FillInBubble::closePanel(bool keepOnScreen) {
    if (!keepOnScreen)
        dropPreviousPanel();
    if (panel_ && !keepOnScreen) {
        panel_->hide();
        panel_->deleteLater();
    }
    panel_ = nullptr;
    textField_ = nullptr;
    datePicker_ = nullptr;
    okButton_ = nullptr;
    counterText_.clear();
}

void FillInBubble::reset() {
    allFields_.clear();
    values_.clear();
    onComplete_ = nullptr;
    onCancel_ = nullptr;
    currentIndex_ = 0;
}

void FillInBubble::showCurrentStep() {
    isTransitioning_ = true;
    const bool hadPanel = panel_ != nullptr;

    if (currentIndex_ >= allFields_.size()) {
        closePanel();
        CompletionHandler done = std::move(onComplete_);
        const QHash<QString, QString> answers = values_;
        reset();
        isTransitioning_ = false;
        if (!done)
            return;
        if (hadPanel)
            focusReturn_->restore([done, answers] { done(answers); });
        else
            done(answers);
        return;
    }

    // The next step's panel takes the keyboard before the previous one goes: on X11 a focus that falls back
    // to the root window in between would turn away the new panel's request, which carries the time of the
    // last key.
    previousPanel_ = panel_;
    closePanel(true);

    const FillInField& field = allFields_.at(currentIndex_);
    const auto metrics = FillInBubbleMetrics::forSize(currentSize_ ? currentSize_() : BubbleSize(BubbleSize::medium));
    if (allFields_.size() >= 2)
        counterText_ = QStringLiteral("%1/%2").arg(currentIndex_ + 1).arg(allFields_.size());

    QSizeF size(metrics.width, metrics.height);
    QWidget* window =
        field.type == FillInFieldType::datePicker ? buildDateStep(field, metrics, size) : buildTextStep(field, metrics);

    const std::optional<CaretAnchor> anchor = pendingFillInAnchor().get();
    const std::optional<QPointF> origin = screens_ ? fillInPanelOrigin(anchor, size, *screens_) : std::nullopt;
    movePanelWindow(*window, origin, size);

    panel_ = window;
    window->show();
    window->raise();
    window->activateWindow();
    if (textField_)
        textField_->setFocus(Qt::ActiveWindowFocusReason);
    if (previousPanel_) {
        // Dropped once the new step has the keyboard, or after a second whatever happens.
        QTimer::singleShot(1000, this, [this] { dropPreviousPanel(); });
    }
    isTransitioning_ = false;
}

QWidget* FillInBubble::buildTextStep(const FillInField& field, const FillInBubbleMetrics& m) {
    const FillInTextStepLayout layout = fillInTextStepLayout(m, allFields_.size());
    auto* window = new FillInPanelWindow(this, layout.panel);
    const PanelColors colors = PanelColors::fromPalette(window->palette(), FillInBubbleMetrics::backdropOpacity);
    window->inputBox = layout.inputBox;
    window->counterBox = layout.counter;

    auto* label = new SuggestionLabelField(field.label, systemFont(m.labelFontSize, QFont::Medium), colors.secondaryInk,
                                           Qt::AlignLeft, window);
    label->setObjectName(QStringLiteral("label"));
    label->setGeometry(window->toWidget(layout.label).toRect());

    auto* input = new QLineEdit(window);
    input->setObjectName(QStringLiteral("input"));
    input->setFrame(false);
    input->setFont(systemFont(m.inputFontSize, QFont::Normal));
    input->setPlaceholderText(tr("Type here…"));
    input->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette inputPalette = input->palette();
    inputPalette.setColor(QPalette::Base, Qt::transparent);
    inputPalette.setColor(QPalette::Text, colors.ink);
    inputPalette.setColor(QPalette::PlaceholderText, colors.tertiaryInk);
    input->setPalette(inputPalette);
    input->setAutoFillBackground(false);
    input->setGeometry(window->toWidget(layout.input).toRect());
    connect(input, &QLineEdit::returnPressed, this, [this, input] {
        if (input == textField_)
            submitText();
    });
    textField_ = input;

    if (layout.counter) {
        auto* counter = new SuggestionLabelField(counterText_, systemFont(m.counterFontSize, QFont::Medium, true),
                                                 colors.secondaryInk, Qt::AlignHCenter, window);
        counter->setObjectName(QStringLiteral("counter"));
        counter->setGeometry(window->toWidget(*layout.counter).toRect());
    }
    return window;
}

QWidget* FillInBubble::buildDateStep(const FillInField& field, const FillInBubbleMetrics& m, QSizeF& size) {
    auto* picker = new QCalendarWidget;
    picker->setObjectName(QStringLiteral("datePicker"));
    picker->setSelectedDate(QDate::currentDate());
    picker->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    const QSize fitting = picker->sizeHint();
    const QSizeF scaled(fitting.width() * fillInDatePickerScale, fitting.height() * fillInDatePickerScale);
    QFont pickerFont = picker->font();
    pickerFont.setPointSizeF(pickerFont.pointSizeF() * fillInDatePickerScale);
    picker->setFont(pickerFont);

    const FillInDateStepLayout layout = fillInDateStepLayout(m, allFields_.size(), scaled);
    size = layout.panel;
    auto* window = new FillInPanelWindow(this, layout.panel);
    const PanelColors colors = PanelColors::fromPalette(window->palette(), FillInBubbleMetrics::backdropOpacity);
    window->counterBox = layout.counter;

    auto* title =
        new SuggestionLabelField(field.label, systemFont(13, QFont::DemiBold), colors.ink, Qt::AlignLeft, window);
    title->setObjectName(QStringLiteral("label"));
    title->setGeometry(window->toWidget(layout.title).toRect());
    if (layout.counter) {
        auto* counter = new SuggestionLabelField(counterText_, systemFont(10, QFont::Medium, true), colors.secondaryInk,
                                                 Qt::AlignHCenter, window);
        counter->setObjectName(QStringLiteral("counter"));
        counter->setGeometry(window->toWidget(*layout.counter).toRect());
    }
    picker->setParent(window);
    picker->setGeometry(window->toWidget(layout.picker).toRect());

    auto* ok = new QPushButton(tr("OK"), window);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    ok->setGeometry(window->toWidget(layout.okButton).toRect());
    connect(ok, &QPushButton::clicked, this, [this, ok] {
        if (ok == okButton_)
            confirmDate();
    });
    datePicker_ = picker;
    okButton_ = ok;
    return window;
}

void FillInBubble::dropPreviousPanel() {
    if (!previousPanel_)
        return;
    previousPanel_->hide();
    previousPanel_->deleteLater();
    previousPanel_ = nullptr;
}

void FillInBubble::submitText() {
    if (!textField_)
        return;
    answer(textField_->text());
}

void FillInBubble::confirmDate() {
    if (!datePicker_)
        return;
    answer(fillInMediumDate(datePicker_->selectedDate()));
}

void FillInBubble::answer(const QString& value) {
    if (currentIndex_ >= allFields_.size())
        return;
    values_.insert(allFields_.at(currentIndex_).label, value);
    ++currentIndex_;
    showCurrentStep();
}

void FillInBubble::escapePressed() {
    cancel(true);
}

void FillInBubble::panelLostFocus() {
    if (isTransitioning_ || !panel_)
        return;
    // The user went to another window: leave the focus where they put it.
    cancel(false);
}

void FillInBubble::cancel(bool returnFocus) {
    CancelHandler cancelled = std::move(onCancel_);
    isTransitioning_ = true;
    closePanel();
    reset();
    isTransitioning_ = false;
    if (!cancelled)
        return;
    if (returnFocus)
        focusReturn_->restore(std::move(cancelled));
    else
        cancelled();
}

} // namespace quillmark
