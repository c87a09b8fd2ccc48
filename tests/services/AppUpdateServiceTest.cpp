#include "services/AppUpdateService.h"
#include "services/FeedUpdateDriver.h"

#include "LocalHttpServer.h"
#include "support/Clock.h"
#include "support/FakeAppUpdateDriver.h"
#include "support/FakeUserDefaults.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QDirIterator>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillmark;
using namespace quillmark::test;

namespace {

TEST(AppUpdateServiceTest, StartsOnceWithOneBackgroundCheckWhenAutomatic) {
    for (const bool automatic : {false, true}) {
        auto driver = std::make_shared<FakeAppUpdateDriver>();
        driver->automatic = automatic;
        AppUpdateService service(driver);
        EXPECT_FALSE(service.canCheckForUpdates());
        service.refresh();
        EXPECT_FALSE(service.canCheckForUpdates()) << "never before start, whatever the driver says";

        service.start();
        service.start();
        EXPECT_EQ(driver->starts, 1);
        EXPECT_EQ(driver->backgroundChecks, automatic ? 1 : 0);
        EXPECT_TRUE(service.canCheckForUpdates());
        EXPECT_EQ(service.automaticallyChecksForUpdates(), automatic);
    }
}

TEST(AppUpdateServiceTest, FailedStartIsRetriedByAUserCheck) {
    auto driver = std::make_shared<FakeAppUpdateDriver>();
    driver->failStarts = 1;
    AppUpdateService service(driver);
    service.start();
    EXPECT_TRUE(service.startupFailed());
    EXPECT_FALSE(service.canCheckForUpdates());
    EXPECT_FALSE(service.isStarted());

    service.checkForUpdates();
    EXPECT_EQ(driver->starts, 2);
    EXPECT_FALSE(service.startupFailed());
    EXPECT_EQ(driver->userChecks, 1);

    driver->canCheck = false;
    service.checkForUpdates();
    EXPECT_EQ(driver->userChecks, 1) << "a check while the mechanism cannot check does nothing";
}

TEST(AppUpdateServiceTest, AutomaticSwitchOnlyOnceStartedAndOnlyOnChange) {
    auto driver = std::make_shared<FakeAppUpdateDriver>();
    AppUpdateService service(driver);
    service.setAutomaticallyChecksForUpdates(true);
    EXPECT_FALSE(driver->automatic) << "before start nothing changes";
    service.start();
    service.setAutomaticallyChecksForUpdates(true);
    EXPECT_TRUE(driver->automatic);
    EXPECT_TRUE(service.automaticallyChecksForUpdates());
}

TEST(AppUpdateServiceTest, FollowsTheDriversCallbacks) {
    auto driver = std::make_shared<FakeAppUpdateDriver>();
    {
        AppUpdateService service(driver);
        service.start();
        const QDateTime checked(QDate(2026, 5, 1), QTime(8, 0), Qt::UTC);
        driver->lastCheck = checked;
        driver->onChange();
        EXPECT_EQ(service.lastUpdateCheckDate(), checked);

        driver->onAvailableUpdate(QStringLiteral("2.4.0"));
        EXPECT_EQ(service.availableVersion(), QStringLiteral("2.4.0"));
        driver->onAvailableUpdate(std::nullopt);
        EXPECT_FALSE(service.availableVersion());
    }
    EXPECT_FALSE(driver->onChange) << "a driver that outlives the service calls nothing";
}

void restoreEnv(const char* name, const QByteArray& value) {
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value);
}

class FeedUpdateDriverTest : public ::testing::Test {
protected:
    LocalHttpServer server;
    QNetworkAccessManager manager;
    FakeUserDefaults defaults;
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    QList<QUrl> opened;

    QByteArray appcast(const QString& origin) const {
        return QStringLiteral(R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:u="urn:example:updates">
  <channel>
    <title>Quillmark</title>
    <item><title>2.3.0</title><u:version>230</u:version><u:shortVersionString>2.3.0</u:shortVersionString></item>
    <item>
      <title>2.4.0</title>
      <link>%1/releases/2.4.0</link>
      <enclosure url="%1/releases/Quillmark-2.4.0.dmg" u:version="240" u:shortVersionString="2.4.0" length="1"/>
    </item>
    <item><title>evil</title><u:version>999</u:version><u:shortVersionString>9.9.9&lt;b&gt;</u:shortVersionString></item>
  </channel>
</rss>)")
            .arg(origin)
            .toUtf8();
    }

    std::unique_ptr<FeedUpdateDriver> makeDriver(const QString& origin, const QString& installed = "239") {
        auto driver = std::make_unique<FeedUpdateDriver>(origin, installed, defaults, clock, &manager);
        driver->openUrl = [this](const QUrl& url) {
            opened.append(url);
            return true;
        };
        return driver;
    }
};

