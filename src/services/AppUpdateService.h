#pragma once

#include "services/AppUpdateDriving.h"

#include <QDateTime>
#include <QObject>

#include <memory>
#include <optional>

namespace quillmark {

// The observable face of the update mechanism: what the menu, the Updates tab and the required-update notice
// read and ask for. Main thread only; once started it stays started.
class AppUpdateService : public QObject {
    Q_OBJECT
public:
    // Installs the driver's callbacks; they do nothing once this service is gone.
    explicit AppUpdateService(std::shared_ptr<AppUpdateDriving> driver, QObject* parent = nullptr);
    ~AppUpdateService() override;

    // The instance the application uses: the appcast driver over this build's origin, number and the standard
    // defaults. Its driver is a FeedUpdateDriver; set its onUserCheckFinished to present check results.
    static AppUpdateService* createForApplication(QObject* parent = nullptr);

    // Published values.
    bool canCheckForUpdates() const { return canCheckForUpdates_; }
    bool automaticallyChecksForUpdates() const { return automaticallyChecksForUpdates_; }
    std::optional<QDateTime> lastUpdateCheckDate() const { return lastUpdateCheckDate_; }
    std::optional<QString> availableVersion() const { return availableVersion_; }
    bool startupFailed() const { return startupFailed_; }

    bool isStarted() const { return started_; }
    AppUpdateDriving& driver() const { return *driver_; }

    // Starts the mechanism once; on success one background check when automatic checks are on.
    void start();
    // Copies the driver's state into the published values.
    void refresh();
    // A check the user asked for; starts the mechanism first when an earlier start failed.
    void checkForUpdates();
    // The Updates tab's switch: changes the driver only once started and only when the value differs.
    void setAutomaticallyChecksForUpdates(bool enabled);

Q_SIGNALS:
    void canCheckForUpdatesChanged(bool value);
    void automaticallyChecksForUpdatesChanged(bool value);
    // Invalid QDateTime: none.
    void lastUpdateCheckDateChanged(const QDateTime& value);
    void availableVersionChanged(const std::optional<QString>& value);
    void startupFailedChanged(bool value);
    // After any published value was assigned.
    void changed();

private:
    void setAvailableVersion(std::optional<QString> value);

    std::shared_ptr<AppUpdateDriving> driver_;
    bool canCheckForUpdates_ = false;
    bool automaticallyChecksForUpdates_ = false;
    std::optional<QDateTime> lastUpdateCheckDate_;
    std::optional<QString> availableVersion_;
    bool startupFailed_ = false;
    bool started_ = false;
};

} // namespace quillmark
