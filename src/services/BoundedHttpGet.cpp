#include "services/BoundedHttpGet.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace quillmark {

namespace {

// Media type without parameters, lower-cased: "application/json; charset=utf-8" -> "application/json".
QString mediaType(const QByteArray& contentType) {
    const qsizetype semicolon = contentType.indexOf(';');
    const QByteArray type = semicolon < 0 ? contentType : contentType.left(semicolon);
    return QString::fromLatin1(type.trimmed()).toLower();
}

constexpr qint64 kReadAheadBytes = 65536;

struct Exchange {
    QByteArray body;
    bool done = false;
};

} // namespace

void readBounded(QNetworkReply* reply, BoundedRead limits, QObject* context, BoundedReadCompletion completion) {
    // The network layer holds no more than this much ahead of us: past it, it stops reading from the socket until
    // we have taken what it has, so an answer that never ends fills neither its buffer nor ours.
    reply->setReadBufferSize(kReadAheadBytes);
    // Our connections live on this guard so that finishing drops them without touching the manager's own.
    auto* guard = new QObject(reply);
    auto* deadline = new QTimer(guard);
    deadline->setSingleShot(true);
    auto exchange = std::make_shared<Exchange>();
    const QPointer<QObject> caller(context);
    const bool hasCaller = context != nullptr;
    const qint64 maxBytes = limits.maxBytes;

    auto finish = [exchange, reply, guard, caller, hasCaller, completion](FetchError error) {
        if (exchange->done)
            return;
        exchange->done = true;
        FetchResult result;
        result.error = error;
        if (error == FetchError::none)
            result.body = std::move(exchange->body);
        exchange->body.clear();
        guard->deleteLater();
        if (!reply->isFinished())
            reply->abort();
        reply->deleteLater();
        if (!hasCaller || caller)
            completion(*reply, std::move(result));
    };

    // Reads what has arrived, refusing the body once it would pass the limit.
    auto drain = [exchange, reply, maxBytes]() -> bool {
        while (reply->bytesAvailable() > 0) {
            const qint64 room = maxBytes - exchange->body.size();
            const QByteArray chunk = reply->read(std::max<qint64>(room, 0) + 1);
            if (chunk.isEmpty())
                break;
            exchange->body.append(chunk);
            if (exchange->body.size() > maxBytes)
                return false;
        }
        return true;
    };

    QObject::connect(deadline, &QTimer::timeout, guard, [finish] { finish(FetchError::timeout); });
    if (context)
        QObject::connect(context, &QObject::destroyed, guard, [finish] { finish(FetchError::cancelled); });

    QObject::connect(reply, &QNetworkReply::metaDataChanged, guard, [reply, maxBytes, finish] {
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        if (announced.isValid() && announced.toLongLong() > maxBytes)
            finish(FetchError::dataLengthExceedsMaximum);
    });
    QObject::connect(reply, &QNetworkReply::readyRead, guard, [drain, finish] {
        if (!drain())
            finish(FetchError::dataLengthExceedsMaximum);
    });
    QObject::connect(reply, &QNetworkReply::finished, guard, [reply, drain, finish, judge = limits.judge] {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) {
            finish(reply->error() == QNetworkReply::TimeoutError ? FetchError::timeout : FetchError::transport);
            return;
        }
        if (judge) {
            if (const FetchError error = judge(*reply); error != FetchError::none) {
                finish(error);
                return;
            }
        }
        if (!drain()) {
            finish(FetchError::dataLengthExceedsMaximum);
            return;
        }
        finish(FetchError::none);
    });

    deadline->start(limits.timeoutMs);
}

void boundedGet(QNetworkAccessManager& manager, const BoundedGetRequest& spec, QObject* context,
                FetchCompletion completion) {
    QNetworkRequest request(spec.url);
    request.setRawHeader("Accept", spec.accept);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    // A redirect answer ends the request and then fails the status test.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    const QUrl requested = spec.url;
    const QStringList mediaTypes = spec.mediaTypes;
    BoundedRead limits;
    limits.maxBytes = spec.maxBytes;
    limits.timeoutMs = spec.timeoutMs;
    limits.judge = [requested, mediaTypes](QNetworkReply& reply) {
        const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.toInt() != 200 || reply.url() != requested ||
            !mediaTypes.contains(mediaType(reply.rawHeader("Content-Type"))))
            return FetchError::badServerResponse;
        if (reply.error() != QNetworkReply::NoError)
            return FetchError::transport;
        return FetchError::none;
    };
    readBounded(manager.get(request), std::move(limits), context,
                [completion](QNetworkReply&, FetchResult result) { completion(std::move(result)); });
}

} // namespace quillmark
