#include "LoopbackService.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUrlQuery>

namespace quillmark::test {

std::optional<QByteArray> LoopbackRequest::queryValue(const QByteArray& name) const {
    const qsizetype mark = target.indexOf('?');
    if (mark < 0)
        return std::nullopt;
    for (const QByteArray& item : target.mid(mark + 1).split('&')) {
        const qsizetype equals = item.indexOf('=');
        const QByteArray key = equals < 0 ? item : item.left(equals);
        if (QByteArray::fromPercentEncoding(key) == name)
            return QByteArray::fromPercentEncoding(equals < 0 ? QByteArray() : item.mid(equals + 1));
    }
    return std::nullopt;
}

struct LoopbackService::State {
    mutable std::mutex mutex;
    QList<User> users;
    int tokenLifetime = 3600;
    bool refuseRefresh = false;
    Handler handler;
    QList<QJsonObject> syncPages;
    int syncRateLimits = 0;
    QByteArray retryAfter;
    QByteArray members = "[]";
    QList<LoopbackRequest> requests;
    int verifiedChallenges = 0;
    QStringList issuedAccessTokens;
    QStringList secrets;
    struct Authorization {
        QString userId;
        QByteArray challenge;
        QByteArray redirectUri;
    };
    QMap<QByteArray, Authorization> codes;
    QMap<QString, std::pair<QString, qint64>> accessTokens; // token -> user, expiry (ms since epoch)
    QMap<QString, QString> refreshTokens;                   // token -> user
    QMap<QString, QString> twoStepTokens;                   // token -> user
    int counter = 0;
    int openStreams = 0;
};

namespace {

QByteArray base64Url(const QByteArray& bytes) {
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray statusText(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 302:
        return "Found";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    default:
        return "Status";
    }
}

QByteArray serialize(const LoopbackResponse& response, bool close) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " " + statusText(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    if (close)
        out += "Connection: close\r\n";
    return out + "\r\n" + response.body;
}

QString formValue(const QByteArray& body, const char* name) {
    for (const QByteArray& item : body.split('&')) {
        const qsizetype equals = item.indexOf('=');
        if (equals > 0 && QByteArray::fromPercentEncoding(item.left(equals)) == name)
            return QString::fromUtf8(QByteArray::fromPercentEncoding(item.mid(equals + 1)));
    }
    return {};
}

} // namespace

class LoopbackService::Worker final : public QObject {
public:
    explicit Worker(std::shared_ptr<State> state) : state_(std::move(state)) {}
    // Open sockets go first and quietly: their disconnection handlers would reach members already gone.
    ~Worker() override {
        for (QTcpSocket* socket : findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly)) {
            QObject::disconnect(socket, nullptr, nullptr, nullptr);
            delete socket;
        }
    }

    quint16 listen() {
        server_ = new QTcpServer(this);
        QObject::connect(server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_->nextPendingConnection())
                serve(socket);
        });
        return server_->listen(QHostAddress(QHostAddress::LocalHost), 0) ? server_->serverPort() : 0;
    }

    void push(const QByteArray& frame) {
        for (const auto& stream : streams_)
            if (stream)
                stream->write(frame);
    }

private:
    void serve(QTcpSocket* socket) {
        socket->setParent(this);
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
            if (streams_.removeAll(socket) > 0) {
                std::lock_guard lock(state_->mutex);
                --state_->openStreams;
            }
            socket->deleteLater();
        });
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            LoopbackRequest request;
            const QList<QByteArray> lines = buffer->left(headEnd).split('\n');
            const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
            request.method = requestLine.value(0);
            request.target = requestLine.value(1);
            request.path = request.target.left(request.target.indexOf('?') < 0 ? request.target.size()
                                                                               : request.target.indexOf('?'));
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
            const qint64 length = request.headers.value("content-length", "0").toLongLong();
            if (buffer->size() < headEnd + 4 + length)
                return;
            request.body = buffer->mid(headEnd + 4, length);
            request.raw = buffer->left(headEnd + 4 + length);
            buffer->clear();
            answer(socket, request);
        });
    }

    void answer(QTcpSocket* socket, const LoopbackRequest& request) {
        Handler handler;
        {
            std::lock_guard lock(state_->mutex);
            state_->requests.append(request);
            handler = state_->handler;
        }
        std::optional<LoopbackResponse> response;
        if (handler)
            response = handler(request);
        if (!response && request.method == "GET" && request.path == "/api/v1/me/events") {
            if (!bearerUser(request)) {
                response = LoopbackResponse::json(401, R"({"error":"unauthorized"})");
            } else {
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n\r\n");
                streams_.append(socket);
                std::lock_guard lock(state_->mutex);
                ++state_->openStreams;
                return;
            }
        }
        if (!response)
            response = route(request);
        socket->write(serialize(*response, true));
        socket->disconnectFromHost();
    }

