#include "ui/panels/SuggestionPanel.h"

#include "platform/ScreenGeometry.h"
#include "platform/Screens.h"
#include "support/DisplayText.h"
#include "ui/panels/PanelShape.h"
#include "ui/panels/ScreenChoice.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <array>

namespace quillmark {

using namespace geometry;

SuggestionPanelMetrics SuggestionPanelMetrics::forSize(BubbleSize size) {
    static const std::array<SuggestionPanelMetrics, 3> table = {{
        {6, 26, 240, 76, 18, 10, 11},
        {7, 32, 340, 100, 24, 10, 15},
        {9, 40, 430, 136, 32, 11, 18},
    }};
    switch (size.value()) {
    case BubbleSize::small:
        return table[0];
    case BubbleSize::medium:
        break;
    case BubbleSize::large:
        return table[2];
    }
    return table[1];
}

QRectF SuggestionPanelMetrics::badgeRect(qsizetype rows, qsizetype row) const {
    return QRectF(badgeX, rowY(rows, row) + (rowHeight - badgeHeight) / 2, badgeWidth, badgeHeight);
}

QRectF SuggestionPanelMetrics::dividerRect(qsizetype rows, qsizetype row) const {
    return QRectF(dividerX(), rowY(rows, row) + 5, 1, dividerHeight());
}

QRectF SuggestionPanelMetrics::titleRect(qsizetype rows, qsizetype row) const {
    return QRectF(titleX(), rowY(rows, row), titleWidth(), rowHeight);
}

std::optional<QPointF> suggestionPanelOrigin(const std::optional<CaretAnchor>& anchor, const QSizeF& size,
                                             const Screens& screens) {
    if (!anchor)
        return std::nullopt;
    const QRectF& a = anchor->rect;
    double x = 0;
    double y = 0;
    if (anchor->placement == CaretAnchor::Placement::caret) {
        // A little to the right of the caret and clear of the field under it: the caret box is the text line,
        // and a text field's own border lies several points below it.
        x = maxX(a) + 8;
        y = minY(a) - size.height() - suggestionPanelCaretGap;
    } else {
        // Inside the container, near its bottom-left corner.
        x = minX(a) + 20;
        y = minY(a) + 20;
    }

    const std::optional<Screen> screen =
        firstScreenOrMain(screens, [&](const Screen& s) { return containsPoint(s.frame, QPointF(minX(a), minY(a))); });
    if (!screen)
        return QPointF(x, y);

    // No room below: above the anchor.
    return keepInsideVisibleFrame(QPointF(x, y), size.width(), size.height(), screen->visibleFrame, maxY(a) + 4);
}

QPointF panelOriginToQtTopLeft(const QPointF& origin, double height, const QRectF& primary) {
    return QPointF(primary.x() + origin.x(), primary.y() + primary.height() - (origin.y() + height));
}

void movePanelWindow(QWidget& window, const std::optional<QPointF>& origin, const QSizeF& size) {
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (origin && primary) {
        window.move(panelOriginToQtTopLeft(*origin, size.height(), primary->geometry()).toPoint());
    } else if (primary) {
        const QRect available = primary->availableGeometry();
        window.move(available.center() - QPoint(int(size.width()) / 2, int(size.height()) / 2));
    }
}

SuggestionLabelField::SuggestionLabelField(const QString& text, const QFont& font, const QColor& color,
                                           Qt::Alignment alignment, QWidget* parent)
    : QWidget(parent), text_(displayHead(text)), color_(color), alignment_(alignment) {
    setFont(font);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QString SuggestionLabelField::elidedText() const {
    return fontMetrics().elidedText(text_, Qt::ElideRight, width());
}

void SuggestionLabelField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(color_);
    painter.setFont(font());
    // One line only: line breaks in a title are drawn as nothing rather than wrapping.
    painter.drawText(rect(), int(alignment_ | Qt::AlignVCenter) | Qt::TextSingleLine, elidedText());
}

namespace {

// The panel window: a rounded translucent backdrop with a hairline border, badges and dividers. Like a
// pop-up menu it bypasses the window manager, which would otherwise be free to move it away from the caret
// or hand it the focus.
class SuggestionPanelWindow final : public QWidget {
public:
    SuggestionPanelWindow(const SuggestionPanelMetrics& m, const QList<Suggestion>& rows)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowDoesNotAcceptFocus | Qt::BypassWindowManagerHint),
          metrics_(m), rows_(rows.size()) {
        setObjectName(QStringLiteral("SuggestionPanel"));
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_X11DoNotAcceptFocus);
        setAttribute(Qt::WA_TranslucentBackground);
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(int(m.width), int(m.height(rows_)));
        applyRoundedPanelShape(this, 8);

