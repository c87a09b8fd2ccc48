#include "AccountFakes.h"
#include "account/HostedAuthClient.h"
#include "account/HostedAuthService.h"
#include "account/QuillmarkAPIClient.h"
#include "account/SharedSyncService.h"
#include "support/Log.h"
#include "support/LogCapture.h"
#include "support/LoopbackService.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

namespace quillmark {
namespace {

// Every file under a folder whose bytes contain the text.
QStringList filesHolding(const QString& folder, const QString& text) {
    QStringList holding;
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text.toUtf8()))
            holding.append(file.fileName());
    }
    return holding;
}

class AccountSecretsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folders.isValid());
        savedConfig = qgetenv("XDG_CONFIG_HOME");
        savedData = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_CONFIG_HOME", folders.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_DATA_HOME", folders.filePath(QStringLiteral("data")).toUtf8());
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
        log::setPrivateValuesShown(true);
    }
    void TearDown() override {
        log::setPrivateValuesShown(false);
        QLoggingCategory::setFilterRules(QString());
        qputenv("XDG_CONFIG_HOME", savedConfig);
        qputenv("XDG_DATA_HOME", savedData);
    }

    QTemporaryDir folders;
    QByteArray savedConfig;
    QByteArray savedData;
};

TEST_F(AccountSecretsTest, NoTokenCodeOrVerifierReachesTheLogOrAFileOutsideTheSecretService) {
    test::LoopbackService service;
    service.addUser({QStringLiteral("user-1"), QStringLiteral("a@example.org"), QString()});
    service.setTokenLifetime(61); // the first session is refreshed a second after sign-in
    service.setSyncPages({QJsonObject{{"memberGroups", QJsonArray()},
                                      {"subscribedGroups", QJsonArray()},
                                      {"snippets", QJsonArray()},
                                      {"serverTime", "2026-01-02T03:04:05Z"}}});
    test::ScriptedBrowser browser;
    InMemoryKeychain keychain;
    CallLog calls;
    RecordingSharedSync sync(calls);
    RecordingSse sse(calls);
    QObject context;
    QtScheduler scheduler(&context);

    test::LogCapture capture;
    {
        HostedAuthClient client({service.origin(), QStringLiteral("pk-test"), browser.opener()}, keychain);
        HostedAuthService auth({client, keychain, sync, sse, scheduler});
        QuillmarkAPIClient api(
            service.origin(), [&auth] { return auth.currentAccessToken(); }, Clock::system());
        ASSERT_TRUE(awaitTask(asDone(auth.initialize())).value);

        bool refreshed = false;
        client.subscribe(SignInEvent::tokenRefreshed, [&refreshed](std::optional<SignInUser>) { refreshed = true; });
        const auto user = awaitTask(client.signInWithProvider(QStringLiteral("google")));
        ASSERT_TRUE(user.value);
        service.setTokenLifetime(3600);
        auth.handleSignInSuccess(*user.value);
        ASSERT_TRUE(test::waitUntil([&] { return refreshed; }, std::chrono::seconds(10)));

        const auto page = awaitTask(api.requestJson(
            QStringLiteral("GET"), SharedSyncService::makeSyncPath(QStringLiteral("1970-01-01T00:00:00Z"), {}, 200)));
        ASSERT_TRUE(page.value);
        ASSERT_TRUE(awaitTask(asDone(api.send(QStringLiteral("DELETE"), QStringLiteral("/groups/g1/subscribe"),
                                              std::nullopt, auth.currentAccessToken())))
                        .value);
        ASSERT_TRUE(awaitTask(asDone(auth.signOut())).value);
    }

    const QStringList secrets = service.secretsSeen();
    ASSERT_GE(secrets.size(), 5); // a code, its verifier, two access and two refresh tokens
    for (const auto& line : capture.lines()) {
        EXPECT_NE(line.category, "app.quillmark.AuthService") << line.message.toStdString();
        for (const QString& secret : secrets)
            EXPECT_FALSE(line.message.contains(secret))
                << line.category.constData() << ": " << line.message.toStdString();
    }
    for (const QString& secret : secrets)
        EXPECT_EQ(filesHolding(folders.path(), secret), QStringList()) << secret.toStdString();
}

} // namespace
} // namespace quillmark