public:
    static QString issueSession(State& s, const QString& userId, QJsonObject& answer) {
        const qint64 expiry = QDateTime::currentMSecsSinceEpoch() + qint64(s.tokenLifetime) * 1000;
        const QByteArray payload =
            QJsonDocument(QJsonObject{{"sub", userId}, {"exp", expiry / 1000}, {"n", ++s.counter}})
                .toJson(QJsonDocument::Compact);
        const QString access = QStringLiteral("h.") + QString::fromLatin1(base64Url(payload)) + QStringLiteral(".s");
        const QString refresh = QStringLiteral("refresh-%1-%2")
                                    .arg(s.counter)
                                    .arg(QString::fromLatin1(base64Url(
                                        QCryptographicHash::hash(access.toUtf8(), QCryptographicHash::Sha256))));
        s.accessTokens.insert(access, {userId, expiry});
        s.refreshTokens.insert(refresh, userId);
        s.issuedAccessTokens.append(access);
        s.secrets << access << refresh;
        QJsonObject user{{"id", userId}};
        for (const User& u : s.users)
            if (u.id == userId && !u.email.isEmpty())
                user.insert("email", u.email);
        answer = QJsonObject{{"access_token", access},
                             {"refresh_token", refresh},
                             {"expires_in", s.tokenLifetime},
                             {"token_type", "bearer"},
                             {"user", user}};
        return access;
    }

