#include "account/HostedAuthClient.h"

#include "account/BoundedAnswer.h"

#include <QCoro/QCoroSignal>

#include <QCryptographicHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <algorithm>
#include <coroutine>
#include <vector>

namespace quillmark {

namespace {

constexpr int kRequestTimeoutMs = 60000;
constexpr qint64 kRefreshLeadMs = 60000;
constexpr int kRefreshRetryMs = 60000;
constexpr qsizetype kMaxCallbackRequest = 8192;
constexpr std::size_t kMaxCallbackConnections = 8;
// A session (two tokens and the user) or an error: a few kilobytes.
constexpr qint64 kMaxAnswerBytes = 65536;

QByteArray base64Url(const QByteArray& bytes) {
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray randomToken(int bytes) {
    QByteArray data(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(data.data()), bytes / 4);
    return base64Url(data);
}

QByteArray formBody(const QList<std::pair<QString, QString>>& form) {
    QByteArray body;
    for (const auto& [name, value] : form) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

QString jsonString(const QJsonObject& object, const char* key) {
    return object.value(QLatin1String(key)).toString();
}

} // namespace

// The one-shot listener the browser returns to: 127.0.0.1 only, one "GET /callback" whose state matches.
class HostedAuthClient::CallbackListener final : public QObject {
public:
    struct Result {
        enum class Kind { code, cancelled, failed } kind;
        QString code;
    };

    CallbackListener(QByteArray state, int timeoutMs, int idleMs) : state_(std::move(state)), idleMs_(idleMs) {
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection())
                serve(socket);
        });
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { finish({Result::Kind::cancelled, {}}); });
        if (server_.listen(QHostAddress(QHostAddress::LocalHost), 0))
            timer_.start(timeoutMs);
    }

    bool isListening() const { return server_.isListening(); }
    quint16 port() const { return server_.isListening() ? server_.serverPort() : 0; }

    auto wait() {
        struct Awaiter {
            CallbackListener& listener;
            bool await_ready() const { return listener.result_.has_value(); }
            void await_suspend(std::coroutine_handle<> handle) { listener.waiter_ = handle; }
            Result await_resume() const { return *listener.result_; }
        };
        return Awaiter{*this};
    }

    void finish(Result result) {
        if (result_)
            return;
        result_ = std::move(result);
        server_.close();
        timer_.stop();
        // Resumed from the event loop, never from inside a socket's signal.
        if (auto waiter = std::exchange(waiter_, {}))
            QTimer::singleShot(0, this, [waiter] { waiter.resume(); });
    }

    int openConnections() const { return int(open_.size()); }

private:
    // The browser needs one connection; any local process may open more and hold them. At most a few are kept,
    // the oldest giving way to a new one (so the browser's always gets in), and each is dropped when it has not
    // sent its whole request within the idle time.
    void serve(QTcpSocket* socket) {
        socket->setParent(this);
        while (open_.size() >= kMaxCallbackConnections)
            drop(open_.front());
        open_.push_back(socket);
        auto* idle = new QTimer(socket);
        idle->setSingleShot(true);
        QObject::connect(idle, &QTimer::timeout, this, [this, socket] { drop(socket); });
        idle->start(idleMs_);
        QObject::connect(socket, &QObject::destroyed, this, [this, socket] { forget(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            buffers_[socket] += socket->readAll();
            const QByteArray& buffer = buffers_[socket];
            if (buffer.size() > kMaxCallbackRequest)
                return answer(socket, 400, "Bad request");
            const qsizetype lineEnd = buffer.indexOf("\r\n");
            if (lineEnd < 0 || !buffer.contains("\r\n\r\n"))
                return;
            const QList<QByteArray> requestLine = buffer.left(lineEnd).split(' ');
            buffers_.remove(socket);
            if (requestLine.size() != 3 || requestLine[0] != "GET")
                return answer(socket, 405, "Not allowed");
            const QUrl target(QString::fromLatin1(requestLine[1]));
            if (target.path() != QLatin1String("/callback"))
                return answer(socket, 404, "Not found");
            if (result_)
                return answer(socket, 410, "This sign-in has already finished.");
            const QUrlQuery query(target);
            if (query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded).toLatin1() != state_)
                return answer(socket, 400, "This sign-in link does not belong to the sign-in in progress.");
            const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
            if (code.isEmpty()) {
                answer(socket, 200, "Sign-in was cancelled. You can close this window.");
                return finish({Result::Kind::cancelled, {}});
            }
            answer(socket, 200, "You are signed in to Quillmark. You can close this window.");
            finish({Result::Kind::code, code});
        });
    }

    void forget(QTcpSocket* socket) {
        buffers_.remove(socket);
        open_.erase(std::remove(open_.begin(), open_.end(), socket), open_.end());
    }

    void drop(QTcpSocket* socket) {
        forget(socket);
        socket->abort();
        socket->deleteLater();
    }

    void answer(QTcpSocket* socket, int status, const QByteArray& text) {
        // Answered: the connection only waits for its bytes to leave.
        forget(socket);
        socket->write("HTTP/1.1 " + QByteArray::number(status) + " " + (status == 200 ? "OK" : "Error") +
                      "\r\nContent-Type: text/plain; charset=utf-8\r\nCache-Control: no-store\r\nConnection: "
                      "close\r\nContent-Length: " +
                      QByteArray::number(text.size()) + "\r\n\r\n" + text);
        socket->disconnectFromHost();
    }

    QByteArray state_;
    QTcpServer server_;
    QTimer timer_;
    QHash<QTcpSocket*, QByteArray> buffers_;
    int idleMs_;
    std::vector<QTcpSocket*> open_;
    std::optional<Result> result_;
    std::coroutine_handle<> waiter_;
};