        QFont badgeFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        badgeFont.setPixelSize(int(m.fontSize));
        badgeFont.setWeight(QFont::Medium);
        QFont titleFont = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        titleFont.setPixelSize(int(m.fontSize));
        titleFont.setWeight(QFont::Medium);

        for (qsizetype i = 0; i < rows.size(); ++i) {
            const qsizetype row = i + 1;
            const QRectF badge = toWidget(m.badgeRect(rows_, row));
            auto* abbreviation = new SuggestionLabelField(rows[i].abbreviation, badgeFont, QColor(255, 255, 255, 150),
                                                          Qt::AlignHCenter, this);
            abbreviation->setObjectName(QStringLiteral("abbreviation%1").arg(row));
            abbreviation->setGeometry(badge.adjusted(8, 0, -8, 0).toRect());
            auto* title =
                new SuggestionLabelField(rows[i].title, titleFont, QColor(255, 255, 255, 235), Qt::AlignLeft, this);
            title->setObjectName(QStringLiteral("title%1").arg(row));
            title->setGeometry(toWidget(m.titleRect(rows_, row)).toRect());
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds(0, 0, width(), height());
        QPainterPath backdrop;
        backdrop.addRoundedRect(bounds, 8, 8);
        p.fillPath(backdrop, QColor(28, 28, 30, int(0.85 * 255)));
        p.setClipPath(backdrop);
        for (qsizetype row = 1; row <= rows_; ++row) {
            const QRectF badge = toWidget(metrics_.badgeRect(rows_, row));
            QPainterPath pill;
            pill.addRoundedRect(badge, metrics_.badgeCornerRadius(), metrics_.badgeCornerRadius());
            p.fillPath(pill, QColor(255, 255, 255, int(0.08 * 255)));
            p.fillRect(toWidget(metrics_.dividerRect(rows_, row)), QColor(255, 255, 255, int(0.12 * 255)));
        }
        p.setClipping(false);
        p.setPen(QPen(QColor(255, 255, 255, int(0.15 * 255)), 0.5));
        p.drawRoundedRect(bounds.adjusted(0.25, 0.25, -0.25, -0.25), 8, 8);
    }

private:
    // Panel boxes are measured from the bottom edge up; widgets from the top edge down.
    QRectF toWidget(const QRectF& r) const {
        return QRectF(r.x(), metrics_.height(rows_) - (r.y() + r.height()), r.width(), r.height());
    }

    SuggestionPanelMetrics metrics_;
    qsizetype rows_;
};

} // namespace

SuggestionPanel::SuggestionPanel(Screens* screens, std::function<BubbleSize()> currentSize, QObject* parent)
    : QObject(parent), screens_(screens), currentSize_(std::move(currentSize)) {}

SuggestionPanel::~SuggestionPanel() {
    dismiss();
    leaveShared(this);
}

void SuggestionPanel::show(const QList<Suggestion>& suggestions, const std::optional<CaretAnchor>& anchor) {
    dismiss();
    if (suggestions.isEmpty())
        return;

    const auto metrics =
        SuggestionPanelMetrics::forSize(currentSize_ ? currentSize_() : BubbleSize(BubbleSize::medium));
    auto* window = new SuggestionPanelWindow(metrics, suggestions);
    const QSizeF size(metrics.width, metrics.height(suggestions.size()));

    const std::optional<QPointF> origin = screens_ ? suggestionPanelOrigin(anchor, size, *screens_) : std::nullopt;
    movePanelWindow(*window, origin, size);
    window->show();
    panel_ = window;

    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(dismissDelayMs);
    connect(timer, &QTimer::timeout, this, [self = QPointer<SuggestionPanel>(this)] {
        QMetaObject::invokeMethod(
            self,
            [self] {
                if (self)
                    self->dismiss();
            },
            Qt::QueuedConnection);
    });
    timer->start();
    dismissTimer_ = timer;
}

void SuggestionPanel::dismiss() {
    if (dismissTimer_) {
        dismissTimer_->stop();
        dismissTimer_->deleteLater();
        dismissTimer_ = nullptr;
    }
    if (panel_) {
        panel_->hide();
        panel_->deleteLater();
        panel_ = nullptr;
    }
}

} // namespace quillmark