private:
    static LoopbackResponse jsonAnswer(int status, const QJsonObject& object) {
        return LoopbackResponse::json(status, QJsonDocument(object).toJson(QJsonDocument::Compact));
    }

    std::optional<QString> bearerUser(const LoopbackRequest& request) {
        const QByteArray header = request.headers.value("authorization");
        if (!header.startsWith("Bearer "))
            return std::nullopt;
        std::lock_guard lock(state_->mutex);
        const auto found = state_->accessTokens.constFind(QString::fromUtf8(header.mid(7)));
        if (found == state_->accessTokens.constEnd() || found->second < QDateTime::currentMSecsSinceEpoch())
            return std::nullopt;
        return found->first;
    }

    LoopbackResponse route(const LoopbackRequest& request) {
        if (request.path.startsWith("/auth/v1/"))
            return routeAuth(request);
        if (!request.path.startsWith("/api/v1/"))
            return LoopbackResponse::json(404, R"({"error":"not_found"})");
        if (!bearerUser(request))
            return LoopbackResponse::json(401, R"({"error":"unauthorized"})");
        std::lock_guard lock(state_->mutex);
        State& s = *state_;
        const QByteArray path = request.path.mid(7);
        if (request.method == "GET" && path == "/me/sync") {
            if (s.syncRateLimits > 0) {
                --s.syncRateLimits;
                return {429, {{"Retry-After", s.retryAfter}}, {}};
            }
            qsizetype index = 0;
            if (const auto cursor = request.queryValue("cursor")) {
                index = -1;
                for (qsizetype i = 0; i + 1 < s.syncPages.size(); ++i)
                    if (s.syncPages[i].value("nextCursor").toString().toUtf8() == *cursor)
                        index = i + 1;
            }
            if (index < 0 || index >= s.syncPages.size())
                return LoopbackResponse::json(400, R"({"error":"bad_cursor"})");
            return jsonAnswer(200, s.syncPages[index]);
        }
        const QList<QByteArray> parts = path.split('/');
        if (request.method == "DELETE" && parts.size() == 4 && parts[1] == "groups" && parts[3] == "subscribe")
            return {204, {}, {}};
        if (request.method == "DELETE" && parts.size() == 5 && parts[1] == "groups" && parts[3] == "snippets")
            return {204, {}, {}};
        if (request.method == "GET" && parts.size() == 4 && parts[1] == "shared-groups" && parts[3] == "members")
            return LoopbackResponse::json(200, s.members);
        return LoopbackResponse::json(404, R"({"error":"not_found"})");
    }

    LoopbackResponse routeAuth(const LoopbackRequest& request) {
        std::lock_guard lock(state_->mutex);
        State& s = *state_;
        if (request.method == "GET" && request.path == "/auth/v1/authorize") {
            const QByteArray redirect = request.queryValue("redirect_uri").value_or(QByteArray());
            const QByteArray challenge = request.queryValue("code_challenge").value_or(QByteArray());
            if (!redirect.startsWith("http://127.0.0.1:") || challenge.isEmpty() ||
                request.queryValue("code_challenge_method") != QByteArray("S256") || s.users.isEmpty())
                return LoopbackResponse::json(400, R"({"error":"invalid_request"})");
            const QByteArray code = "code-" + QByteArray::number(++s.counter);
            s.codes.insert(code, {s.users.last().id, challenge, redirect});
            s.secrets << QString::fromLatin1(code);
            QUrl location(QString::fromLatin1(redirect));
            QUrlQuery query;
            query.addQueryItem("code", QString::fromLatin1(code));
            query.addQueryItem("state", QString::fromLatin1(QUrl::toPercentEncoding(
                                            QString::fromLatin1(request.queryValue("state").value_or(QByteArray())))));
            location.setQuery(query);
            return {302, {{"Location", location.toEncoded()}}, {}};
        }
        if (request.method != "POST")
            return LoopbackResponse::json(404, R"({"error":"not_found"})");
        QJsonObject session;
        if (request.path == "/auth/v1/token") {
            const QString grant = formValue(request.body, "grant_type");
            if (grant == "authorization_code") {
                const QByteArray code = formValue(request.body, "code").toLatin1();
                const QByteArray verifier = formValue(request.body, "code_verifier").toLatin1();
                s.secrets << QString::fromLatin1(verifier);
                const auto found = s.codes.constFind(code);
                if (found == s.codes.constEnd() ||
                    base64Url(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)) != found->challenge ||
                    formValue(request.body, "redirect_uri").toLatin1() != found->redirectUri)
                    return LoopbackResponse::json(400, R"({"error":"invalid_grant"})");
                ++s.verifiedChallenges;
                const QString userId = found->userId;
                s.codes.remove(code);
                for (const User& u : s.users) {
                    if (u.id == userId && !u.twoStepCode.isEmpty()) {
                        const QString token = QStringLiteral("two-step-%1").arg(++s.counter);
                        s.twoStepTokens.insert(token, userId);
                        s.secrets << token;
                        return jsonAnswer(403, {{"error", "two_step_required"}, {"two_step_token", token}});
                    }
                }
                issueSession(s, userId, session);
                return jsonAnswer(200, session);
            }
            if (grant == "refresh_token") {
                const QString refresh = formValue(request.body, "refresh_token");
                if (s.refuseRefresh || !s.refreshTokens.contains(refresh))
                    return LoopbackResponse::json(400, R"({"error":"invalid_grant"})");
                const QString userId = s.refreshTokens.take(refresh);
                issueSession(s, userId, session);
                return jsonAnswer(200, session);
            }
            return LoopbackResponse::json(400, R"({"error":"unsupported_grant_type"})");
        }
        if (request.path == "/auth/v1/two-step") {
            const QString token = formValue(request.body, "two_step_token");
            const QString code = formValue(request.body, "code");
            const auto found = s.twoStepTokens.constFind(token);
            if (found == s.twoStepTokens.constEnd())
                return LoopbackResponse::json(400, R"({"error":"invalid_token"})");
            for (const User& u : s.users) {
                if (u.id == *found && u.twoStepCode == code) {
                    const QString userId = *found;
                    s.twoStepTokens.remove(token);
                    issueSession(s, userId, session);
                    return jsonAnswer(200, session);
                }
            }
            return LoopbackResponse::json(400, R"({"error":"invalid_code"})");
        }
        return LoopbackResponse::json(404, R"({"error":"not_found"})");
    }

    std::shared_ptr<State> state_;
    QTcpServer* server_ = nullptr;
    QList<QPointer<QTcpSocket>> streams_;
};

LoopbackService::LoopbackService() : state_(std::make_shared<State>()), thread_(std::make_unique<QThread>()) {
    worker_ = new Worker(state_);
    worker_->moveToThread(thread_.get());
    thread_->start();
    QMetaObject::invokeMethod(
        worker_, [this] { port_ = worker_->listen(); }, Qt::BlockingQueuedConnection);
}

