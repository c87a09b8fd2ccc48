#pragma once

// A stand-in for Quillmark's service on 127.0.0.1, on a thread of its own: the sign-in endpoints (PKCE
// authorization code, refresh, two-step), and under "/api/v1" the sync pages, the event stream, unsubscribe,
// shared-snippet deletion and member lists, every one checking its bearer token. Every request is kept
// raw. A test may also answer requests itself through a handler that is asked first.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QThread;

namespace quillmark::test {

struct LoopbackRequest {
    QByteArray method;
    QByteArray target;                    // as sent, query included
    QByteArray path;                      // without the query
    QMap<QByteArray, QByteArray> headers; // names lower-cased
    QByteArray body;
    QByteArray raw; // the whole request as it arrived

    // A query value decoded to its bytes; none when absent.
    std::optional<QByteArray> queryValue(const QByteArray& name) const;
};

struct LoopbackResponse {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    static LoopbackResponse json(int status, const QByteArray& body) {
        return {status, {{"Content-Type", "application/json"}}, body};
    }
};

class LoopbackService {
public:
    struct User {
        QString id;
        QString email;
        QString twoStepCode; // empty: no second step
    };
    using Handler = std::function<std::optional<LoopbackResponse>(const LoopbackRequest&)>;

    LoopbackService();
    ~LoopbackService();
    LoopbackService(const LoopbackService&) = delete;
    LoopbackService& operator=(const LoopbackService&) = delete;

    QString origin() const;

    // The user every provider signs in (the last one added).
    void addUser(User user);
    // A valid access token for a user, as a sign-in would have issued it.
    QString issueAccessToken(const QString& userId);
    // Lifetime of the access tokens issued from now on.
    void setTokenLifetime(int seconds);
    void setRefuseRefresh(bool refuse);
    void setHandler(Handler handler);
    // Pages of "/me/sync": the first without a cursor, each next one for the previous page's "nextCursor".
    void setSyncPages(QList<QJsonObject> pages);
    // The next `count` sync requests answer 429 with this "Retry-After".
    void setSyncRateLimit(int count, QByteArray retryAfter);
    void setMembers(QByteArray json);
    // Writes a frame to every open "/me/events" stream.
    void pushEvent(const QByteArray& frame);
    int openEventStreams() const;

    QList<LoopbackRequest> requests() const;
    QList<LoopbackRequest> requestsTo(const QByteArray& path) const;
    // Code exchanges whose verifier matched the S256 challenge of the authorization.
    int verifiedChallenges() const;
    // Access tokens issued so far, oldest first.
    QStringList issuedAccessTokens() const;
    // Everything secret the service handed out or took in: codes, verifiers, tokens.
    QStringList secretsSeen() const;

private:
    class Worker;
    struct State;
    std::shared_ptr<State> state_;
    std::unique_ptr<QThread> thread_;
    Worker* worker_ = nullptr;
    quint16 port_ = 0;
};

// The user's browser for sign-in tests: opening the authorize address follows the service's redirect to the
// loopback callback, as a browser does, optionally first with a wrong state. Main thread.
class ScriptedBrowser {
public:
    ScriptedBrowser();
    ~ScriptedBrowser();

    // The opener to give the sign-in client.
    std::function<bool(const QUrl&)> opener();

    bool wrongStateFirst = false;
    // Never come back (the user closed the browser).
    bool abandon = false;
    QList<QUrl> opened;
    QList<QUrl> callbacks;
    QList<int> callbackStatuses;

private:
    void follow(const QUrl& url);
    struct Private;
    std::unique_ptr<Private> d_;
};

} // namespace quillmark::test