HostedAuthClient::HostedAuthClient(Config config, Keychain& keychain, QObject* parent)
    : QObject(parent), config_(std::move(config)), keychain_(keychain) {
    refreshTimer_.setSingleShot(true);
    connect(&refreshTimer_, &QTimer::timeout, this, [this] { refresh(); });
}

HostedAuthClient::~HostedAuthClient() {
    *alive_ = false;
    delete listener_.data();
}

std::optional<SignInUser> HostedAuthClient::currentUser() const {
    if (!session_)
        return std::nullopt;
    return session_->user;
}

std::optional<QString> HostedAuthClient::accessToken() const {
    if (!session_)
        return std::nullopt;
    return session_->accessToken;
}

quint16 HostedAuthClient::callbackPort() const {
    return listener_ ? listener_->port() : 0;
}

int HostedAuthClient::callbackConnections() const {
    return listener_ ? listener_->openConnections() : 0;
}

SignInClient::Unsubscribe HostedAuthClient::subscribe(SignInEvent event, Handler handler) {
    const int id = nextHandler_++;
    handlers_[event].emplace(id, std::move(handler));
    std::weak_ptr<bool> alive = alive_;
    return [this, alive, event, id] {
        if (auto a = alive.lock(); a && *a)
            handlers_[event].erase(id);
    };
}

void HostedAuthClient::emitEvent(SignInEvent event, const std::optional<SignInUser>& user) {
    const auto handlers = handlers_[event];
    for (const auto& [id, handler] : handlers)
        handler(user);
}

std::unique_ptr<HostedAuthClient::Session> HostedAuthClient::sessionFromJson(const QByteArray& json,
                                                                             const QDateTime& now, bool stored) {
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return nullptr;
    const QJsonObject object = document.object();
    auto session = std::make_unique<Session>();
    session->accessToken = jsonString(object, "access_token");
    session->refreshToken = jsonString(object, "refresh_token");
    if (stored) {
        session->expiresAt =
            QDateTime::fromMSecsSinceEpoch(object.value(QStringLiteral("expires_at")).toInteger(), Qt::UTC);
    } else {
        const double expiresIn = object.value(QStringLiteral("expires_in")).toDouble(-1);
        if (expiresIn <= 0)
            return nullptr;
        session->expiresAt = now.addMSecs(qint64(expiresIn * 1000));
    }
    const QJsonObject user = object.value(QStringLiteral("user")).toObject();
    session->user.id = jsonString(user, "id");
    const QJsonValue email = user.value(QStringLiteral("email"));
    if (email.isString() && !email.toString().isEmpty())
        session->user.email = email.toString();
    if (session->accessToken.isEmpty() || session->refreshToken.isEmpty() || session->user.id.isEmpty())
        return nullptr;
    return session;
}

