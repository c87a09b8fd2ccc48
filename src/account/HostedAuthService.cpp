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

bool HostedAuthService::resolveAccountIdentity(const std::optional<SignInUser>& user, bool allowCachedFallback) {
    std::optional<QString> candidate;
    if (user)
        candidate = user->id;
    else
        candidate = extractJWTSubject(currentAccessToken());
    if (!candidate) {
        if (!allowCachedFallback)
            return false;
        candidate = c_.keychain.read(cachedUserIDAccount());
        if (!candidate)
            return false;
    }
    const QString trimmed = candidate->trimmed();
    if (trimmed.isEmpty())
        return false;
    std::optional<QString> previous = currentUserID_;
    if (!previous)
        previous = c_.keychain.read(cachedUserIDAccount());
    const bool changed = previous && !previous->isEmpty() && *previous != trimmed;
    setCurrentUserID(trimmed);
    c_.keychain.save(cachedUserIDAccount(), trimmed);
    return changed;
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
        const bool changed = resolveAccountIdentity(user, true);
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
        setLoggedIn(false);
        setUserEmail(std::nullopt);
        setCurrentUserID(c_.keychain.read(cachedUserIDAccount()));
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
    const bool changed = resolveAccountIdentity(user, false);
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

void HostedAuthService::handleSignInSuccess(const SignInUser& user) {
    const bool changed = resolveAccountIdentity(user, false);
    setLoggedIn(true);
    setUserEmail(user.email);
    if (user.email)
        c_.keychain.save(cachedUserEmailAccount(), *user.email);
    auto alive = alive_;
    c_.scheduler.nextTurn([this, alive, changed] {
        if (*alive)
            signInSuccessTask(changed);
    });
}

QCoro::Task<> HostedAuthService::signInSuccessTask(bool accountChanged) {
    auto alive = alive_;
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
