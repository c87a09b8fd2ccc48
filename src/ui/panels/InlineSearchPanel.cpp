#include "ui/panels/InlineSearchPanel.h"

#include "platform/ScreenGeometry.h"
#include "platform/Screens.h"
#include "ui/panels/InlineSearchContentView.h"
#include "ui/panels/PanelFocusReturn.h"
#include "ui/panels/PanelShape.h"
#include "ui/panels/SuggestionPanel.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include <optional>

namespace quillmark {

namespace {

constexpr int cornerRadius = 12;
constexpr double backdropOpacity = 0.9;

constexpr double pointerGap = 20;

} // namespace

QPointF inlineSearchPanelOrigin(const QPointF& mouse, const Screens& screens) {
    const QPointF origin =
        mouse - QPointF(inlineSearchPanelSize.width() / 2, inlineSearchPanelSize.height() + pointerGap);
    std::optional<Screen> screen;
    for (const Screen& s : screens.screens()) {
        if (geometry::containsPoint(s.frame, mouse)) {
            screen = s;
            break;
        }
    }
    if (!screen)
        screen = screens.mainScreen();
    if (!screen)
        return origin;
    return geometry::keepInsideVisibleFrame(origin, inlineSearchPanelSize.width(), inlineSearchPanelSize.height(),
                                            screen->visibleFrame, mouse.y() + pointerGap);
}

// The panel's window: a rounded translucent backdrop that can be dragged by any empty part of it. It takes
// the keyboard but keeps out of the window manager's hands, so it opens exactly under the pointer.
class InlineSearchPanelWindow final : public QWidget {
public:
    explicit InlineSearchPanelWindow(InlineSearchPanel* owner)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::BypassWindowManagerHint),
          owner_(owner) {
        setObjectName(QStringLiteral("InlineSearchPanel"));
        setAttribute(Qt::WA_TranslucentBackground);
        setFixedSize(inlineSearchPanelSize.toSize());
        applyRoundedPanelShape(this, cornerRadius);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const PanelColors colors = PanelColors::fromPalette(palette(), backdropOpacity);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds(0, 0, width(), height());
        QPainterPath backdrop;
        backdrop.addRoundedRect(bounds, cornerRadius, cornerRadius);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillPath(backdrop, colors.paper);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setPen(QPen(colors.inkAt(0.15), 0.5));
        p.drawRoundedRect(bounds.adjusted(0.25, 0.25, -0.25, -0.25), cornerRadius, cornerRadius);
    }

    bool event(QEvent* event) override {
        if (event->type() == QEvent::WindowActivate)
            activated_ = true;
        else if (event->type() == QEvent::WindowDeactivate && activated_ && owner_)
            owner_->resignKey();
        return QWidget::event(event);
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton)
            dragOffset_ = event->globalPosition().toPoint() - pos();
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        if (event->buttons() & Qt::LeftButton)
            move(event->globalPosition().toPoint() - dragOffset_);
    }

private:
    QPointer<InlineSearchPanel> owner_;
    QPoint dragOffset_;
    bool activated_ = false;
};

InlineSearchPanel::InlineSearchPanel(InlineSearchSources sources, Screens* screens, Workspace* workspace,
                                     QObject* parent)
    : QObject(parent), screens_(screens), focusReturn_(new PanelFocusReturn(workspace, this)),
      viewModel_(new InlineSearchViewModel(std::move(sources), this)) {
    auto* window = new InlineSearchPanelWindow(this);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    content_ = new InlineSearchContentView(
        viewModel_, [this](const Snippet& snippet) { select(snippet); }, window);
    layout->addWidget(content_);
    window_ = window;
    window->hide();
    connect(viewModel_, &InlineSearchViewModel::searchFinished, this, [this] {
        if (!returnPending_ || !isShown())
            return;
        if (viewModel_->resultsMatchQuery() || viewModel_->searchesInFlight() == 0)
            handleKeyDown(Qt::Key_Return);
    });
}

InlineSearchPanel::~InlineSearchPanel() {
    removeKeyMonitor();
    delete window_;
    leaveShared(this);
}

bool InlineSearchPanel::isShown() const {
    return window_ && window_->isVisible();
}

void InlineSearchPanel::show() {
    if (!window_)
        return;
    // While the panel is up the keyboard is ours: keep returning to the window noted when it opened.
    if (!isShown())
        focusReturn_->noteTarget();

    if (screens_) {
        const QPointF origin = inlineSearchPanelOrigin(screens_->mouseLocation(), *screens_);
        if (const QScreen* primary = QGuiApplication::primaryScreen())
            window_->move(
                panelOriginToQtTopLeft(origin, inlineSearchPanelSize.height(), primary->geometry()).toPoint());
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
    content_->searchField()->setFocus(Qt::ActiveWindowFocusReason);

    viewModel_->setQuery(QString());
    viewModel_->setResults({});
    viewModel_->prefetch();

    removeKeyMonitor();
    installKeyMonitor();
}

void InlineSearchPanel::select(const Snippet& chosen) {
    // `chosen` may be an entry of the list that is emptied below.
    const Snippet snippet = chosen;
    hideWindow();
    viewModel_->setQuery(QString());
    viewModel_->setResults({});
    focusReturn_->restore([this, snippet] {
        if (onSelect)
            onSelect(snippet);
    });
}

void InlineSearchPanel::hideWindow() {
    returnPending_ = false;
    if (!window_ || !window_->isVisible())
        return;
    hiding_ = true;
    window_->hide();
    hiding_ = false;
    removeKeyMonitor();
}

void InlineSearchPanel::installKeyMonitor() {
    if (keyMonitorInstalled_)
        return;
    qApp->installEventFilter(this);
    keyMonitorInstalled_ = true;
}

void InlineSearchPanel::removeKeyMonitor() {
    if (!keyMonitorInstalled_)
        return;
    qApp->removeEventFilter(this);
    keyMonitorInstalled_ = false;
}

void InlineSearchPanel::resignKey() {
    if (hiding_)
        return;
    // The user went elsewhere: the panel steps aside and leaves the focus where they put it.
    hideWindow();
    removeKeyMonitor();
}

bool InlineSearchPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !window_)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != window_)
        return false;
    return handleKeyDown(static_cast<QKeyEvent*>(event)->key());
}

bool InlineSearchPanel::handleKeyDown(int key) {
    switch (key) {
    case Qt::Key_Return:
        // Typed right after a key whose search has not published yet, Return waits for that list rather
        // than choosing from the one for the shorter query.
        if (!viewModel_->resultsMatchQuery() && viewModel_->searchesInFlight() > 0) {
            returnPending_ = true;
            return true;
        }
        returnPending_ = false;
        if (const auto snippet = viewModel_->selectedSnippet())
            select(*snippet);
        return true;
    case Qt::Key_Escape:
        hideWindow();
        removeKeyMonitor();
        focusReturn_->restore([] {});
        return true;
    case Qt::Key_Down:
        viewModel_->moveSelectionDown();
        return true;
    case Qt::Key_Up:
        viewModel_->moveSelectionUp();
        return true;
    default:
        returnPending_ = false;
        return false;
    }
}

} // namespace quillmark
