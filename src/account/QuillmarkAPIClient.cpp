#include "account/QuillmarkAPIClient.h"

#include "account/BoundedAnswer.h"
#include "library/Snippet.h" // DecodingError

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLocale>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimeZone>
#include <QUrl>
#include <QUrlQuery>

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

    QNetworkReply* reply = body ? manager_->sendCustomRequest(request, method.toLatin1(), payload)
                                : manager_->sendCustomRequest(request, method.toLatin1());
    BoundedAnswer answer;
    {
        auto awaited = readBoundedAnswer(reply, maximumAnswerBytes(method, path), timeLimitMs_);
        answer = co_await awaited;
    }
    switch (answer.error) {
    case FetchError::none:
        break;
    case FetchError::timeout:
        throw TransportError(QNetworkReply::TimeoutError, QStringLiteral("The service's answer took too long"));
    case FetchError::dataLengthExceedsMaximum:
        throw TransportError(QNetworkReply::UnknownContentError,
                             QStringLiteral("The service's answer is larger than this request allows"));
    default:
        throw TransportError(answer.networkError, answer.errorString);
    }

    if (isTransportFailure(answer.networkError))
        throw TransportError(answer.networkError, answer.errorString);
    if (!answer.status) {
        if (answer.networkError != QNetworkReply::NoError)
            throw TransportError(answer.networkError, answer.errorString);
        throw APIError::invalidResponse();
    }
    const int status = *answer.status;
    if (status == 401)
        throw APIError::unauthorized();
    if (status == 429)
        throw APIError::rateLimited(parseRetryAfter(answer.retryAfter, clock_->now()));
    if (status >= 400)
        throw APIError::serverError(status);
    co_return answer.body;
}

qint64 QuillmarkAPIClient::maximumAnswerBytes(const QString& method, const QString& path) {
    constexpr qint64 kib = 1024;
    // A sync page holds at most `limit` snippets, each allowed a generous share, plus its group lists.
    if (method == QLatin1String("GET") &&
        (path == QLatin1String("/me/sync") || path.startsWith(QLatin1String("/me/sync?")))) {
        const QUrlQuery query(QUrl(path).query());
        bool ok = false;
        const qint64 limit = query.queryItemValue(QStringLiteral("limit")).toLongLong(&ok);
        const qint64 items = ok && limit > 0 ? std::min<qint64>(limit, 1000) : 200;
        return 1024 * kib + items * 64 * kib;
    }
    // Member lists and other JSON answers.
    if (method == QLatin1String("GET"))
        return 4096 * kib;
    // Answers whose body nobody reads.
    return 64 * kib;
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
    // The date and the time are read apart and joined in UTC: read as one local date-time, a GMT moment that
    // falls into the local zone's daylight-saving gap would not exist.
    // "Sun, 06 Nov 1994 08:49:37 GMT": always 29 characters.
    const QString text = QString::fromLatin1(trimmed);
    if (text.size() != 29 || text[16] != QLatin1Char(' ') || !text.endsWith(QLatin1String(" GMT")))
        return std::nullopt;
    const QDate date = QLocale::c().toDate(text.left(16), QStringLiteral("ddd, dd MMM yyyy"));
    const QTime time = QLocale::c().toTime(text.mid(17, 8), QStringLiteral("HH:mm:ss"));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QDateTime when(date, time, QTimeZone::utc());
    const double seconds = double(now.msecsTo(when)) / 1000.0;
    return seconds > 0 ? seconds : 0.0;
}

} // namespace quillmark
