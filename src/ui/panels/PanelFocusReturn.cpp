#include "ui/panels/PanelFocusReturn.h"

#include "platform/Workspace.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace quillmark {

PanelFocusReturn::PanelFocusReturn(Workspace* workspace, QObject* parent) : QObject(parent), workspace_(workspace) {}

void PanelFocusReturn::noteTarget() {
    target_ = workspace_ ? workspace_->focusedWindow() : 0;
}

void PanelFocusReturn::restore(std::function<void()> then) {
    const quint64 window = target_;
    if (!workspace_ || window == 0) {
        then();
        return;
    }
    workspace_->focusWindow(window);
    if (workspace_->isWindowFocused(window)) {
        workspace_->refreshFrontmostApplication();
        then();
        return;
    }
    auto* poll = new QTimer(this);
    poll->setInterval(int(pollInterval.count()));
    auto elapsed = std::make_shared<QElapsedTimer>();
    elapsed->start();
    const qint64 limit = timeout.count();
    connect(poll, &QTimer::timeout, this, [this, poll, window, elapsed, limit, then = std::move(then)] {
        if (!workspace_->isWindowFocused(window) && elapsed->elapsed() < limit)
            return;
        poll->stop();
        poll->deleteLater();
        // Whoever watches the frontmost application hears of the return before the caller acts on it.
        workspace_->refreshFrontmostApplication();
        then();
    });
    poll->start();
}

} // namespace quillmark
