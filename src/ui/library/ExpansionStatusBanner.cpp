#include "ui/library/ExpansionStatusBanner.h"

#include "ui/shell/PermissionService.h"

#include <QPainter>
#include <QVBoxLayout>

namespace quillmark {

ExpansionStatusBanner::ExpansionStatusBanner(PermissionService& permissions, ExpansionStatusActions actions,
                                             QWidget* parent)
    : QWidget(parent), permissions_(permissions),
      view_(new ExpansionStatusView(permissions, std::move(actions), this)) {
    setObjectName(QStringLiteral("expansionStatusBanner"));
    auto* layout = new QVBoxLayout(this);
    // The bottom inset leaves room for the dividing line.
    layout->setContentsMargins(12, 12, 12, 13);
    layout->addWidget(view_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    observerToken_ = permissions_.addObserver([this] { refresh(); });
    refresh();
}

ExpansionStatusBanner::~ExpansionStatusBanner() {
    permissions_.removeObserver(observerToken_);
}

bool ExpansionStatusBanner::showsBanner(ExpansionReadiness readiness) {
    return readiness != ExpansionReadiness::checking && readiness != ExpansionReadiness::ready;
}

void ExpansionStatusBanner::setSuppressed(bool suppressed) {
    suppressed_ = suppressed;
    refresh();
}

void ExpansionStatusBanner::refresh() {
    setVisible(!suppressed_ && showsBanner(permissions_.readiness()));
}

void ExpansionStatusBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    QColor orange(0xff, 0x95, 0x00);
    orange.setAlphaF(0.12);
    painter.fillRect(rect(), orange);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(0, height() - 1, width(), height() - 1);
}

} // namespace quillmark
