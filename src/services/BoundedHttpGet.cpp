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

struct Exchange {
    QByteArray body;
    bool done = false;
};

} // namespace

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

    QNetworkReply* reply = manager.get(request);
    // Our connections live on this guard so that finishing drops them without touching the manager's own.
    auto* guard = new QObject(reply);
    auto* deadline = new QTimer(guard);
    deadline->setSingleShot(true);
    auto exchange = std::make_shared<Exchange>();
    const QPointer<QObject> caller(context);
    const QUrl requested = spec.url;
    const qint64 maxBytes = spec.maxBytes;
    const QStringList mediaTypes = spec.mediaTypes;

    auto finish = [exchange, reply, guard, caller, completion](FetchError error) {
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
        if (caller)
            completion(std::move(result));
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
    QObject::connect(reply, &QNetworkReply::finished, guard, [reply, drain, finish, requested, mediaTypes] {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) {
            finish(reply->error() == QNetworkReply::TimeoutError ? FetchError::timeout : FetchError::transport);
            return;
        }
        if (status.toInt() != 200 || reply->url() != requested ||
            !mediaTypes.contains(mediaType(reply->rawHeader("Content-Type")))) {
            finish(FetchError::badServerResponse);
            return;
        }
        if (reply->error() != QNetworkReply::NoError) {
            finish(FetchError::transport);
            return;
        }
        if (!drain()) {
            finish(FetchError::dataLengthExceedsMaximum);
            return;
        }
        finish(FetchError::none);
    });

    deadline->start(spec.timeoutMs);
}

} // namespace quillmark