TEST_F(FeedUpdateDriverTest, ReportsTheNewestVersionAndOpensItsPage) {
    server.handler = [this](const HttpRequest&) {
        return HttpResponse::json(appcast(server.origin()), "application/xml; charset=utf-8");
    };
    auto driver = makeDriver(server.origin());
    AppUpdateService service(std::shared_ptr<AppUpdateDriving>(driver.get(), [](AppUpdateDriving*) {}));
    service.start(); // automatic checks are on by default: one background check
    ASSERT_TRUE(waitUntil([&] { return service.availableVersion().has_value(); }));
    EXPECT_EQ(service.availableVersion(), QStringLiteral("2.4.0"));
    EXPECT_TRUE(service.lastUpdateCheckDate());
    EXPECT_TRUE(service.canCheckForUpdates());
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests[0].path, "/releases/appcast.xml");
    EXPECT_TRUE(opened.isEmpty()) << "a background check opens nothing";

    service.checkForUpdates(); // the user asks: with no one to present the result, the page opens
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened.first(), QUrl(server.origin() + "/releases/2.4.0"));
}

TEST_F(FeedUpdateDriverTest, UpToDateBuildIsOfferedNothing) {
    server.handler = [this](const HttpRequest&) { return HttpResponse::json(appcast(server.origin()), "text/xml"); };
    auto driver = makeDriver(server.origin(), "240");
    std::optional<UpdateCheckResult> result;
    driver->onUserCheckFinished = [&result](const UpdateCheckResult& r) { result = r; };
    driver->start();
    driver->checkForUpdates();
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->kind, UpdateCheckResult::Kind::upToDate);
    EXPECT_FALSE(driver->offeredRelease());
}

TEST_F(FeedUpdateDriverTest, AHostileFeedChangesNothing) {
    server.handler = [](const HttpRequest&) { return HttpResponse::json(QByteArray(300000, '<'), "application/xml"); };
    auto driver = makeDriver(server.origin());
    std::optional<UpdateCheckResult> result;
    driver->onUserCheckFinished = [&result](const UpdateCheckResult& r) { result = r; };
    driver->start();
    driver->checkForUpdates();
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->kind, UpdateCheckResult::Kind::failed);
    EXPECT_FALSE(driver->lastUpdateCheckDate());
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(FeedUpdateDriverTest, WithoutAnOriginItCannotStart) {
    auto driver = makeDriver("");
    EXPECT_THROW(driver->start(), AppUpdateStartError);
    EXPECT_FALSE(driver->canCheckForUpdates());
    AppUpdateService service(std::shared_ptr<AppUpdateDriving>(driver.get(), [](AppUpdateDriving*) {}));
    service.start();
    EXPECT_TRUE(service.startupFailed());
    service.checkForUpdates();
    drainEvents();
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(FeedUpdateDriverTest, WritesNoFileOutsideTheDefaults) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());

    server.handler = [this](const HttpRequest&) { return HttpResponse::json(appcast(server.origin()), "text/xml"); };
    {
        auto driver = makeDriver(server.origin());
        driver->start();
        driver->checkForUpdates();
        ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    }
    QStringList written;
    QDirIterator it(home.path(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        written.append(it.next());
    EXPECT_TRUE(written.isEmpty()) << written.join(", ").toStdString();
    EXPECT_TRUE(defaults.contains(QString::fromLatin1(FeedUpdateDriver::lastCheckDateKey)));

    qputenv("HOME", savedHome);
    restoreEnv("XDG_DATA_HOME", savedData);
    restoreEnv("XDG_CACHE_HOME", savedCache);
}

TEST(AppcastTest, ParsesTheNewestAcceptableItem) {
    const QString origin = "https://service.example";
    const auto newest = FeedUpdateDriver::parseAppcast(
        R"(<rss><channel>
             <item><version>12</version><shortVersionString>1.2.0</shortVersionString>
                   <link>https://elsewhere.example/download</link></item>
             <item><version>11</version><shortVersionString>1.1.0</shortVersionString></item>
           </channel></rss>)",
        origin);
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->version, "1.2.0");
    EXPECT_EQ(newest->build, 12);
    EXPECT_EQ(newest->releasePage, QUrl(origin + "/releases/")) << "a page off the origin is never opened";

    EXPECT_FALSE(FeedUpdateDriver::parseAppcast("<rss><channel><item>", origin)) << "not well-formed";
    EXPECT_FALSE(FeedUpdateDriver::parseAppcast(R"(<!DOCTYPE rss [<!ENTITY a "aaaa">]><rss>&a;</rss>)", origin));
    EXPECT_FALSE(FeedUpdateDriver::parseAppcast(
        "<rss><item><version>0</version><shortVersionString>1.0.0</shortVersionString></item></rss>", origin));
}

} // namespace