// The session is current at once; its item in the keychain follows (calls there run in order, so a later read or
// delete comes after this save).
void HostedAuthClient::startSession(std::unique_ptr<Session> session) {
    session_ = std::move(session);
    QJsonObject user{{QStringLiteral("id"), session_->user.id}};
    if (session_->user.email)
        user.insert(QStringLiteral("email"), *session_->user.email);
    const QJsonObject stored{{QStringLiteral("access_token"), session_->accessToken},
                             {QStringLiteral("refresh_token"), session_->refreshToken},
                             {QStringLiteral("expires_at"), session_->expiresAt.toMSecsSinceEpoch()},
                             {QStringLiteral("user"), user}};
    keychain_.save(sessionItemKey(), QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact)));
    scheduleRefresh();
}

void HostedAuthClient::endSession() {
    refreshTimer_.stop();
    session_.reset();
    keychain_.remove(sessionItemKey());
}

void HostedAuthClient::scheduleRefresh() {
    if (!session_)
        return;
    const qint64 due = QDateTime::currentDateTimeUtc().msecsTo(session_->expiresAt) - kRefreshLeadMs;
    refreshTimer_.start(int(std::clamp<qint64>(due, 0, std::numeric_limits<int>::max())));
}

QCoro::Task<> HostedAuthClient::restoreSession() {
    if (config_.origin.isEmpty())
        co_return;
    auto alive = alive_;
    std::optional<QString> stored;
    {
        auto awaited = keychain_.read(sessionItemKey());
        stored = co_await awaited;
    }
    // A sign-in that finished while the keychain answered holds the newer session.
    if (!*alive || !stored || session_)
        co_return;
    session_ = sessionFromJson(stored->toUtf8(), QDateTime::currentDateTimeUtc(), true);
    if (!session_) {
        keychain_.remove(sessionItemKey());
        co_return;
    }
    // A restored access token may be stale: refresh at once (on a later turn; restoring emits nothing).
    refreshTimer_.start(0);
}

