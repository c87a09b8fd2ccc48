#include "services/AnalyticsRecorder.h"

#include "services/BuildInfo.h"
#include "support/UserDefaults.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <memory>

namespace quillmark {

namespace {
constexpr qint64 milestones[] = {10, 15, 20};
} // namespace

AnalyticsRecorder::AnalyticsRecorder(UserDefaults& defaults, Transport transport, QString origin)
    : defaults_(defaults), transport_(std::move(transport)), origin_(std::move(origin)) {}

AnalyticsRecorder& AnalyticsRecorder::shared() {
    // Lives until the process ends: completions of requests still under way may reach it at any time.
    static AnalyticsRecorder* recorder =
        new AnalyticsRecorder(UserDefaults::standard(), defaultTransport(), BuildInfo::serviceOrigin());
    return *recorder;
}

QUrl AnalyticsRecorder::analyticsEventsURL(const QString& origin) {
    if (origin.isEmpty())
        return {};
    return QUrl(origin + QStringLiteral("/api/v1/analytics/events"), QUrl::StrictMode);
}

std::optional<AnalyticsRequest> AnalyticsRecorder::makeRequest(const AnalyticsEvent& event) const {
    const QUrl url = analyticsEventsURL(origin_);
    if (!url.isValid() || url.isEmpty())
        return std::nullopt;
    AnalyticsRequest result;
    result.method = "POST";
    result.body = event.toJson();
    if (result.body.isEmpty())
        return std::nullopt;
    QNetworkRequest& request = result.request;
    request.setUrl(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(requestTimeoutMs);
    return result;
}

void AnalyticsRecorder::record(const QString& name, const AnalyticsProperties& properties) {
    recordOnce(name, properties, std::nullopt);
}

void AnalyticsRecorder::recordOnce(const QString& name, const AnalyticsProperties& properties,
                                   const std::optional<QString>& onceKey) {
    const auto event = AnalyticsEvent::make(name, properties);
    if (!event)
        return;
    send(*event, onceKey);
}

void AnalyticsRecorder::recordActiveSnippetMilestones(qint64 activeCount) {
    for (const qint64 threshold : milestones) {
        if (threshold > activeCount)
            continue;
        const QString count = QString::number(threshold);
        const auto event =
            AnalyticsEvent::make(QStringLiteral("active_snippet_milestone"), {{QStringLiteral("count"), count}});
        if (!event)
            continue;
        send(*event, QString::fromLatin1(milestoneOnceKeyPrefix) + count);
    }
}

void AnalyticsRecorder::send(const AnalyticsEvent& event, const std::optional<QString>& onceKey) {
    const auto request = makeRequest(event);
    if (!request)
        return;
    if (onceKey) {
        // The flag test and the claim are one step, so two simultaneous sends make one request.
        std::lock_guard guard(lock_);
        if (defaults_.boolean(*onceKey) || inFlight_.contains(*onceKey))
            return;
        inFlight_.insert(*onceKey);
    }
    transport_(*request, [this, onceKey](bool delivered) { finishOnce(delivered, onceKey, *this); });
}

void AnalyticsRecorder::finishOnce(bool delivered, const std::optional<QString>& onceKey, AnalyticsRecorder& recorder) {
    if (!onceKey)
        return;
    std::lock_guard guard(recorder.lock_);
    if (delivered)
        recorder.defaults_.set(*onceKey, true);
    recorder.inFlight_.remove(*onceKey);
}

AnalyticsRecorder::Transport AnalyticsRecorder::transportOver(QNetworkAccessManager* manager) {
    return [manager](const AnalyticsRequest& request, std::function<void(bool)> completion) {
        QNetworkReply* reply = manager->sendCustomRequest(request.request, request.method, request.body);
        auto* guard = new QObject(reply);
        auto* deadline = new QTimer(guard);
        deadline->setSingleShot(true);
        auto done = std::make_shared<bool>(false);
        auto finish = [reply, guard, done, completion](bool delivered) {
            if (*done)
                return;
            *done = true;
            guard->deleteLater();
            if (!reply->isFinished())
                reply->abort();
            reply->deleteLater();
            completion(delivered);
        };
        QObject::connect(deadline, &QTimer::timeout, guard, [finish] { finish(false); });
        QObject::connect(reply, &QNetworkReply::finished, guard, [reply, finish] {
            // The body is never read. A redirect is not followed (manual policy) and is not a delivery.
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            const int code = status.isValid() ? status.toInt() : 0;
            finish(reply->error() == QNetworkReply::NoError && code >= 200 && code <= 299);
        });
        deadline->start(requestTimeoutMs);
    };
}

AnalyticsRecorder::Transport AnalyticsRecorder::defaultTransport() {
    return [](const AnalyticsRequest& request, std::function<void(bool)> completion) {
        QCoreApplication* application = QCoreApplication::instance();
        if (!application) {
            completion(false);
            return;
        }
        // Senders call from any thread; the connection lives on the application's thread.
        QMetaObject::invokeMethod(
            application,
            [request, completion] {
                static QNetworkAccessManager* manager = new QNetworkAccessManager();
                transportOver(manager)(request, completion);
            },
            Qt::QueuedConnection);
    };
}

} // namespace quillmark
