#pragma once

#include "services/AppUpdateDriving.h"

#include <QObject>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace quillmark {

class Clock;
class UserDefaults;

// The newest release an appcast offers.
struct AppcastRelease {
    QString version; // three dot-separated numbers
    qint64 build = 0;
    QUrl releasePage; // on the service's origin
    friend bool operator==(const AppcastRelease&, const AppcastRelease&) = default;
};

// What a check asked for by the user found.
struct UpdateCheckResult {
    enum class Kind { updateAvailable, upToDate, failed };
    Kind kind = Kind::failed;
    std::optional<AppcastRelease> release;
};

// The Linux update mechanism. It never downloads or installs anything: it reads the service's appcast with
// the same care as the policy request, offers the newest release's version when it is newer than this build,
// and "updating" opens that release's page in the user's browser. Its only state is two user defaults
// (automatic checks, last check date). Without a service origin it cannot start. Main thread only.
class FeedUpdateDriver final : public QObject, public AppUpdateDriving {
    Q_OBJECT
public:
    static constexpr const char* automaticChecksKey = "updates.automaticallyChecksForUpdates";
    static constexpr const char* lastCheckDateKey = "updates.lastUpdateCheckDate";
    static constexpr int scheduleIntervalMs = 6 * 60 * 60 * 1000;
    static constexpr qint64 maxAppcastBytes = 262144;
    static constexpr int appcastTimeoutMs = 10000;

    // `manager` must outlive the driver; `installedBuild` is this build's number.
    FeedUpdateDriver(QString origin, QString installedBuild, UserDefaults& defaults, std::shared_ptr<Clock> clock,
                     QNetworkAccessManager* manager, QObject* parent = nullptr);
    ~FeedUpdateDriver() override;

    bool canCheckForUpdates() const override;
    bool automaticallyChecksForUpdates() const override;
    void setAutomaticallyChecksForUpdates(bool enabled) override;
    std::optional<QDateTime> lastUpdateCheckDate() const override;
    void start() override;
    void checkForUpdates() override;
    void checkForUpdatesInBackground() override;

    // The newest release the last successful check offered, when newer than this build.
    const std::optional<AppcastRelease>& offeredRelease() const { return offered_; }
    // Opens the offered release's page (or the releases page) in the browser; false when nothing was opened.
    bool openReleasePage();

    // Told the outcome of every check the user asked for. When unset, a found update opens its page.
    std::function<void(const UpdateCheckResult&)> onUserCheckFinished;
    // How pages are opened (the desktop's browser unless replaced).
    std::function<bool(const QUrl&)> openUrl;

    static QUrl appcastURL(const QString& origin);
    // The newest release in an appcast whose version, build and page pass the checks; none when there is none
    // or the document is not well-formed. A page off the origin is replaced by origin + "/releases/".
    static std::optional<AppcastRelease> parseAppcast(const QByteArray& xml, const QString& origin);

private:
    void runCheck(bool userInitiated);
    void finishCheck(bool userInitiated, std::optional<QByteArray> body);
    void scheduleAutomaticChecks();
    void notifyChange();

    QString origin_;
    std::optional<qint64> installedBuild_;
    UserDefaults& defaults_;
    std::shared_ptr<Clock> clock_;
    QNetworkAccessManager* manager_;
    bool started_ = false;
    bool checking_ = false;
    std::optional<AppcastRelease> offered_;
    QTimer scheduleTimer_;
};

} // namespace quillmark
