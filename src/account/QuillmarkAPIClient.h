#pragma once

#include "support/Clock.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace quillmark {

// How Quillmark's service refused or failed a request.
class APIError : public std::exception {
public:
    enum class Kind { serverError, rateLimited, invalidURL, invalidResponse, unauthorized };

    static APIError serverError(int status) { return APIError(Kind::serverError, status, std::nullopt); }
    static APIError rateLimited(std::optional<double> retryAfter) {
        return APIError(Kind::rateLimited, 429, retryAfter);
    }
    static APIError invalidURL() { return APIError(Kind::invalidURL, 0, std::nullopt); }
    static APIError invalidResponse() { return APIError(Kind::invalidResponse, 0, std::nullopt); }
    static APIError unauthorized() { return APIError(Kind::unauthorized, 401, std::nullopt); }

    Kind kind() const { return kind_; }
    // The HTTP status of serverError (also 401 and 429 for their cases).
    int status() const { return status_; }
    // Seconds to wait, from the answer's "Retry-After" (rateLimited only).
    std::optional<double> retryAfter() const { return retryAfter_; }
    const char* what() const noexcept override;

private:
    APIError(Kind kind, int status, std::optional<double> retryAfter)
        : kind_(kind), status_(status), retryAfter_(retryAfter) {}
    Kind kind_;
    int status_;
    std::optional<double> retryAfter_;
};

// The network failed before an HTTP answer came: no connection, time-out, cancellation, a TLS failure or a
// redirect to another origin, passed on as the network layer reported it; or the answer passed its time limit
// (TimeoutError) or its size limit (UnknownContentError).
class TransportError : public std::runtime_error {
public:
    TransportError(QNetworkReply::NetworkError code, const QString& message)
        : std::runtime_error(message.toStdString()), code_(code) {}
    QNetworkReply::NetworkError code() const { return code_; }

private:
    QNetworkReply::NetworkError code_;
};

// The one client of Quillmark's service API: builds each request (API root plus path, 60 s transfer time-out,
// JSON content type, the bearer token), sends it and turns the answer into a value or a typed error. Every answer
// is read within a size limit for its endpoint and a time limit for the whole exchange. No
// state between requests: no retries, no queue, no cache, no cookies, no logging. Main thread.
class QuillmarkAPIClient {
public:
    // The signed-in user's access token as held, or none. Called on the main thread.
    using TokenProvider = std::function<std::optional<QString>()>;

    // `origin` is the service's scheme and host; empty when this build has no service (every request then
    // fails with invalidURL and nothing is sent).
    QuillmarkAPIClient(const QString& origin, TokenProvider tokenProvider, std::shared_ptr<Clock> clock);

    // The API root: origin followed by "/api/v1".
    const QString& baseURL() const { return baseURL_; }

    // A call whose answer is JSON: the parsed document. A body that is no JSON throws DecodingError.
    QCoro::Task<QJsonDocument> requestJson(QString method, QString path, std::optional<QJsonValue> body = {});
    // The same, decoded as T (T::fromJson of the document's value, which throws DecodingError).
    template <class T> QCoro::Task<T> request(QString method, QString path, std::optional<QJsonValue> body = {}) {
        auto awaited = requestJson(std::move(method), std::move(path), std::move(body));
        const QJsonDocument document = co_await awaited;
        co_return T::fromJson(document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object()));
    }
    // A call whose answer body is ignored; the token is the caller's, the provider is not asked.
    QCoro::Task<> send(QString method, QString path, std::optional<QJsonValue> body, std::optional<QString> token);

    // The token provider, for callers that pass a token to send.
    std::optional<QString> currentToken() const { return tokenProvider_ ? tokenProvider_() : std::nullopt; }

    // Seconds from a "Retry-After" value: a non-negative C-locale number over the whole trimmed text, else an
    // IMF-fixdate (seconds from `now`, never negative), else none.
    static std::optional<double> parseRetryAfter(const std::optional<QByteArray>& header, const QDateTime& now);

    // The most bytes an answer to this request may have: a sync page by the `limit` it asks for, other answers
    // by what their endpoint sends. A larger answer ends as a TransportError.
    static qint64 maximumAnswerBytes(const QString& method, const QString& path);
    // The longest one exchange may take as a whole, however steadily its bytes arrive (two minutes).
    void setTimeLimit(std::chrono::milliseconds limit) { timeLimitMs_ = int(limit.count()); }

private:
    QCoro::Task<QByteArray> exchange(QString method, QString path, std::optional<QJsonValue> body, bool useProvider,
                                     std::optional<QString> token);

    QString baseURL_;
    TokenProvider tokenProvider_;
    std::shared_ptr<Clock> clock_;
    std::unique_ptr<QNetworkAccessManager> manager_;
    int timeLimitMs_ = 120000;
};

} // namespace quillmark
