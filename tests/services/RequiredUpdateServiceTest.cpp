#include "services/RequiredUpdateService.h"

#include "EnvelopeFixtures.h"
#include "support/Clock.h"
#include "support/FakeUserDefaults.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QTimer>

#include <gtest/gtest.h>

using namespace quillmark;
using quillmark::test::EnvelopeSpec;
using quillmark::test::kOrigin;
using Kind = RequiredUpdateStatus::Kind;

namespace {

// A policy request that answers when the test says so.
struct FakeFetch {
    QList<FetchCompletion> pending;
    int calls = 0;

    PolicyFetch function() {
        return [this](FetchCompletion completion) {
            ++calls;
            pending.append(std::move(completion));
        };
    }
    void answer(const QByteArray& body) { pending.takeFirst()(FetchResult{body, FetchError::none}); }
    void fail(FetchError error = FetchError::transport) { pending.takeFirst()(FetchResult{{}, error}); }
};

class RequiredUpdateServiceTest : public ::testing::Test {
protected:
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    FakeUserDefaults defaults;
    FakeFetch fetch;
    const QString storedKey = QString::fromLatin1(RequiredUpdateService::storedPolicyKey);

    EnvelopeSpec spec() const {
        EnvelopeSpec s;
        s.now = clock->now();
        return s;
    }

    std::unique_ptr<RequiredUpdateService> makeService(const QString& installed = "239") {
        return std::make_unique<RequiredUpdateService>(installed, SystemVersion{14, 0, 0}, &defaults, clock,
                                                       fetch.function(), kOrigin);
    }

    // One complete check answered with `body`.
    void checkWith(RequiredUpdateService& service, const QByteArray& body) {
        service.checkPolicy();
        ASSERT_EQ(fetch.pending.size(), 1);
        fetch.answer(body);
    }

