#pragma once

#include "services/BoundedHttpGet.h"
#include "services/RequiredUpdateEnvelope.h"
#include "services/RequiredUpdateStatus.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace quillmark {

class Clock;
class UserDefaults;

// The policy request: calls its completion once with the body or the failure.
using PolicyFetch = std::function<void(FetchCompletion)>;

// Owner of the required-update policy. It asks the service for the policy, lets a new answer replace the held
// one only under the replacement rules, stores the accepted bytes so the verdict outlives a restart or an
// offline spell, asks again every minute (spaced) and on activation, forgets an envelope once it expires, and
// publishes the verdict. Main thread only.
// It logs nothing and shows nothing: policy texts come from the network and are the notice's to show.
class RequiredUpdateService : public QObject {
    Q_OBJECT
public:
    using Status = RequiredUpdateStatus;

    // The user default holding the exact bytes of the last accepted answer.
    static constexpr const char* storedPolicyKey = "quillmark.requiredUpdatePolicy.v1";
    static constexpr int tickIntervalMs = 60 * 1000;
    static constexpr qint64 tickSpacingSeconds = 900;
    static constexpr qint64 activationSpacingSeconds = 60;
    static constexpr qint64 maxPolicyBytes = 16384;
    static constexpr int policyTimeoutMs = 10000;

    // `defaults` may be null (nothing is stored or read); `origin` is the service's scheme and host, against
    // which a release's locations are checked. Loads a stored envelope that is still valid.
    RequiredUpdateService(QString installedBuild, SystemVersion system, UserDefaults* defaults,
                          std::shared_ptr<Clock> clock, PolicyFetch fetch, QString origin, QObject* parent = nullptr);
    ~RequiredUpdateService() override;

    // The instance the application uses: this build's number, the platform compatibility version, the
    // standard defaults, the system clock and the network request to this build's origin.
    static RequiredUpdateService* createForApplication(QObject* parent = nullptr);

    // This build's number ("" when unknown).
    static QString installedBuildNumber();
    // The system version the policy sees here (the build's platform compatibility version).
    static SystemVersion runningSystemVersion();
    // origin + "/api/v1/app-updates/policy", or an empty URL without an origin.
    static QUrl requiredUpdatePolicyURL(const QString& origin);
    // The guarded GET of the policy on `manager`; with no origin it fails at once without any request.
    static PolicyFetch networkFetch(QNetworkAccessManager* manager, QString origin, int timeoutMs = policyTimeoutMs);

    // Published values.
    const Status& status() const { return status_; }
    bool isChecking() const { return isChecking_; }
    bool usingCachedPolicy() const { return usingCachedPolicy_; }
    std::optional<QDateTime> lastCheckedAt() const { return lastCheckedAt_; }

    const std::optional<RequiredUpdateEnvelope>& envelope() const { return envelope_; }
    const QString& origin() const { return origin_; }
    // False in a copy built without a service origin: its status is `allowed` for good and it never checks.
    bool hasService() const { return !origin_.isEmpty(); }

    // Starts the timers and the first check (on the next turn of the event loop); nothing when started or
    // without a service.
    void start();
    // Ends the timers; a check still running is ignored when it answers.
    void stop();
    // Each time the application becomes active: a check when the last one began at least 60 s ago.
    void didBecomeActive();
    // One complete check. Callable without start (the notice's retry button). Nothing without a service.
    void checkPolicy();
    // Drops a held envelope that is no longer valid; the status becomes unavailable. One still valid keeps the
    // expiry timer armed for the time it has left (when started).
    void revalidateHeldPolicy();
    // What the 60 s timer runs.
    void handleTimerTick();

Q_SIGNALS:
    // Emitted on every assignment, also when the value did not change.
    void statusChanged(const quillmark::RequiredUpdateStatus& status);
    void isCheckingChanged(bool isChecking);
    void usingCachedPolicyChanged(bool usingCachedPolicy);
    // Invalid QDateTime: none.
    void lastCheckedAtChanged(const QDateTime& lastCheckedAt);
    // After any of the four published values was assigned.
    void changed();

private:
    void scheduleExpiryTimer();
    void handleFetchResult(quint64 generation, FetchResult result);
    void acceptEnvelope(RequiredUpdateEnvelope envelope, const QByteArray& bytes);
    void failCheck();
    void dropEnvelope();
    bool mayReplaceHeld(const RequiredUpdateEnvelope& candidate, const QDateTime& now) const;
    void checkIfSpacedBy(qint64 seconds);
    void startCheckSoon();

    void setStatus(Status status);
    void setIsChecking(bool value);
    void setUsingCachedPolicy(bool value);
    void setLastCheckedAt(std::optional<QDateTime> value);
    void evaluateHeld();

    QDateTime now() const;

    Status status_ = Status::checking();
    bool isChecking_ = false;
    bool usingCachedPolicy_ = false;
    std::optional<QDateTime> lastCheckedAt_;

    QString installedBuild_;
    SystemVersion system_;
    UserDefaults* defaults_;
    std::shared_ptr<Clock> clock_;
    PolicyFetch fetch_;
    QString origin_;

    std::optional<RequiredUpdateEnvelope> envelope_;
    quint64 generation_ = 0;
    bool started_ = false;
    // Children named "requiredUpdateTick" and "requiredUpdateExpiry".
    QTimer* timer_;
    QTimer* expiryTimer_;
    std::optional<QDateTime> lastAttempt_;
};

} // namespace quillmark
