#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

namespace quillmark {

// An update mechanism that could not start (no service configured, unreadable state...).
class AppUpdateStartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the application needs from any update mechanism. Main thread only.
class AppUpdateDriving {
public:
    virtual ~AppUpdateDriving() = default;

    // Whether the mechanism can start a check now.
    virtual bool canCheckForUpdates() const = 0;
    // Whether the mechanism checks on its own schedule.
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool enabled) = 0;
    // When the mechanism last checked; none when it never did.
    virtual std::optional<QDateTime> lastUpdateCheckDate() const = 0;

    // Starts the mechanism; must precede checks. Throws AppUpdateStartError.
    virtual void start() = 0;
    // A check the user asked for; the mechanism reports its own progress and result.
    virtual void checkForUpdates() = 0;
    // A check that shows nothing unless an update is found.
    virtual void checkForUpdatesInBackground() = 0;

    // Called after any of the three values above changed.
    std::function<void()> onChange;
    // Given the version text of an update being offered, then none once the offer is over.
    std::function<void(std::optional<QString>)> onAvailableUpdate;
};

} // namespace quillmark
