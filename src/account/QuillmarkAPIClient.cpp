#include "account/QuillmarkAPIClient.h"

#include "library/Snippet.h" // DecodingError

#include <QCoro/QCoroSignal>

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLocale>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimeZone>
#include <QUrl>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace quillmark {

namespace {

constexpr int kTransferTimeoutMs = 60000;

// Errors the network layer raises before any HTTP answer (connection, time-out, TLS, redirects, proxy).
bool isTransportFailure(QNetworkReply::NetworkError error) {
    return error != QNetworkReply::NoError && int(error) < 200;
}

std::optional<double> parseNumber(const QByteArray& text) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    if (!cLocale)
        return std::nullopt;
    char* end = nullptr;
    const double value = strtod_l(text.constData(), &end, cLocale);
    if (end == text.constData() || end != text.constData() + text.size())
        return std::nullopt;
    if (std::isnan(value) || value < 0)
        return std::nullopt;
    return value;
}

} // namespace

const char* APIError::what() const noexcept {
    switch (kind_) {
    case Kind::serverError:
        return "the service answered with an error status";
    case Kind::rateLimited:
        return "the service is rate-limiting requests";
    case Kind::invalidURL:
        return "the request does not form a URL";
    case Kind::invalidResponse:
        return "the answer is not an HTTP response";
    case Kind::unauthorized:
        return "the service did not accept the sign-in";
    }
    return "service request failed";
}

QuillmarkAPIClient::QuillmarkAPIClient(const QString& origin, TokenProvider tokenProvider, std::shared_ptr<Clock> clock)
    : baseURL_(origin + QStringLiteral("/api/v1")), tokenProvider_(std::move(tokenProvider)), clock_(std::move(clock)),
      manager_(std::make_unique<QNetworkAccessManager>()) {}

QCoro::Task<QJsonDocument> QuillmarkAPIClient::requestJson(QString method, QString path,
                                                           std::optional<QJsonValue> body) {
    auto awaited = exchange(std::move(method), std::move(path), std::move(body), true, std::nullopt);
    const QByteArray data = co_await awaited;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw DecodingError("the answer is not JSON: " + parseError.errorString().toStdString());
    co_return document;
}

QCoro::Task<> QuillmarkAPIClient::send(QString method, QString path, std::optional<QJsonValue> body,
                                       std::optional<QString> token) {
    auto awaited = exchange(std::move(method), std::move(path), std::move(body), false, std::move(token));
    co_await awaited;
}

QCoro::Task<QByteArray> QuillmarkAPIClient::exchange(QString method, QString path, std::optional<QJsonValue> body,
                                                     bool useProvider, std::optional<QString> token) {
    const QUrl url(baseURL_ + path, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        throw APIError::invalidURL();

    QNetworkRequest request(url);
    request.setTransferTimeout(kTransferTimeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // The bearer token must never follow a redirect to another origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);

    if (useProvider)
        token = currentToken();
    if (token)
        request.setRawHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token->toUtf8());

    QByteArray payload;
    if (body)
        payload = body->isArray() ? QJsonDocument(body->toArray()).toJson(QJsonDocument::Compact)
                                  : QJsonDocument(body->toObject()).toJson(QJsonDocument::Compact);

    QPointer<QNetworkReply> reply = body ? manager_->sendCustomRequest(request, method.toLatin1(), payload)
                                         : manager_->sendCustomRequest(request, method.toLatin1());
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(reply.data(),
                                                                   [](QNetworkReply* r) { r->deleteLater(); });
    if (!reply->isFinished()) {
        auto finished = qCoro(reply.data(), &QNetworkReply::finished);
        co_await finished;
    }

    const QNetworkReply::NetworkError error = reply->error();
    if (isTransportFailure(error))
        throw TransportError(error, reply->errorString());
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid()) {
        if (error != QNetworkReply::NoError)
            throw TransportError(error, reply->errorString());
        throw APIError::invalidResponse();
    }
    const int status = statusAttribute.toInt();
    if (status == 401)
        throw APIError::unauthorized();
    if (status == 429) {
        std::optional<QByteArray> header;
        if (reply->hasRawHeader("Retry-After"))
            header = reply->rawHeader("Retry-After");
        throw APIError::rateLimited(parseRetryAfter(header, clock_->now()));
    }
    if (status >= 400)
        throw APIError::serverError(status);
    co_return reply->readAll();
}

std::optional<double> QuillmarkAPIClient::parseRetryAfter(const std::optional<QByteArray>& header,
                                                          const QDateTime& now) {
    if (!header)
        return std::nullopt;
    const QByteArray trimmed = header->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    if (const auto seconds = parseNumber(trimmed))
        return seconds;
    QDateTime when =
        QLocale::c().toDateTime(QString::fromLatin1(trimmed), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    if (!when.isValid())
        return std::nullopt;
    when.setTimeZone(QTimeZone::utc());
    const double seconds = double(now.msecsTo(when)) / 1000.0;
    return seconds > 0 ? seconds : 0.0;
}

} // namespace quillmark