QCoro::Task<> HostedAuthClient::refresh() {
    if (!session_ || refreshing_)
        co_return;
    refreshing_ = true;
    auto alive = alive_;
    const QString refreshToken = session_->refreshToken;
    try {
        auto awaited = exchange({{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                                 {QStringLiteral("refresh_token"), refreshToken},
                                 {QStringLiteral("client_id"), config_.clientId}},
                                QStringLiteral("/auth/v1/token"));
        const SignInUser user = co_await awaited;
        if (!*alive)
            co_return;
        refreshing_ = false;
        emitEvent(SignInEvent::tokenRefreshed, user);
    } catch (const SignInError& error) {
        if (!*alive)
            co_return;
        refreshing_ = false;
        if (!session_ || session_->refreshToken != refreshToken)
            co_return; // signed out or signed in again meanwhile
        if (error.kind() == SignInError::Kind::network || error.status() >= 500) {
            // The service could not be reached or failed: the session stands; try again later.
            refreshTimer_.start(kRefreshRetryMs);
            co_return;
        }
        endSession();
        emitEvent(SignInEvent::signedOut, std::nullopt);
    }
}

QCoro::Task<> HostedAuthClient::signOut() {
    if (!session_)
        co_return;
    endSession();
    emitEvent(SignInEvent::signedOut, std::nullopt);
}

void HostedAuthClient::cancelSignIn() {
    if (listener_)
        listener_->finish({CallbackListener::Result::Kind::cancelled, {}});
}

QCoro::Task<SignInUser> HostedAuthClient::signInWithProvider(QString provider) {
    if (config_.origin.isEmpty())
        throw SignInError::notAvailable();
    auto alive = alive_;
    const QByteArray verifier = randomToken(32);
    const QByteArray challenge = base64Url(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256));
    const QByteArray state = randomToken(16);

    // A new sign-in replaces one still waiting for the browser, which ends as cancelled.
    if (listener_)
        listener_->finish({CallbackListener::Result::Kind::cancelled, {}});
    auto* listener = new CallbackListener(state, config_.callbackTimeoutMs, config_.callbackIdleMs);
    listener->setParent(this);
    listener_ = listener;
    std::unique_ptr<CallbackListener, void (*)(CallbackListener*)> owner(listener,
                                                                         [](CallbackListener* l) { l->deleteLater(); });
    if (!listener->isListening())
        throw SignInError(SignInError::Kind::service, "The sign-in could not listen for the browser");
    const QString redirectUri = QStringLiteral("http://127.0.0.1:%1/callback").arg(listener->port());

    QUrl authorize(config_.origin + QStringLiteral("/auth/v1/authorize"));
    QUrlQuery query;
    const auto add = [&query](const QString& name, const QString& value) {
        query.addQueryItem(name, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    };
    add(QStringLiteral("provider"), provider);
    add(QStringLiteral("client_id"), config_.clientId);
    add(QStringLiteral("redirect_uri"), redirectUri);
    add(QStringLiteral("response_type"), QStringLiteral("code"));
    add(QStringLiteral("code_challenge"), QString::fromLatin1(challenge));
    add(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    add(QStringLiteral("state"), QString::fromLatin1(state));
    authorize.setQuery(query);
    if (!config_.openUrl || !config_.openUrl(authorize))
        throw SignInError(SignInError::Kind::service, "The browser could not be opened");

    const CallbackListener::Result result = co_await listener->wait();
    if (!*alive)
        throw SignInError(SignInError::Kind::cancelled, "The sign-in client is gone");
    if (result.kind != CallbackListener::Result::Kind::code)
        throw SignInError(SignInError::Kind::cancelled, "The sign-in was not finished in the browser");

    auto awaited = exchange({{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                             {QStringLiteral("code"), result.code},
                             {QStringLiteral("code_verifier"), QString::fromLatin1(verifier)},
                             {QStringLiteral("redirect_uri"), redirectUri},
                             {QStringLiteral("client_id"), config_.clientId}},
                            QStringLiteral("/auth/v1/token"));
    const SignInUser user = co_await awaited;
    if (*alive)
        emitEvent(SignInEvent::signedIn, user);
    co_return user;
}

QCoro::Task<SignInUser> HostedAuthClient::verify(QString twoStepToken, QString code) {
    if (config_.origin.isEmpty())
        throw SignInError::notAvailable();
    auto alive = alive_;
    auto awaited = exchange({{QStringLiteral("two_step_token"), twoStepToken},
                             {QStringLiteral("code"), code},
                             {QStringLiteral("client_id"), config_.clientId}},
                            QStringLiteral("/auth/v1/two-step"));
    const SignInUser user = co_await awaited;
    if (*alive)
        emitEvent(SignInEvent::signedIn, user);
    co_return user;
}

// One POST to the sign-in service; a session in the answer becomes the current one.
QCoro::Task<SignInUser> HostedAuthClient::exchange(QList<std::pair<QString, QString>> form, QString path) {
    if (!manager_)
        manager_ = std::make_unique<QNetworkAccessManager>();
    auto alive = alive_;
    QNetworkRequest request(QUrl(config_.origin + path));
    request.setTransferTimeout(kRequestTimeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json"));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // Codes, verifiers and refresh tokens are for this origin only.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);

    BoundedAnswer reply;
    {
        auto awaited = readBoundedAnswer(manager_->post(request, formBody(form)), kMaxAnswerBytes, config_.timeLimitMs);
        reply = co_await awaited;
    }
    if (!*alive)
        throw SignInError(SignInError::Kind::cancelled, "The sign-in client is gone");

    if (reply.error == FetchError::dataLengthExceedsMaximum)
        throw SignInError(SignInError::Kind::service, "The sign-in service's answer is too large");
    if (reply.error == FetchError::timeout)
        throw SignInError(SignInError::Kind::network, "The sign-in service did not answer in time");
    if (reply.error != FetchError::none || !reply.status ||
        (reply.networkError != QNetworkReply::NoError && int(reply.networkError) < 200))
        throw SignInError(SignInError::Kind::network, "The sign-in service could not be reached");
    const std::optional<int> status = reply.status;
    const QByteArray body = reply.body;
    const QJsonObject answer = QJsonDocument::fromJson(body).object();
    if (*status == 403 && jsonString(answer, "error") == QLatin1String("two_step_required")) {
        const QString token = jsonString(answer, "two_step_token");
        if (token.isEmpty())
            throw SignInError(SignInError::Kind::service,
                              "The sign-in service asked for a second step without a token");
        throw SignInError(SignInError::Kind::twoStepRequired, "A second sign-in step is required", token);
    }
    if (*status != 200)
        throw SignInError(SignInError::Kind::service, "The sign-in service refused the request", {}, *status);
    auto session = sessionFromJson(body, QDateTime::currentDateTimeUtc(), false);
    if (!session)
        throw SignInError(SignInError::Kind::service, "The sign-in service's answer is not a session");
    const SignInUser user = session->user;
    startSession(std::move(session));
    co_return user;
}

} // namespace quillmark