    static QTimer* timerOf(RequiredUpdateService& service, const char* name) {
        return service.findChild<QTimer*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
    }
};

TEST_F(RequiredUpdateServiceTest, AcceptsAValidAnswerStoresItsBytesAndPublishes) {
    auto service = makeService();
    EXPECT_EQ(service->status().kind, Kind::checking);
    auto statusSpy = test::countEmissions(service.get(), &RequiredUpdateService::statusChanged);
    auto checkingSpy = test::countEmissions(service.get(), &RequiredUpdateService::isCheckingChanged);

    // Spacing and key order as the server wrote them: what is stored is the answer, not a re-encoding.
    const QByteArray body = "  " + spec().json() + "\n";
    service->checkPolicy();
    EXPECT_TRUE(service->isChecking());
    fetch.answer(body);

    EXPECT_EQ(service->status().kind, Kind::required);
    EXPECT_FALSE(service->isChecking());
    EXPECT_FALSE(service->usingCachedPolicy());
    EXPECT_EQ(service->lastCheckedAt(), clock->now());
    EXPECT_EQ(defaults.data(storedKey), body);
    EXPECT_EQ(*statusSpy, 1);
    EXPECT_EQ(*checkingSpy, 2);
}

TEST_F(RequiredUpdateServiceTest, HeldValidPolicyRefusesALowerRevision) {
    auto service = makeService();
    checkWith(*service, spec().json());
    const QByteArray stored = *defaults.data(storedKey);

    clock->advance(60);
    auto lower = spec();
    lower.revision = 4;
    lower.blockedThroughBuild = 1; // would allow this build, if it were accepted
    checkWith(*service, lower.json());

    EXPECT_EQ(service->envelope()->policy.revision, 5);
    EXPECT_TRUE(service->usingCachedPolicy());
    EXPECT_EQ(service->status().kind, Kind::required);
    EXPECT_EQ(defaults.data(storedKey), stored);
}

TEST_F(RequiredUpdateServiceTest, SameRevisionMustKeepThePolicy) {
    auto service = makeService();
    const QDateTime first = clock->now();
    checkWith(*service, spec().json());

    clock->advance(120);
    auto changed = spec();
    changed.messageEn = "Another message";
    checkWith(*service, changed.json());
    EXPECT_EQ(service->envelope()->policy.messageEn, EnvelopeSpec().messageEn);
    EXPECT_TRUE(service->usingCachedPolicy());
    EXPECT_EQ(service->lastCheckedAt(), first);

    auto later = spec(); // same policy, issued now: later than the held one
    checkWith(*service, later.json());
    EXPECT_FALSE(service->usingCachedPolicy());
    EXPECT_EQ(service->envelope()->checkedAt, EnvelopeSpec::iso(clock->now()));
    EXPECT_EQ(service->lastCheckedAt(), clock->now());
}

TEST_F(RequiredUpdateServiceTest, OlderIssueTimeIsRefused) {
    auto service = makeService();
    checkWith(*service, spec().json());
    auto older = spec();
    older.checkedOffsetSeconds = -10;
    checkWith(*service, older.json());
    EXPECT_TRUE(service->usingCachedPolicy());
    EXPECT_EQ(service->envelope()->checkedAt, EnvelopeSpec::iso(clock->now()));
}

TEST_F(RequiredUpdateServiceTest, ExpiredHeldEnvelopeImposesNothing) {
    auto service = makeService();
    auto shortLived = spec();
    shortLived.expiresOffsetSeconds = 30;
    checkWith(*service, shortLived.json());

    clock->advance(60);
    auto lower = spec();
    lower.revision = 4;
    checkWith(*service, lower.json());
    EXPECT_EQ(service->envelope()->policy.revision, 4);
    EXPECT_FALSE(service->usingCachedPolicy());
}

TEST_F(RequiredUpdateServiceTest, FailureKeepsAValidCopyAndDropsAnInvalidOne) {
    auto service = makeService();
    checkWith(*service, spec().json());

    service->checkPolicy();
    fetch.fail();
    EXPECT_EQ(service->status().kind, Kind::required);
    EXPECT_TRUE(service->usingCachedPolicy());
    EXPECT_TRUE(defaults.contains(storedKey));

    service->checkPolicy();
    fetch.answer(QByteArray(RequiredUpdateService::maxPolicyBytes + 1, ' '));
    EXPECT_TRUE(service->envelope()) << "an oversized answer is a failure like any other";

    clock->advance(3601); // past expiresAt
    service->checkPolicy();
    fetch.fail(FetchError::timeout);
    EXPECT_EQ(service->status().kind, Kind::unavailable);
    EXPECT_FALSE(service->usingCachedPolicy());
    EXPECT_FALSE(service->envelope());
    EXPECT_FALSE(defaults.contains(storedKey));
}

TEST_F(RequiredUpdateServiceTest, FirstLaunchWithoutNetworkEndsUnavailableAndStoresNothing) {
    auto service = makeService();
    service->start();
    EXPECT_EQ(fetch.calls, 0) << "the first check runs on a later turn of the event loop";
    test::drainEvents();
    ASSERT_EQ(fetch.calls, 1);
    fetch.fail();
    EXPECT_EQ(service->status().kind, Kind::unavailable);
    EXPECT_TRUE(defaults.storedValues().isEmpty());
    service->stop();
}

TEST_F(RequiredUpdateServiceTest, LoadsAStoredEnvelopeAtLaunch) {
    defaults.set(storedKey, spec().json());
    auto service = makeService();
    EXPECT_EQ(service->status().kind, Kind::required);
    EXPECT_TRUE(service->usingCachedPolicy());
    EXPECT_EQ(fetch.calls, 0);

    auto later = spec();
    clock->advance(10);
    later.now = clock->now();
    checkWith(*service, later.json());
    EXPECT_FALSE(service->usingCachedPolicy());
    EXPECT_TRUE(service->lastCheckedAt());
}

TEST_F(RequiredUpdateServiceTest, StoredEnvelopeThatExpiredWaitsForTheFirstCheck) {
    auto old = spec();
    old.expiresOffsetSeconds = 60;
    defaults.set(storedKey, old.json());
    clock->advance(120);
    auto service = makeService();
    EXPECT_EQ(service->status().kind, Kind::checking);
    EXPECT_TRUE(defaults.contains(storedKey)) << "kept until a check decides";
    service->checkPolicy();
    fetch.fail();
    EXPECT_EQ(service->status().kind, Kind::unavailable);
    EXPECT_FALSE(defaults.contains(storedKey));
}

TEST_F(RequiredUpdateServiceTest, ExpiryTimerDropsTheEnvelopeWhenItExpires) {
    auto service = makeService();
    service->start();
    test::drainEvents();
    auto soon = spec();
    soon.expiresOffsetSeconds = 3;
    fetch.answer(soon.json());
    ASSERT_EQ(service->status().kind, Kind::required);

    QTimer* expiry = timerOf(*service, "requiredUpdateExpiry");
    ASSERT_TRUE(expiry);
    EXPECT_TRUE(expiry->isActive());
    EXPECT_EQ(expiry->interval(), 3000);

    clock->advance(3);
    QMetaObject::invokeMethod(expiry, "timeout");
    EXPECT_EQ(service->status().kind, Kind::unavailable);
    EXPECT_FALSE(defaults.contains(storedKey));
    EXPECT_FALSE(service->usingCachedPolicy());
    service->stop();
}

TEST_F(RequiredUpdateServiceTest, ExpiryAlreadyPastFiresAlmostAtOnce) {
    defaults.set(storedKey, spec().json());
    auto service = makeService();
    clock->advance(7200); // the stored envelope expired after loading, before start
    service->start();
    QTimer* expiry = timerOf(*service, "requiredUpdateExpiry");
    ASSERT_TRUE(expiry && expiry->isActive());
    EXPECT_EQ(expiry->interval(), 10);
    EXPECT_TRUE(
        test::waitUntil([&] { return service->status().kind == Kind::unavailable; }, std::chrono::milliseconds(5000)));
    service->stop();
}

TEST_F(RequiredUpdateServiceTest, ExpiryTimerThatFiresBeforeTheWallClockReachesTheExpiryWaitsAgain) {
    // The wall clock stands still while the real timer runs: its first firing finds the envelope still valid.
    auto service = makeService();
    service->start();
    test::drainEvents();
    auto soon = spec();
    soon.now = clock->now().addMSecs(-700);
    soon.expiresOffsetSeconds = 1; // 300 ms after the test clock's now
    fetch.answer(soon.json());
    ASSERT_EQ(service->status().kind, Kind::required);
    QTimer* expiry = timerOf(*service, "requiredUpdateExpiry");
    ASSERT_TRUE(expiry);
    const auto firings = test::countEmissions(expiry, &QTimer::timeout);

    ASSERT_TRUE(test::waitUntil([&] { return *firings >= 1; }, std::chrono::milliseconds(5000)));
    EXPECT_EQ(service->status().kind, Kind::required);
    clock->advance(1);
    EXPECT_TRUE(
        test::waitUntil([&] { return service->status().kind == Kind::unavailable; }, std::chrono::milliseconds(5000)));
    EXPECT_FALSE(defaults.contains(storedKey));
    service->stop();
}

TEST_F(RequiredUpdateServiceTest, ARequiredPolicyEndsWhenItExpiresOnTheRealClock) {
    auto realClock = Clock::system();
    RequiredUpdateService service("239", SystemVersion{14, 0, 0}, &defaults, realClock, fetch.function(), kOrigin);
    service.start();
    test::drainEvents();
    EnvelopeSpec soon;
    soon.now = realClock->now();
    soon.expiresOffsetSeconds = 2;
    const QDateTime expiresAt = soon.now.addSecs(2);
    std::optional<QDateTime> endedAt;
    QObject::connect(&service, &RequiredUpdateService::statusChanged, &service,
                     [&](const RequiredUpdateStatus& status) {
                         if (status.kind == Kind::unavailable && !endedAt)
                             endedAt = realClock->now();
                     });
    fetch.answer(soon.json());
    ASSERT_EQ(service.status().kind, Kind::required);

    ASSERT_TRUE(test::waitUntil([&] { return endedAt.has_value(); }, std::chrono::milliseconds(10000)))
        << "still " << int(service.status().kind) << " after the expiry";
    EXPECT_GE(expiresAt.msecsTo(*endedAt), 0);
    EXPECT_LT(expiresAt.msecsTo(*endedAt), 500);
    service.stop();
}

TEST_F(RequiredUpdateServiceTest, TicksAndActivationsAreSpaced) {
    auto service = makeService();
    service->start();
    test::drainEvents();
    ASSERT_EQ(fetch.calls, 1);
    fetch.answer(spec().json());

    const struct {
        double advance;
        bool activation;
        int expectedCalls;
    } steps[] = {
        {59, true, 1},   // activation 59 s after the attempt: nothing
        {1, true, 2},    // 60 s: a check
        {899, false, 2}, // tick 899 s after that attempt: nothing
        {1, false, 3},   // 900 s: a check
    };
    for (const auto& step : steps) {
        clock->advance(step.advance);
        if (step.activation)
            service->didBecomeActive();
        else
            service->handleTimerTick();
        test::drainEvents();
        EXPECT_EQ(fetch.calls, step.expectedCalls) << step.advance << (step.activation ? " activation" : " tick");
        if (!fetch.pending.isEmpty()) {
            auto current = spec();
            fetch.answer(current.json());
        }
    }

    QTimer* tick = timerOf(*service, "requiredUpdateTick");
    ASSERT_TRUE(tick);
    EXPECT_TRUE(tick->isActive());
    EXPECT_EQ(tick->interval(), 60000);
    service->stop();
}

TEST_F(RequiredUpdateServiceTest, NoCheckStartsWhileOneRuns) {
    auto service = makeService();
    service->checkPolicy();
    clock->advance(1000);
    service->handleTimerTick();
    service->didBecomeActive();
    test::drainEvents();
    EXPECT_EQ(fetch.calls, 1);
}

TEST_F(RequiredUpdateServiceTest, ResultAfterStopChangesNothing) {
    auto service = makeService();
    service->start();
    test::drainEvents();
    ASSERT_EQ(fetch.pending.size(), 1);
    service->stop();
    EXPECT_FALSE(service->isChecking());
    auto changes = test::countEmissions(service.get(), &RequiredUpdateService::changed);
    fetch.answer(spec().json());
    EXPECT_EQ(*changes, 0);
    EXPECT_EQ(service->status().kind, Kind::checking);
    EXPECT_FALSE(defaults.contains(storedKey));
}

TEST_F(RequiredUpdateServiceTest, OnlyTheLatestCheckCounts) {
    auto service = makeService();
    service->checkPolicy();
    service->checkPolicy(); // the retry button does not wait for a running check
    ASSERT_EQ(fetch.pending.size(), 2);
    auto stale = spec();
    stale.blockedThroughBuild = 1;
    fetch.answer(stale.json()); // the first, superseded
    EXPECT_EQ(service->status().kind, Kind::checking);
    fetch.answer(spec().json());
    EXPECT_EQ(service->status().kind, Kind::required);
}

TEST_F(RequiredUpdateServiceTest, CancelledCheckOnlyEndsChecking) {
    auto service = makeService();
    checkWith(*service, spec().json());
    service->checkPolicy();
    fetch.fail(FetchError::cancelled);
    EXPECT_FALSE(service->isChecking());
    EXPECT_FALSE(service->usingCachedPolicy());
    EXPECT_EQ(service->status().kind, Kind::required);
}

TEST_F(RequiredUpdateServiceTest, UnreadableInstalledBuildIsUnavailable) {
    auto service = makeService("");
    checkWith(*service, spec().json());
    EXPECT_EQ(service->status().kind, Kind::unavailable);
    EXPECT_TRUE(service->envelope()) << "the envelope itself was acceptable";
}

TEST_F(RequiredUpdateServiceTest, WithoutAnOriginNothingIsAskedAndEverythingIsAllowed) {
    // Even a stored policy that blocks this build means nothing without the service that signed it.
    defaults.set(storedKey, spec().json());
    RequiredUpdateService service("239", {14, 0, 0}, &defaults, clock, fetch.function(), "");
    EXPECT_FALSE(service.hasService());
    EXPECT_EQ(service.status().kind, Kind::allowed);

    int changes = 0;
    QObject::connect(&service, &RequiredUpdateService::changed, [&] { ++changes; });
    service.start();
    service.checkPolicy();
    service.didBecomeActive();
    service.handleTimerTick();
    QCoreApplication::processEvents();
    EXPECT_EQ(fetch.calls, 0);
    EXPECT_EQ(changes, 0) << "nothing to check, nothing to report";
    EXPECT_FALSE(service.isChecking());
    EXPECT_EQ(service.status().kind, Kind::allowed);
    EXPECT_TRUE(RequiredUpdateService::requiredUpdatePolicyURL("").isEmpty());
}

TEST_F(RequiredUpdateServiceTest, NetworkFetchWithoutAnOriginFailsWithoutARequest) {
    QNetworkAccessManager manager;
    std::optional<FetchResult> result;
    RequiredUpdateService::networkFetch(&manager, "")([&](FetchResult r) { result = std::move(r); });
    EXPECT_TRUE(test::waitUntil([&] { return result.has_value(); }, std::chrono::milliseconds(5000)));
    EXPECT_EQ(result->error, FetchError::noOrigin);
}

} // namespace
