#include "app/CoordinatorExpansionControl.h"

#include "capture/KeystrokeMonitor.h"
#include "expansion/ExpansionCoordinator.h"
#include "expansion/FillInProvider.h"
#include "library/Snippet.h"
#include "support/Log.h"

#include <QCoro/QCoroFuture>

namespace quillmark {

CoordinatorExpansionControl::CoordinatorExpansionControl(std::shared_ptr<ExpansionCoordinator> coordinator,
                                                         std::shared_ptr<KeystrokeMonitor> monitor)
    : coordinator_(std::move(coordinator)), monitor_(std::move(monitor)) {}

QCoro::Task<> CoordinatorExpansionControl::start() {
    {
        auto awaited = coordinator_->start();
        // The coordinator starts the listener once the snippets are loaded. Opening the listener's connection
        // to the display takes a good part of that wait, so it is opened now, while the snippets load; the
        // coordinator's own start then finds it running. A start the coordinator refused, or one with nothing to
        // load, has already ended, and nothing is opened for it. A listener that cannot open is reported by the
        // coordinator's start, which tries again.
        if (!awaited.isFinished() && monitor_)
            static_cast<void>(monitor_->start());
        co_await awaited;
    }
}

void CoordinatorExpansionControl::stop() {
    coordinator_->stop();
}

QCoro::Task<> CoordinatorExpansionControl::reloadSnippets() {
    {
        auto awaited = coordinator_->reloadSnippets();
        co_await awaited;
    }
}

void CoordinatorExpansionControl::setUpdatePolicyAllowsExpansion(bool allowed) {
    coordinator_->setUpdatePolicyAllowsExpansion(allowed);
}

bool CoordinatorExpansionControl::isTapActive() const {
    return monitor_ && monitor_->isTapActive();
}

std::optional<QUuid> CoordinatorExpansionControl::lastExpandedSnippetId() const {
    return coordinator_->lastExpandedSnippetId();
}

void CoordinatorExpansionControl::setFillInProvider(std::shared_ptr<FillInProvider> provider) {
    coordinator_->setFillInProvider(std::move(provider));
}

QCoro::Task<> CoordinatorExpansionControl::expandFromInlineSearch(const Snippet& snippet) {
    if (!inlineSearchExpansion) {
        qCWarning(lcApp) << "A snippet chosen in the search cannot be inserted in this build";
        co_return;
    }
    {
        auto awaited = inlineSearchExpansion(snippet);
        co_await awaited;
    }
}

} // namespace quillmark
