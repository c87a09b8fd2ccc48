#include "app/ServiceRequiredUpdates.h"

#include "services/RequiredUpdateService.h"

#include <memory>

namespace quillmark {

ServiceRequiredUpdates::ServiceRequiredUpdates(RequiredUpdateService& service, QObject* parent)
    : QObject(parent), service_(service) {}

RequiredUpdateStatus ServiceRequiredUpdates::status() const {
    return service_.status();
}

void ServiceRequiredUpdates::observeStatus(StatusObserver observer) {
    auto shared = std::make_shared<StatusObserver>(std::move(observer));
    connect(&service_, &RequiredUpdateService::statusChanged, this,
            [shared](const RequiredUpdateStatus& status) { (*shared)(status); });
    (*shared)(service_.status());
}

void ServiceRequiredUpdates::start() {
    service_.start();
}
void ServiceRequiredUpdates::stop() {
    service_.stop();
}
void ServiceRequiredUpdates::didBecomeActive() {
    service_.didBecomeActive();
}

} // namespace quillmark
