// A sign-in and then a signed-in launch through the program's account composition, with the Secret Service of
// the session bus the test gives this process, against the loopback stand-in service. While the account waits
// for the keychain and the service, the main thread's event loop must keep turning.
//
// Output lines: SIGNEDIN <id>, STORED <0|1> (the session item after the sign-in), RESTORED <id> <e-mail>,
// REFRESHED (the restored session was refreshed), LONGEST-GAP-MS <n>, then DONE; or FAIL <why>.
// Exit status 0 when every step passed.

#include "account/HostedAuthClient.h"
#include "account/HostedAuthService.h"
#include "account/Keychain.h"
#include "account/SharedLibrarySyncService.h"
#include "app/AccountComposition.h"
#include "library/SharedSnippetCache.h"
#include "support/Clock.h"
#include "support/EventLoopGapMeter.h"
#include "support/FakeUserDefaults.h"
#include "support/LoopbackService.h"
#include "support/NotificationCenter.h"
#include "support/Scheduler.h"
#include "support/TestDatabase.h"
#include "support/WaitUntil.h"

#include <QCoro/QCoroTask>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <cstdio>

using namespace quillmark;

namespace {

void writeLine(const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

template <class T> struct Result {
    bool done = false;
    std::optional<T> value;
    QString error;
};

template <class T> QCoro::Task<> capture(QCoro::Task<T> task, Result<T>* result) {
    try {
        result->value = co_await task;
    } catch (const std::exception& e) {
        result->error = QString::fromUtf8(e.what());
    }
    result->done = true;
}

struct Launch {
    Launch(const QString& origin, test::ScriptedBrowser& browser, SharedSnippetCache& cache)
        : scheduler(QCoreApplication::instance()),
          services(AccountServices::compose(
              {origin, QStringLiteral("pk-test"), browser.opener()},
              {keychain, scheduler, notifications, defaults, cache, Clock::system(), nullptr})) {}

    FakeUserDefaults defaults;
    NotificationCenter notifications;
    QtScheduler scheduler;
    SecretServiceKeychain keychain;
    std::unique_ptr<AccountServices> services;
};

QCoro::Task<bool> initialize(AuthService& auth) {
    auto awaited = auth.initialize();
    co_await awaited;
    co_return true;
}

// Every sync asked for has run (a composition must not go with its requests on their way).
bool settled(AccountServices& account, test::LoopbackService& service, int syncs) {
    SharedLibrarySyncService* sync = account.librarySync();
    return test::waitUntil(
        [&] {
            return service.requestsTo("/api/v1/me/sync").size() >= syncs && !sync->isSessionRunning() &&
                   !sync->isSyncPending();
        },
        std::chrono::seconds(30));
}

int fail(const QString& why) {
    writeLine(QStringLiteral("FAIL ") + why);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    test::LoopbackService service;
    service.addUser({QStringLiteral("user-1"), QStringLiteral("one@example.org"), QString()});
    test::ScriptedBrowser browser;
    TestDatabase database;
    SharedSnippetCache cache(database.queue());
    SecretServiceKeychain keychain;
    test::EventLoopGapMeter meter;
    const auto deadline = std::chrono::seconds(30);

    // The program has made requests before anyone signs in (the update checks at launch): Qt's network stack
    // loads its plugins and settings at its first request, on this thread, and that is no part of the sign-in.
    {
        QNetworkAccessManager manager;
        std::unique_ptr<QNetworkReply> warmUp(manager.get(QNetworkRequest(QUrl(service.origin() + "/"))));
        test::waitUntil([&] { return warmUp->isFinished(); }, deadline);
    }

    {
        Launch launch(service.origin(), browser, cache);
        AuthService& auth = launch.services->auth();
        meter.start();
        Result<bool> initialized;
        capture(initialize(auth), &initialized);
        if (!test::waitUntil([&] { return initialized.done; }, deadline))
            return fail(QStringLiteral("the first launch did not finish"));
        if (auth.isLoggedIn())
            return fail(QStringLiteral("signed in before the sign-in"));

        Result<SignInUser> signedIn;
        capture(auth.signInClient().signInWithProvider(QStringLiteral("google")), &signedIn);
        if (!test::waitUntil([&] { return signedIn.done; }, deadline) || !signedIn.value)
            return fail(QStringLiteral("the sign-in did not finish: ") + signedIn.error);
        auth.handleSignInSuccess(*signedIn.value);
        writeLine(QStringLiteral("SIGNEDIN ") + auth.currentUserID().value_or(QString()));

        // Queued after the account's own calls, so it reads what they saved.
        Result<std::optional<QString>> stored;
        capture(keychain.read(HostedAuthClient::sessionItemKey()), &stored);
        Result<std::optional<QString>> cachedId;
        capture(keychain.read(HostedAuthService::cachedUserIDAccount()), &cachedId);
        if (!test::waitUntil([&] { return stored.done && cachedId.done; }, deadline))
            return fail(QStringLiteral("the keychain did not answer after the sign-in"));
        writeLine(QStringLiteral("STORED %1").arg(stored.value && *stored.value && !(*stored.value)->isEmpty()));
        if (!cachedId.value || *cachedId.value != QStringLiteral("user-1"))
            return fail(QStringLiteral("the account's id was not cached"));
        if (!settled(*launch.services, service, 1))
            return fail(QStringLiteral("the sync after the sign-in did not end"));
        meter.stop();
    }

    {
        Launch launch(service.origin(), browser, cache);
        AuthService& auth = launch.services->auth();
        const int exchanges = int(service.requestsTo("/auth/v1/token").size());
        const int syncsBefore = int(service.requestsTo("/api/v1/me/sync").size());
        meter.start();
        Result<bool> initialized;
        capture(initialize(auth), &initialized);
        if (!test::waitUntil([&] { return initialized.done; }, deadline))
            return fail(QStringLiteral("the signed-in launch did not finish"));
        if (!auth.isLoggedIn())
            return fail(QStringLiteral("the stored session was not restored"));
        writeLine(QStringLiteral("RESTORED ") + auth.currentUserID().value_or(QString()) + QLatin1Char(' ') +
                  auth.userEmail().value_or(QString()));
        if (!test::waitUntil([&] { return service.requestsTo("/auth/v1/token").size() > exchanges; }, deadline))
            return fail(QStringLiteral("the restored session was not refreshed"));
        writeLine(QStringLiteral("REFRESHED"));
        // The refreshed session replaces the stored one before anything later is read.
        Result<std::optional<QString>> stored;
        capture(keychain.read(HostedAuthClient::sessionItemKey()), &stored);
        if (!test::waitUntil([&] { return stored.done; }, deadline) || !stored.value || !*stored.value)
            return fail(QStringLiteral("no session stored after the refresh"));
        if (!settled(*launch.services, service, syncsBefore))
            return fail(QStringLiteral("a sync after the launch did not end"));
        meter.stop();
    }
    writeLine(QStringLiteral("LONGEST-GAP-MS %1").arg(meter.longestMs()));
    writeLine(QStringLiteral("DONE"));
    return 0;
}
