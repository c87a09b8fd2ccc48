// The event stream's default scheduled actions and network connections.
#include "account/StreamingSseClient.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <cmath>
#include <limits>

namespace quillmark {

namespace {

int timerMilliseconds(double seconds) {
    const double ms = std::ceil(seconds * 1000.0);
    if (!(ms > 0))
        return 0;
    return ms >= double(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : int(ms);
}

// A single-shot timer; cancelling it deletes the timer before it fires.
class SseScheduledAction final : public SseCancellation {
public:
    explicit SseScheduledAction(QTimer* timer) : timer_(timer) {}
    ~SseScheduledAction() override { cancel(); }
    void cancel() override {
        if (timer_) {
            // Stopped at once: a deferred deletion alone could come after a timer already due.
            timer_->stop();
            timer_->deleteLater();
        }
        timer_.clear();
    }

private:
    QPointer<QTimer> timer_;
};

// Neither Qt nor the reader holds more than this much of a stream at once, whatever the server sends.
constexpr qint64 kReadBufferBytes = 65536;

// One streaming request over a network manager of its own, so nothing of it (connections, cookies,
// credentials) outlives it or reaches another request.
class SseNetworkConnection final : public SseCancellation {
public:
    SseNetworkConnection(const QNetworkRequest& request, SseCallbacks callbacks, std::chrono::milliseconds idle,
                         std::chrono::milliseconds limit)
        : parts_(std::make_shared<Parts>()) {
        parts_->callbacks = std::move(callbacks);
        parts_->manager = new QNetworkAccessManager();

        QNetworkRequest streaming = request;
        streaming.setTransferTimeout(int(idle.count()));
        streaming.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        streaming.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        streaming.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        streaming.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        streaming.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
        // The bearer token must never follow a redirect to another origin.
        streaming.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);

        QNetworkReply* reply = parts_->manager->get(streaming);
        parts_->reply = reply;
        reply->setReadBufferSize(kReadBufferBytes);
        std::weak_ptr<Parts> weak = parts_;
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [weak, reply] {
            auto parts = weak.lock();
            if (!parts || parts->released || parts->responded)
                return;
            parts->responded = true;
            const QVariant attribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            const std::optional<int> status =
                attribute.isValid() ? std::optional<int>(attribute.toInt()) : std::nullopt;
            const auto response = parts->callbacks.response;
            if (!response(status))
                release(*parts);
        });
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [weak, reply] {
            auto parts = weak.lock();
            if (!parts || parts->released)
                return;
            const QByteArray bytes = reply->readAll();
            const auto data = parts->callbacks.data;
            data(bytes);
        });
        QObject::connect(reply, &QNetworkReply::finished, reply, [weak] {
            auto parts = weak.lock();
            if (!parts || parts->released)
                return;
            const auto complete = parts->callbacks.complete;
            complete();
        });
        // The longest one connection may last; its end reaches `complete` like any other.
        auto* deadline = new QTimer(parts_->manager);
        deadline->setSingleShot(true);
        QObject::connect(deadline, &QTimer::timeout, reply, [reply] { reply->abort(); });
        deadline->start(int(limit.count()));
    }

    ~SseNetworkConnection() override { cancel(); }

    void cancel() override {
        if (auto parts = std::move(parts_))
            release(*parts);
    }

private:
    struct Parts {
        SseCallbacks callbacks;
        QNetworkAccessManager* manager = nullptr;
        QPointer<QNetworkReply> reply;
        bool responded = false;
        bool released = false;
    };

    // Ends the request without a further callback and lets the reply and its manager go once control is back
    // in the event loop (this may run inside one of the reply's own signals).
    static void release(Parts& parts) {
        if (parts.released)
            return;
        parts.released = true;
        if (parts.reply)
            parts.reply->abort();
        if (parts.manager)
            parts.manager->deleteLater();
        parts.manager = nullptr;
    }

    std::shared_ptr<Parts> parts_;
};

} // namespace

std::unique_ptr<SseCancellation> StreamingSseClient::defaultSchedule(double seconds, std::function<void()> action) {
    auto* timer = new QTimer();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action = std::move(action)] {
        timer->deleteLater();
        action();
    });
    timer->start(timerMilliseconds(seconds));
    return std::make_unique<SseScheduledAction>(timer);
}

StreamingSseClient::Open StreamingSseClient::defaultOpen(std::chrono::milliseconds idle,
                                                         std::chrono::milliseconds limit) {
    return [idle, limit](const QNetworkRequest& request, SseCallbacks callbacks) -> std::unique_ptr<SseCancellation> {
        return std::make_unique<SseNetworkConnection>(request, std::move(callbacks), idle, limit);
    };
}

} // namespace quillmark
