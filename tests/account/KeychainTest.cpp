#include "support/PrivateSecretSession.h"

#include <gtest/gtest.h>

namespace quillmark {
namespace {

using test::PrivateSecretSession;

// The keychain probe with the session's environment.
PrivateSecretSession::Result probe(const PrivateSecretSession& session, const QStringList& arguments) {
    return session.run(QStringLiteral(QUILLMARK_KEYCHAIN_PROBE), arguments);
}

constexpr int kNone = 3; // the probe's exit status for a key without a value

// How long the probe's main thread may go without turning while the keychain works. ThreadSanitizer makes every
// step several times slower; a call awaited on the main thread would still stand out there, and a hang ends the
// probe with a failure either way.
#if defined(__SANITIZE_THREAD__)
constexpr int kLongestMainThreadGapMs = 250;
#else
constexpr int kLongestMainThreadGapMs = 50;
#endif

TEST(KeychainSecretService, ItemsReadBackAsSavedOneItemPerKey) {
    PrivateSecretSession session;
    if (const QString why = session.startBus(); !why.isEmpty())
        GTEST_SKIP() << "No private session bus: " << why.toStdString();
    if (const QString why = session.startKeyring(); !why.isEmpty())
        GTEST_SKIP() << "No Secret Service: " << why.toStdString();

    EXPECT_EQ(probe(session, {"read", "never-saved"}).exitCode, kNone);

    ASSERT_EQ(probe(session, {"save", "empty", ""}).exitCode, 0);
    const auto empty = probe(session, {"read", "empty"});
    EXPECT_EQ(empty.exitCode, 0) << "the empty text is a value, not none";
    EXPECT_EQ(empty.output, QString());

    ASSERT_EQ(probe(session, {"save", "twice", "first"}).exitCode, 0);
    ASSERT_EQ(probe(session, {"save", "twice", "second"}).exitCode, 0);
    EXPECT_EQ(probe(session, {"read", "twice"}).output, QStringLiteral("second"));
    EXPECT_EQ(session.itemCount(QStringLiteral("twice")), 1);

    ASSERT_EQ(probe(session, {"save", "name", QStringLiteral("Zoë ✓")}).exitCode, 0);
    EXPECT_EQ(probe(session, {"read", "name"}).output, QStringLiteral("Zoë ✓"));

    EXPECT_EQ(probe(session, {"delete", "never-saved"}).exitCode, 0);
    ASSERT_EQ(probe(session, {"delete", "twice"}).exitCode, 0);
    EXPECT_EQ(probe(session, {"read", "twice"}).exitCode, kNone);
    EXPECT_EQ(session.itemCount(QStringLiteral("twice")), 0);
}

TEST(KeychainSecretService, WithoutASecretServiceNothingIsReadAndNothingIsWrittenAnywhere) {
    PrivateSecretSession session;
    if (const QString why = session.startBus(); !why.isEmpty())
        GTEST_SKIP() << "No private session bus: " << why.toStdString();

    ASSERT_EQ(probe(session, {"save", "token", "no-plain-text-8c1f"}).exitCode, 0);
    const auto read = probe(session, {"read", "token"});
    EXPECT_EQ(read.exitCode, kNone) << read.errors.toStdString();
    EXPECT_FALSE(session.anyFileHolds("no-plain-text-8c1f"));
    EXPECT_FALSE(session.anyFileHolds(QByteArray("no-plain-text-8c1f").toBase64()));
}

// Every call of a process goes through one keychain thread: twenty in a row all end, with a Secret Service and
// without one, and the awaiting main thread keeps turning meanwhile.
TEST(KeychainSecretService, TwentyCallsInOneProcessAllEnd) {
    for (const bool withKeyring : {true, false}) {
        SCOPED_TRACE(withKeyring ? "gnome-keyring" : "no Secret Service");
        PrivateSecretSession session;
        if (const QString why = session.startBus(); !why.isEmpty())
            GTEST_SKIP() << "No private session bus: " << why.toStdString();
        if (withKeyring) {
            if (const QString why = session.startKeyring(); !why.isEmpty())
                GTEST_SKIP() << "No Secret Service: " << why.toStdString();
        }

        const auto series = probe(session, {"series", "20"});
        ASSERT_EQ(series.exitCode, 0) << "the process did not end: " << series.errors.toStdString();
        QStringList expected;
        for (int key = 0; key < 5; ++key) {
            const QString name = QStringLiteral("key-%1").arg(key);
            expected << (withKeyring ? name + QStringLiteral("=value-%1 ✓").arg(key) : name + QStringLiteral(" none"))
                     << name + QStringLiteral(" none");
        }
        QStringList lines = series.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty());
        const QString gap = lines.takeLast();
        EXPECT_EQ(lines, expected);
        ASSERT_TRUE(gap.startsWith(QStringLiteral("longest-gap-ms "))) << gap.toStdString();
        EXPECT_LT(gap.mid(15).toInt(), kLongestMainThreadGapMs) << "the main thread waited for the keychain";
        if (withKeyring) {
            EXPECT_EQ(session.itemCount(QStringLiteral("key-0")), 0);
        }
    }
}

} // namespace
} // namespace quillmark
