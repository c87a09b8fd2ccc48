#include "services/RequiredUpdateService.h"

#include "services/BuildInfo.h"
#include "support/Clock.h"
#include "support/UserDefaults.h"

#include <QNetworkAccessManager>

namespace quillmark {

namespace {
const QString storedKey() {
    return QString::fromLatin1(RequiredUpdateService::storedPolicyKey);
}
} // namespace

RequiredUpdateService::RequiredUpdateService(QString installedBuild, SystemVersion system, UserDefaults* defaults,
                                             std::shared_ptr<Clock> clock, PolicyFetch fetch, QString origin,
                                             QObject* parent)
    : QObject(parent), installedBuild_(std::move(installedBuild)), system_(system), defaults_(defaults),
      clock_(std::move(clock)), fetch_(std::move(fetch)), origin_(std::move(origin)), timer_(new QTimer(this)),
      expiryTimer_(new QTimer(this)) {
    qRegisterMetaType<RequiredUpdateStatus>();
    timer_->setObjectName(QStringLiteral("requiredUpdateTick"));
    timer_->setInterval(tickIntervalMs);
    expiryTimer_->setObjectName(QStringLiteral("requiredUpdateExpiry"));
    expiryTimer_->setSingleShot(true);
    // A coarse timer may fire up to 5 % early (or late): the expiry must take effect when it is due.
    expiryTimer_->setTimerType(Qt::PreciseTimer);
    // Timers only start work; the guard in each handler keeps a late firing harmless.
    connect(timer_, &QTimer::timeout, this, &RequiredUpdateService::handleTimerTick);
    connect(expiryTimer_, &QTimer::timeout, this, &RequiredUpdateService::revalidateHeldPolicy);

    // Without a service there is no policy to fetch and nobody who could publish one: nothing is blocked, and a
    // check that can only fail would keep reporting a failure that is none.
    if (!hasService()) {
        status_ = Status::allowed();
        return;
    }
    if (!defaults_)
        return;
    const auto stored = defaults_->data(storedKey());
    if (!stored)
        return;
    auto envelope = RequiredUpdateEnvelope::decode(*stored);
    if (!envelope || !envelope->isValid(now(), origin_))
        return;
    envelope_ = std::move(envelope);
    usingCachedPolicy_ = true;
    status_ = evaluate(*envelope_, installedBuild_, system_, now(), origin_);
}

RequiredUpdateService::~RequiredUpdateService() = default;

RequiredUpdateService* RequiredUpdateService::createForApplication(QObject* parent) {
    const QString origin = BuildInfo::serviceOrigin();
    auto* manager = new QNetworkAccessManager();
    auto* service = new RequiredUpdateService(installedBuildNumber(), runningSystemVersion(), &UserDefaults::standard(),
                                              Clock::system(), networkFetch(manager, origin), origin, parent);
    manager->setParent(service);
    return service;
}

QString RequiredUpdateService::installedBuildNumber() {
    return BuildInfo::buildNumber();
}

SystemVersion RequiredUpdateService::runningSystemVersion() {
    const QStringList pieces = BuildInfo::platformCompatibilityVersion().split(QLatin1Char('.'));
    SystemVersion version;
    version.major = pieces.value(0).toLongLong();
    version.minor = pieces.value(1).toLongLong();
    version.patch = pieces.value(2).toLongLong();
    return version;
}

QUrl RequiredUpdateService::requiredUpdatePolicyURL(const QString& origin) {
    if (origin.isEmpty())
        return {};
    return QUrl(origin + QStringLiteral("/api/v1/app-updates/policy"), QUrl::StrictMode);
}

PolicyFetch RequiredUpdateService::networkFetch(QNetworkAccessManager* manager, QString origin, int timeoutMs) {
    const QUrl url = requiredUpdatePolicyURL(origin);
    return [manager, url, timeoutMs](FetchCompletion completion) {
        if (!url.isValid() || url.isEmpty()) {
            // No service in this build: fail without sending anything, on the next turn like a real answer.
            QMetaObject::invokeMethod(
                manager,
                [completion] {
                    completion(FetchResult{{}, FetchError::noOrigin});
                },
                Qt::QueuedConnection);
            return;
        }
        BoundedGetRequest request;
        request.url = url;
        request.accept = "application/json";
        request.mediaTypes = {QStringLiteral("application/json")};
        request.maxBytes = maxPolicyBytes;
        request.timeoutMs = timeoutMs;
        boundedGet(*manager, request, manager, std::move(completion));
    };
}

QDateTime RequiredUpdateService::now() const {
    return clock_->now();
}

void RequiredUpdateService::start() {
    if (started_ || !hasService())
        return;
    started_ = true;
    scheduleExpiryTimer();
    startCheckSoon();
    timer_->start();
}

void RequiredUpdateService::stop() {
    timer_->stop();
    expiryTimer_->stop();
    ++generation_;
    setIsChecking(false);
    started_ = false;
}

void RequiredUpdateService::handleTimerTick() {
    checkIfSpacedBy(tickSpacingSeconds);
}

void RequiredUpdateService::didBecomeActive() {
    checkIfSpacedBy(activationSpacingSeconds);
}

void RequiredUpdateService::checkIfSpacedBy(qint64 seconds) {
    revalidateHeldPolicy();
    if (isChecking_)
        return;
    if (lastAttempt_ && lastAttempt_->msecsTo(now()) < seconds * 1000)
        return;
    startCheckSoon();
}

void RequiredUpdateService::startCheckSoon() {
    QMetaObject::invokeMethod(this, &RequiredUpdateService::checkPolicy, Qt::QueuedConnection);
}

void RequiredUpdateService::revalidateHeldPolicy() {
    if (!envelope_)
        return;
    if (envelope_->isValid(now(), origin_)) {
        // The timer runs on the monotonic clock and the expiry is wall-clock time: a firing that comes a little
        // before the wall clock reaches it waits again for the rest.
        scheduleExpiryTimer();
        return;
    }
    dropEnvelope();
    setUsingCachedPolicy(false);
    setStatus(Status::unavailable());
}

void RequiredUpdateService::scheduleExpiryTimer() {
    expiryTimer_->stop();
    if (!started_ || !envelope_)
        return;
    const auto expires = parseEnvelopeDate(envelope_->expiresAt);
    if (!expires)
        return;
    // At least 10 ms, so an envelope already past its expiry is dropped on the next turns of the loop.
    const qint64 delayMs = std::clamp<qint64>(now().msecsTo(*expires), 10, std::numeric_limits<int>::max());
    expiryTimer_->start(static_cast<int>(delayMs));
}

void RequiredUpdateService::checkPolicy() {
    if (!hasService())
        return;
    const quint64 generation = ++generation_;
    setIsChecking(true);
    lastAttempt_ = now();
    const QPointer<RequiredUpdateService> self(this);
    fetch_([self, generation](FetchResult result) {
        if (self)
            self->handleFetchResult(generation, std::move(result));
    });
}

void RequiredUpdateService::handleFetchResult(quint64 generation, FetchResult result) {
    if (generation != generation_)
        return;
    if (result.error == FetchError::cancelled) {
        setIsChecking(false);
        return;
    }
    if (!result.ok() || result.body.size() > maxPolicyBytes) {
        failCheck();
        return;
    }
    auto candidate = RequiredUpdateEnvelope::decode(result.body);
    const QDateTime at = now();
    if (!candidate || !candidate->isValid(at, origin_) || !mayReplaceHeld(*candidate, at)) {
        failCheck();
        return;
    }
    acceptEnvelope(std::move(*candidate), result.body);
}

bool RequiredUpdateService::mayReplaceHeld(const RequiredUpdateEnvelope& candidate, const QDateTime& at) const {
    if (!envelope_ || !envelope_->isValid(at, origin_))
        return true;
    if (candidate.policy.revision < envelope_->policy.revision)
        return false;
    const auto newChecked = parseEnvelopeDate(candidate.checkedAt);
    const auto heldChecked = parseEnvelopeDate(envelope_->checkedAt);
    if (!newChecked || !heldChecked || *newChecked < *heldChecked)
        return false;
    if (candidate.policy.revision == envelope_->policy.revision && !(candidate.policy == envelope_->policy))
        return false;
    return true;
}

void RequiredUpdateService::acceptEnvelope(RequiredUpdateEnvelope envelope, const QByteArray& bytes) {
    envelope_ = std::move(envelope);
    if (defaults_)
        defaults_->set(storedKey(), bytes);
    setUsingCachedPolicy(false);
    setLastCheckedAt(now());
    evaluateHeld();
    scheduleExpiryTimer();
    setIsChecking(false);
}

void RequiredUpdateService::failCheck() {
    if (envelope_ && envelope_->isValid(now(), origin_)) {
        setUsingCachedPolicy(true);
        evaluateHeld();
    } else {
        dropEnvelope();
        setUsingCachedPolicy(false);
        setStatus(Status::unavailable());
    }
    setIsChecking(false);
}

void RequiredUpdateService::dropEnvelope() {
    envelope_.reset();
    if (defaults_)
        defaults_->remove(storedKey());
}

void RequiredUpdateService::evaluateHeld() {
    setStatus(evaluate(*envelope_, installedBuild_, system_, now(), origin_));
}

void RequiredUpdateService::setStatus(Status status) {
    status_ = std::move(status);
    Q_EMIT statusChanged(status_);
    Q_EMIT changed();
}

void RequiredUpdateService::setIsChecking(bool value) {
    isChecking_ = value;
    Q_EMIT isCheckingChanged(value);
    Q_EMIT changed();
}

void RequiredUpdateService::setUsingCachedPolicy(bool value) {
    usingCachedPolicy_ = value;
    Q_EMIT usingCachedPolicyChanged(value);
    Q_EMIT changed();
}

void RequiredUpdateService::setLastCheckedAt(std::optional<QDateTime> value) {
    lastCheckedAt_ = std::move(value);
    Q_EMIT lastCheckedAtChanged(lastCheckedAt_.value_or(QDateTime()));
    Q_EMIT changed();
}

} // namespace quillmark
