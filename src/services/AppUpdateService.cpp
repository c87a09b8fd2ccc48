#include "services/AppUpdateService.h"

#include "services/BuildInfo.h"
#include "services/FeedUpdateDriver.h"
#include "support/Clock.h"
#include "support/UserDefaults.h"

#include <QNetworkAccessManager>
#include <QPointer>

namespace quillmark {

AppUpdateService::AppUpdateService(std::shared_ptr<AppUpdateDriving> driver, QObject* parent)
    : QObject(parent), driver_(std::move(driver)) {
    const QPointer<AppUpdateService> self(this);
    driver_->onChange = [self] {
        if (self)
            self->refresh();
    };
    driver_->onAvailableUpdate = [self](std::optional<QString> version) {
        if (self)
            self->setAvailableVersion(std::move(version));
    };
}

AppUpdateService::~AppUpdateService() {
    // The driver may outlive us when someone else shares it.
    driver_->onChange = nullptr;
    driver_->onAvailableUpdate = nullptr;
}

AppUpdateService* AppUpdateService::createForApplication(QObject* parent) {
    auto* manager = new QNetworkAccessManager();
    auto driver = std::make_shared<FeedUpdateDriver>(BuildInfo::serviceOrigin(), BuildInfo::buildNumber(),
                                                     UserDefaults::standard(), Clock::system(), manager);
    manager->setParent(driver.get());
    return new AppUpdateService(std::move(driver), parent);
}

void AppUpdateService::start() {
    if (started_)
        return;
    try {
        driver_->start();
    } catch (const AppUpdateStartError&) {
        // Not shown as text: the Updates tab and the notice say the updater could not start.
        startupFailed_ = true;
        Q_EMIT startupFailedChanged(true);
        canCheckForUpdates_ = false;
        Q_EMIT canCheckForUpdatesChanged(false);
        Q_EMIT changed();
        return;
    }
    started_ = true;
    startupFailed_ = false;
    Q_EMIT startupFailedChanged(false);
    refresh();
    if (driver_->automaticallyChecksForUpdates() && driver_->canCheckForUpdates()) {
        driver_->checkForUpdatesInBackground();
        refresh();
    }
}

void AppUpdateService::refresh() {
    canCheckForUpdates_ = started_ && driver_->canCheckForUpdates();
    Q_EMIT canCheckForUpdatesChanged(canCheckForUpdates_);
    automaticallyChecksForUpdates_ = driver_->automaticallyChecksForUpdates();
    Q_EMIT automaticallyChecksForUpdatesChanged(automaticallyChecksForUpdates_);
    lastUpdateCheckDate_ = driver_->lastUpdateCheckDate();
    Q_EMIT lastUpdateCheckDateChanged(lastUpdateCheckDate_.value_or(QDateTime()));
    Q_EMIT changed();
}

void AppUpdateService::checkForUpdates() {
    if (!started_) {
        start();
        if (!started_)
            return;
    }
    if (!driver_->canCheckForUpdates())
        return;
    driver_->checkForUpdates();
    refresh();
}

void AppUpdateService::setAutomaticallyChecksForUpdates(bool enabled) {
    if (!started_ || driver_->automaticallyChecksForUpdates() == enabled)
        return;
    driver_->setAutomaticallyChecksForUpdates(enabled);
    refresh();
}

void AppUpdateService::setAvailableVersion(std::optional<QString> value) {
    availableVersion_ = std::move(value);
    Q_EMIT availableVersionChanged(availableVersion_);
    Q_EMIT changed();
}

} // namespace quillmark
