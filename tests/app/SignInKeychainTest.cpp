#include "support/PrivateSecretSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace quillmark {
namespace {

// The program's account composition over the real Secret Service (gnome-keyring on a private bus) and the
// loopback service: a sign-in stores the session, the next launch restores and refreshes it, and the main thread
// never waits for the keychain or the network more than 50 ms at a time.
TEST(SignInKeychain, ASignInIsStoredAndRestoredWithoutHoldingTheMainThread) {
    // Every run must sign in, store, restore and refresh. The longest stall of the main thread is the best of up
    // to three runs: the probe takes out the time the thread waited for a processor, but on a busy machine a page
    // fault or a disk read can still add tens of milliseconds to one run, while a thread that waits for the
    // keychain or the network stalls in every run.
    int bestGap = std::numeric_limits<int>::max();
    // Each run has a keyring of its own: a run must start signed out, and the one before it stored its session.
    for (int run = 0; run < 3 && bestGap >= 50; ++run) {
        test::PrivateSecretSession session;
        if (const QString why = session.startBus(); !why.isEmpty())
            GTEST_SKIP() << "No private session bus: " << why.toStdString();
        if (const QString why = session.startKeyring(); !why.isEmpty())
            GTEST_SKIP() << "No Secret Service: " << why.toStdString();
        const auto result = session.run(QStringLiteral(QUILLMARK_SIGN_IN_KEYCHAIN_PROBE), {}, 60000);
        ASSERT_EQ(result.exitCode, 0) << result.output.toStdString() << result.errors.toStdString();
        const QStringList lines = result.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        EXPECT_TRUE(lines.contains(QStringLiteral("SIGNEDIN user-1")));
        EXPECT_TRUE(lines.contains(QStringLiteral("STORED 1")));
        EXPECT_TRUE(lines.contains(QStringLiteral("RESTORED user-1 one@example.org")));
        EXPECT_TRUE(lines.contains(QStringLiteral("REFRESHED")));
        const auto gap = std::find_if(lines.begin(), lines.end(), [](const QString& line) {
            return line.startsWith(QStringLiteral("LONGEST-GAP-MS "));
        });
        ASSERT_NE(gap, lines.end());
        bestGap = std::min(bestGap, gap->mid(15).toInt());
    }
    EXPECT_LT(bestGap, 50) << "the main thread was held";
}

} // namespace
} // namespace quillmark
