#pragma once

#include "account/Keychain.h"
#include "account/SignInClient.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>

namespace quillmark {

// The hosted sign-in client on Linux: OAuth 2.0 authorization code with PKCE (S256) in the user's browser,
// the browser coming back to a one-shot listener on 127.0.0.1 (a port the system picks). Under the origin:
// "GET /auth/v1/authorize", "POST /auth/v1/token" (code and refresh grants) and "POST /auth/v1/two-step".
// The session (its refresh and access tokens) lives in memory and in one Secret Service item, nowhere else;
// the client refreshes it 60 s before it expires and once after a restore, and a refused refresh ends it.
// Logs nothing. Main thread.
class HostedAuthClient final : public QObject, public SignInClient {
    Q_OBJECT
public:
    // Opens an address in the user's browser; false when it could not.
    using UrlOpener = std::function<bool(const QUrl&)>;

    struct Config {
        // Scheme and host of the sign-in service; empty: sign-in is not available and nothing is touched.
        QString origin;
        // The publishable key of the sign-in service, sent as client_id.
        QString clientId;
        UrlOpener openUrl;
        // How long the browser has to come back.
        int callbackTimeoutMs = 10 * 60 * 1000;
        // How long a connection to the listener may stay open without having sent its whole request.
        int callbackIdleMs = 5000;
        // The longest one exchange with the sign-in service may take as a whole.
        int timeLimitMs = 60000;
    };

    static QString sessionItemKey() { return QStringLiteral("session"); }

    HostedAuthClient(Config config, Keychain& keychain, QObject* parent = nullptr);
    ~HostedAuthClient() override;

    QCoro::Task<> restoreSession() override;
    bool isSignedIn() const override { return session_ != nullptr; }
    std::optional<SignInUser> currentUser() const override;
    std::optional<QString> accessToken() const override;
    Unsubscribe subscribe(SignInEvent event, Handler handler) override;
    QCoro::Task<> signOut() override;
    QCoro::Task<SignInUser> signInWithProvider(QString provider) override;
    QCoro::Task<SignInUser> verify(QString twoStepToken, QString code) override;
    bool canSignIn() const override { return !config_.origin.isEmpty(); }
    void cancelSignIn() override;

    // The port of the listener of a sign-in in progress, 0 when none listens.
    quint16 callbackPort() const;
    // The connections the listener holds open now (never more than a few).
    int callbackConnections() const;

private:
    struct Session {
        QString accessToken;
        QString refreshToken;
        QDateTime expiresAt;
        SignInUser user;
    };

    QCoro::Task<SignInUser> exchange(QList<std::pair<QString, QString>> form, QString path);
    QCoro::Task<> refresh();
    void startSession(std::unique_ptr<Session> session);
    void endSession();
    void scheduleRefresh();
    void emitEvent(SignInEvent event, const std::optional<SignInUser>& user);
    static std::unique_ptr<Session> sessionFromJson(const QByteArray& json, const QDateTime& now, bool stored);

    Config config_;
    Keychain& keychain_;
    std::unique_ptr<QNetworkAccessManager> manager_;
    std::unique_ptr<Session> session_;
    QTimer refreshTimer_;
    bool refreshing_ = false;
    std::map<SignInEvent, std::map<int, Handler>> handlers_;
    int nextHandler_ = 1;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    class CallbackListener;
    QPointer<CallbackListener> listener_;
};

} // namespace quillmark