LoopbackService::~LoopbackService() {
    QMetaObject::invokeMethod(
        worker_, [this] { delete worker_; }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
}

QString LoopbackService::origin() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port_);
}

void LoopbackService::addUser(User user) {
    std::lock_guard lock(state_->mutex);
    state_->users.append(std::move(user));
}

QString LoopbackService::issueAccessToken(const QString& userId) {
    std::lock_guard lock(state_->mutex);
    QJsonObject session;
    return Worker::issueSession(*state_, userId, session);
}

void LoopbackService::setTokenLifetime(int seconds) {
    std::lock_guard lock(state_->mutex);
    state_->tokenLifetime = seconds;
}

void LoopbackService::setRefuseRefresh(bool refuse) {
    std::lock_guard lock(state_->mutex);
    state_->refuseRefresh = refuse;
}

void LoopbackService::setHandler(Handler handler) {
    std::lock_guard lock(state_->mutex);
    state_->handler = std::move(handler);
}

void LoopbackService::setSyncPages(QList<QJsonObject> pages) {
    std::lock_guard lock(state_->mutex);
    state_->syncPages = std::move(pages);
}

void LoopbackService::setSyncRateLimit(int count, QByteArray retryAfter) {
    std::lock_guard lock(state_->mutex);
    state_->syncRateLimits = count;
    state_->retryAfter = std::move(retryAfter);
}

void LoopbackService::setMembers(QByteArray json) {
    std::lock_guard lock(state_->mutex);
    state_->members = std::move(json);
}

void LoopbackService::pushEvent(const QByteArray& frame) {
    QMetaObject::invokeMethod(
        worker_, [this, frame] { worker_->push(frame); }, Qt::BlockingQueuedConnection);
}

int LoopbackService::openEventStreams() const {
    std::lock_guard lock(state_->mutex);
    return state_->openStreams;
}

QList<LoopbackRequest> LoopbackService::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

QList<LoopbackRequest> LoopbackService::requestsTo(const QByteArray& path) const {
    QList<LoopbackRequest> matching;
    for (const LoopbackRequest& request : requests())
        if (request.path == path)
            matching.append(request);
    return matching;
}

int LoopbackService::verifiedChallenges() const {
    std::lock_guard lock(state_->mutex);
    return state_->verifiedChallenges;
}

QStringList LoopbackService::issuedAccessTokens() const {
    std::lock_guard lock(state_->mutex);
    return state_->issuedAccessTokens;
}

QStringList LoopbackService::secretsSeen() const {
    std::lock_guard lock(state_->mutex);
    return state_->secrets;
}

struct ScriptedBrowser::Private {
    QNetworkAccessManager manager;
    QObject context;
};

ScriptedBrowser::ScriptedBrowser() : d_(std::make_unique<Private>()) {}
ScriptedBrowser::~ScriptedBrowser() = default;

std::function<bool(const QUrl&)> ScriptedBrowser::opener() {
    return [this](const QUrl& url) {
        opened.append(url);
        if (!abandon)
            QMetaObject::invokeMethod(
                &d_->context, [this, url] { follow(url); }, Qt::QueuedConnection);
        return true;
    };
}

void ScriptedBrowser::follow(const QUrl& url) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = d_->manager.get(request);
    QObject::connect(reply, &QNetworkReply::finished, &d_->context, [this, reply] {
        reply->deleteLater();
        const QUrl location = QUrl::fromEncoded(reply->rawHeader("Location"));
        if (!location.isValid() || location.isEmpty())
            return;
        QList<QUrl> visits;
        if (wrongStateFirst) {
            QUrl wrong = location;
            QUrlQuery query(wrong);
            query.removeAllQueryItems("state");
            query.addQueryItem("state", "forged");
            wrong.setQuery(query);
            visits.append(wrong);
        }
        visits.append(location);
        // One visit after the other, as a user would retry.
        auto visit = std::make_shared<std::function<void(qsizetype)>>();
        *visit = [this, visits, weak = std::weak_ptr(visit)](qsizetype index) {
            auto visit = weak.lock();
            if (!visit || index >= visits.size())
                return;
            callbacks.append(visits[index]);
            QNetworkReply* callback = d_->manager.get(QNetworkRequest(visits[index]));
            QObject::connect(callback, &QNetworkReply::finished, &d_->context, [this, callback, visit, index] {
                callback->deleteLater();
                callbackStatuses.append(callback->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
                (*visit)(index + 1);
            });
        };
        (*visit)(0);
    });
}

} // namespace quillmark::test
