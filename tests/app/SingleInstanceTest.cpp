#include "support/WaitUntil.h"

#include <functional>
#include "app/SingleInstance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace quillmark {
namespace {

// Processes events until `done` holds or the deadline passes.
bool waitFor(const std::function<bool()>& done, int ms = 5000) {
    return test::waitUntil(done, std::chrono::milliseconds(ms));
}

TEST(SingleInstanceTest, ASecondLaunchHandsItsMessagesToTheFirstAndNothingElseListens) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run/instance"));
    SingleInstance first(path);
    QStringList received;
    first.setMessageHandler([&](const QString& message) { received.append(message); });
    ASSERT_EQ(first.claim({}), SingleInstance::Role::primary);

    SingleInstance second(path);
    // The client side blocks, so the first instance answers from this same event loop afterwards.
    EXPECT_EQ(second.claim({QStringLiteral("quillmark://sync"), QStringLiteral("line\nbreak")}),
              SingleInstance::Role::handedOver);
    SingleInstance third(path);
    EXPECT_EQ(third.claim({}), SingleInstance::Role::handedOver);

    ASSERT_TRUE(waitFor([&] { return received.size() == 3; })) << received.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(received, (QStringList{QStringLiteral("quillmark://sync"), QStringLiteral("line break"),
                                     QStringLiteral("reopen")}));
}

TEST(SingleInstanceTest, OnlyTheUserMayReachTheSocket) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run/instance"));
    SingleInstance first(path);
    ASSERT_EQ(first.claim({}), SingleInstance::Role::primary);

    struct stat folder {};
    ASSERT_EQ(::stat(QFile::encodeName(dir.filePath(QStringLiteral("run"))).constData(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0077, 0u) << "the folder holding the socket is the user's alone";
    struct stat socket {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &socket), 0);
    EXPECT_TRUE(S_ISSOCK(socket.st_mode));
    EXPECT_EQ(socket.st_mode & 0077, 0u) << "group and others have no access to the socket";
}

TEST(SingleInstanceTest, ASocketLeftByAnInstanceThatDiedIsTakenOver) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run/instance"));
    {
        SingleInstance gone(path);
        ASSERT_EQ(gone.claim({}), SingleInstance::Role::primary);
    }
    // A killed instance leaves its socket file behind.
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("run"))));
    QFile stale(path);
    if (!stale.exists()) {
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.close();
    }
    SingleInstance next(path);
    EXPECT_EQ(next.claim({}), SingleInstance::Role::primary);
}

} // namespace
} // namespace quillmark
