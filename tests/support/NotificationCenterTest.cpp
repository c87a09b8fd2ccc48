#include "support/NotificationCenter.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

using namespace quillmark;

namespace {

TEST(NotificationCenterTest, MainThreadPostReachesMatchingObserversAtOnce) {
    NotificationCenter center;
    QVariantMap received;
    int others = 0;
    center.addObserver(notifications::editLastExpandedSnippet, [&](const QVariantMap& info) { received = info; });
    center.addObserver(notifications::snippetsDidSync, [&](const QVariantMap&) { ++others; });
    center.post(notifications::editLastExpandedSnippet, {{QStringLiteral("snippetId"), QStringLiteral("A")}});
    EXPECT_EQ(received.value(QStringLiteral("snippetId")).toString(), QStringLiteral("A"));
    EXPECT_EQ(others, 0);
}

TEST(NotificationCenterTest, PostFromAnotherThreadIsDeliveredOnTheMainThread) {
    NotificationCenter center;
    QThread* deliveredOn = nullptr;
    int deliveries = 0;
    center.addObserver(notifications::snippetsDidSync, [&](const QVariantMap&) {
        deliveredOn = QThread::currentThread();
        ++deliveries;
    });
    std::thread poster([&] { center.post(notifications::snippetsDidSync); });
    poster.join();
    EXPECT_EQ(deliveries, 0) << "queued, not run on the posting thread";
    ASSERT_TRUE(test::waitUntil([&] { return deliveries == 1; }, std::chrono::seconds(10)));
    EXPECT_EQ(deliveredOn, QCoreApplication::instance()->thread());
}

TEST(NotificationCenterTest, RemovedObserverHearsNothingQueuedForIt) {
    NotificationCenter center;
    int heard = 0;
    int witness = 0;
    const int token = center.addObserver(notifications::snippetsDidSync, [&](const QVariantMap&) { ++heard; });
    center.addObserver(notifications::snippetsDidSync, [&](const QVariantMap&) { ++witness; });
    std::thread poster([&] { center.post(notifications::snippetsDidSync); });
    poster.join();
    center.removeObserver(token);
    center.removeObserver(token); // harmless
    ASSERT_TRUE(test::waitUntil([&] { return witness == 1; }, std::chrono::seconds(10)));
    EXPECT_EQ(heard, 0);
}

TEST(NotificationCenterTest, ObserverMayRemoveAnotherDuringDelivery) {
    NotificationCenter center;
    int second = 0;
    int secondToken = 0;
    center.addObserver(notifications::snippetsDidSync, [&](const QVariantMap&) { center.removeObserver(secondToken); });
    secondToken = center.addObserver(notifications::snippetsDidSync, [&](const QVariantMap&) { ++second; });
    center.post(notifications::snippetsDidSync);
    EXPECT_EQ(second, 0);
}

TEST(NotificationCenterTest, PostedObjectReachesObjectObserversAndPlainObserversStillHear) {
    NotificationCenter center;
    int poster = 0;
    std::vector<const void*> objects;
    int plain = 0;
    center.addObjectObserver(notifications::snippetsDidSync,
                             [&](const QVariantMap&, const void* object) { objects.push_back(object); });
    center.addObserver(notifications::snippetsDidSync, [&](const QVariantMap&) { ++plain; });
    center.post(notifications::snippetsDidSync, {}, &poster);
    center.post(notifications::snippetsDidSync);
    std::thread other([&] { center.post(notifications::snippetsDidSync, {}, &poster); });
    other.join();
    ASSERT_TRUE(test::waitUntil([&] { return objects.size() == 3; }, std::chrono::seconds(10)));
    EXPECT_EQ(objects, (std::vector<const void*>{&poster, nullptr, &poster}));
    EXPECT_EQ(plain, 3);
}

} // namespace
