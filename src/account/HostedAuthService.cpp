#include "account/HostedAuthService.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace quillmark {

std::optional<QString> extractJWTSubject(const std::optional<QString>& token) {
    if (!token)
        return std::nullopt;
    const QStringList pieces = token->split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (pieces.size() != 3)
        return std::nullopt;
    QString middle = pieces[1];
    middle.replace(QLatin1Char('-'), QLatin1Char('+')).replace(QLatin1Char('_'), QLatin1Char('/'));
    while (middle.size() % 4 != 0)
        middle.append(QLatin1Char('='));
    const auto decoded = QByteArray::fromBase64Encoding(middle.toLatin1(), QByteArray::Base64Encoding |
                                                                               QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*decoded, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue subject = document.object().value(QStringLiteral("sub"));
    if (!subject.isString() || subject.toString().isEmpty())
        return std::nullopt;
    return subject.toString();
}

HostedAuthService::HostedAuthService(Collaborators collaborators) : c_(collaborators) {}

HostedAuthService::~HostedAuthService() {
    *alive_ = false;
}

// Every assignment reaches the observers, also one that keeps the value.
void HostedAuthService::setLoggedIn(bool value) {
    isLoggedIn_ = value;
    const auto observers = loginObservers_;
    for (const auto& [token, observer] : observers)
        observer(value);
    published();
}

void HostedAuthService::setUserEmail(std::optional<QString> value) {
    userEmail_ = std::move(value);
    published();
}

void HostedAuthService::setCurrentUserID(std::optional<QString> value) {
    currentUserID_ = std::move(value);
    published();
}

void HostedAuthService::setShowLoginRequired(bool show) {
    showLoginRequired_ = show;
    published();
}

void HostedAuthService::published() {
    const auto observers = stateObservers_;
    for (const auto& [token, observer] : observers)
        observer();
}

int HostedAuthService::observeLoggedIn(LoginObserver observer) {
    observer(isLoggedIn_);
    loginObservers_.emplace(nextToken_, std::move(observer));
    return nextToken_++;
}

void HostedAuthService::removeLoginObserver(int token) {
    loginObservers_.erase(token);
}

int HostedAuthService::observeState(StateObserver observer) {
    stateObservers_.emplace(nextToken_, std::move(observer));
    return nextToken_++;
}

void HostedAuthService::removeStateObserver(int token) {
    stateObservers_.erase(token);
}

// Runs up to its first wait before it returns to the caller: the new id is set and both keychain calls (the read
// of the stored id, when it is needed, then the save of the new one) are queued by then, so the stored id read is
// the one from before this resolution whatever is saved afterwards. Only the cached fallback, allowed at launch,
// waits for the keychain before the id is known.
QCoro::Task<bool> HostedAuthService::resolveAccountIdentity(std::optional<SignInUser> user, bool allowCachedFallback) {
    auto alive = alive_;
    std::optional<QString> candidate;
    if (user)
        candidate = user->id;
    else
        candidate = extractJWTSubject(currentAccessToken());
    if (!candidate) {
        if (!allowCachedFallback)
            co_return false;
        auto awaited = c_.keychain.read(cachedUserIDAccount());
        candidate = co_await awaited;
        if (!*alive || !candidate)
            co_return false;
    }
    const QString trimmed = candidate->trimmed();
    if (trimmed.isEmpty())
        co_return false;
    std::optional<QString> previous = currentUserID_;
    std::optional<QCoro::Task<std::optional<QString>>> stored;
    if (!previous)
        stored = c_.keychain.read(cachedUserIDAccount());
    setCurrentUserID(trimmed);
    c_.keychain.save(cachedUserIDAccount(), trimmed);
    if (stored)
        previous = co_await *stored;
    co_return previous && !previous->isEmpty() && *previous != trimmed;
}

QCoro::Task<> HostedAuthService::purge() {
    auto awaited = c_.sharedSync.purgeForLogout();
    co_await awaited;
}

QCoro::Task<> HostedAuthService::initialize() {
    auto alive = alive_;
    {
        auto awaited = c_.client.restoreSession();
        co_await awaited;
    }
    if (!*alive)
        co_return;
    if (c_.client.isSignedIn()) {
        const std::optional<SignInUser> user = c_.client.currentUser();
        bool changed = false;
        {
            auto awaited = resolveAccountIdentity(user, true);
            changed = co_await awaited;
        }
        if (!*alive)
            co_return;
        setLoggedIn(true);
        setUserEmail(user ? user->email : std::nullopt);
        if (userEmail_)
            c_.keychain.save(cachedUserEmailAccount(), *userEmail_);
        if (changed) {
            auto awaited = purge();
            co_await awaited;
            if (!*alive)
                co_return;
        }
    } else {
        std::optional<QString> cached;
        {
            auto awaited = c_.keychain.read(cachedUserIDAccount());
            cached = co_await awaited;
        }
        if (!*alive)
            co_return;
        // A sign-in that finished while the keychain answered has set the state: it stands.
        if (!isLoggedIn_) {
            setLoggedIn(false);
            setUserEmail(std::nullopt);
            setCurrentUserID(cached);
        }
    }
    // The handlers hold the service weakly: an event after it is gone does nothing.
    std::weak_ptr<bool> weak = alive;
    eventUnsubscribers_.clear();
    eventUnsubscribers_.push_back(c_.client.subscribe(SignInEvent::signedIn, [this, weak](std::optional<SignInUser> u) {
        if (auto a = weak.lock(); a && *a)
            handleSignedInEvent(std::move(u));
    }));
    eventUnsubscribers_.push_back(
        c_.client.subscribe(SignInEvent::tokenRefreshed, [this, weak](std::optional<SignInUser> u) {
            if (auto a = weak.lock(); a && *a)
                handleTokenRefreshedEvent(std::move(u));
        }));
    eventUnsubscribers_.push_back(c_.client.subscribe(SignInEvent::signedOut, [this, weak](std::optional<SignInUser>) {
        if (auto a = weak.lock(); a && *a)
            handleSignedOutEvent();
    }));
}

void HostedAuthService::handleSignedInEvent(std::optional<SignInUser> user) {
    auto alive = alive_;
    c_.scheduler.nextTurn([this, alive, user] {
        if (*alive)
            signedInTask(user, false);
    });
}

void HostedAuthService::handleTokenRefreshedEvent(std::optional<SignInUser> user) {
    auto alive = alive_;
    c_.scheduler.nextTurn([this, alive, user] {
        if (*alive)
            signedInTask(user, true);
    });
}

QCoro::Task<> HostedAuthService::signedInTask(std::optional<SignInUser> user, bool refreshed) {
    auto alive = alive_;
    bool changed = false;
    {
        auto awaited = resolveAccountIdentity(user, false);
        changed = co_await awaited;
    }
    if (!*alive)
        co_return;
    setLoggedIn(true);
    setUserEmail(user ? user->email : std::nullopt);
    if (user && user->email)
        c_.keychain.save(cachedUserEmailAccount(), *user->email);
    if (changed) {
        auto awaited = purge();
        co_await awaited;
        if (!*alive)
            co_return;
    }
    if (!refreshed)
        co_return;
    c_.sse.start();
    {
        auto awaited = c_.sharedSync.sync();
        co_await awaited;
    }
}

void HostedAuthService::handleSignedOutEvent() {
    auto alive = alive_;
    c_.scheduler.nextTurn([this, alive] {
        if (!*alive)
            return;
        setLoggedIn(false);
        setUserEmail(std::nullopt);
    });
}

// The state is set before this returns; whether the account changed is known once the keychain has answered, in
// the task that follows.
void HostedAuthService::handleSignInSuccess(const SignInUser& user) {
    auto resolving = std::make_shared<QCoro::Task<bool>>(resolveAccountIdentity(user, false));
    setLoggedIn(true);
    setUserEmail(user.email);
    if (user.email)
        c_.keychain.save(cachedUserEmailAccount(), *user.email);
    auto alive = alive_;
    c_.scheduler.nextTurn([this, alive, resolving] {
        if (*alive)
            signInSuccessTask(resolving);
    });
}

QCoro::Task<> HostedAuthService::signInSuccessTask(std::shared_ptr<QCoro::Task<bool>> resolving) {
    auto alive = alive_;
    const bool accountChanged = co_await *resolving;
    if (!*alive)
        co_return;
    if (accountChanged) {
        auto awaited = purge();
        co_await awaited;
        if (!*alive)
            co_return;
    }
    c_.sharedSync.start();
    {
        auto awaited = c_.sharedSync.sync();
        co_await awaited;
    }
    if (!*alive)
        co_return;
    c_.sse.start();
}

QCoro::Task<> HostedAuthService::signOut() {
    auto alive = alive_;
    isManualSignOut_ = true;
    setCurrentUserID(std::nullopt);
    c_.keychain.remove(cachedUserIDAccount());
    try {
        auto awaited = c_.client.signOut();
        co_await awaited;
    } catch (...) {
        // The session is ended locally whatever the client says.
    }
    if (!*alive)
        co_return;
    setLoggedIn(false);
    setUserEmail(std::nullopt);
    c_.keychain.remove(cachedUserEmailAccount());
    {
        auto awaited = purge();
        co_await awaited;
    }
    if (!*alive)
        co_return;
    isManualSignOut_ = false;
}

} // namespace quillmark
