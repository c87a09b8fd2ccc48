#include "support/WaitUntil.h"

#include "expansion/scripts/ScriptContinuationState.h"
#include "expansion/scripts/ScriptDispatcher.h"
#include "expansion/scripts/ScriptThreads.h"
#include <functional>

#include "support/FakeUserDefaults.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <limits>

namespace quillmark {
namespace {

using Outcome = ScriptContinuationState::Outcome;

QCoro::Task<Outcome> outcomeOf(QCoro::Task<QString> task) {
    try {
        co_return co_await std::move(task);
    } catch (const ScriptError& error) {
        co_return error;
    }
}

Outcome run(QCoro::Task<QString> task) {
    return QCoro::waitFor(outcomeOf(std::move(task)));
}

std::string description(const Outcome& outcome) {
    if (const auto* error = std::get_if<ScriptError>(&outcome))
        return error->localizedDescription().toStdString();
    return "<text> " + std::get<QString>(outcome).toStdString();
}

// Spins the event loop until the condition holds or the deadline passes.
bool eventually(const std::function<bool()>& condition, int ms = 10000) {
    return test::waitUntil(condition, std::chrono::milliseconds(ms));
}

// Every script thread of a test has ended before the next test starts.
class ScriptRunnersTest : public ::testing::Test {
protected:
    void TearDown() override {
        EXPECT_TRUE(eventually([] { return ScriptThreads::running() == 0; }));
    }
};

TEST_F(ScriptRunnersTest, TimeoutComesFromTheStoredValueAndItsType) {
    struct Case {
        QVariant stored;
        double seconds;
    };
    const Case cases[] = {
        {0.2, 1.0},
        {100.0, 28.0},
        {12.5, 12.5},
        {qlonglong(3), 3.0},
        {QStringLiteral("12"), 5.0},
        {QVariant(), 5.0},
        {std::numeric_limits<double>::quiet_NaN(), 1.0},
        {true, 5.0},
    };
    for (const auto& c : cases) {
        FakeUserDefaults defaults;
        if (c.stored.isValid())
            defaults.set(QStringLiteral("scriptTimeout"), c.stored);
        EXPECT_DOUBLE_EQ(scriptTimeout(defaults), c.seconds) << c.stored.toString().toStdString();
        const ScriptDispatcher dispatcher = makeScriptDispatcher(defaults);
        EXPECT_DOUBLE_EQ(dispatcher.shellRunner.timeout(), c.seconds);
        EXPECT_DOUBLE_EQ(dispatcher.jsRunner.timeout(), c.seconds);
        EXPECT_DOUBLE_EQ(dispatcher.appleScriptRunner.timeout(), c.seconds);
    }
}

TEST_F(ScriptRunnersTest, JavaScriptResultsAndErrors) {
    struct Case {
        const char* script;
        const char* expected;
    };
    const Case cases[] = {
        {"1 + 1", "<text> 2"},
        {"null", "<text> null"},
        {"undefined", "<text> "},
        {"'undefined'", "<text> "},
        {"var x = 3;", "<text> "},
        {"'%clipboard'", "<text> %clipboard"},
        {"throw new Error('x')", "Script error: Error: x"},
        {"throw 5", "Script error: 5"},
        {"throw ''", "Script error: Unknown JS error"},
    };
    for (const auto& c : cases) {
        JSRunner runner(5);
        EXPECT_EQ(description(run(runner.execute(QString::fromUtf8(c.script)))), c.expected) << c.script;
    }
}

TEST_F(ScriptRunnersTest, JavaScriptThatDoesNotCompileFails) {
    JSRunner runner(5);
    EXPECT_THAT(description(run(runner.execute(QStringLiteral("1 +")))),
                ::testing::StartsWith("Script error: SyntaxError"));
}

TEST_F(ScriptRunnersTest, EndlessJavaScriptStopsAtItsTimeoutAndFreesItsThread) {
    JSRunner runner(0.5);
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(description(run(runner.execute(QStringLiteral("while (true) {}")))), "Script timed out");
    EXPECT_GE(elapsed.elapsed(), 450);
    EXPECT_LT(elapsed.elapsed(), 5000);
    // The interrupted evaluation ends and its engine is gone, rather than spinning on unobserved.
    EXPECT_TRUE(eventually([] { return ScriptThreads::running() == 0; }, 5000));
}

TEST_F(ScriptRunnersTest, ShellOutputAndExitStatus) {
    struct Case {
        const char* script;
        const char* expected;
    };
    const Case cases[] = {
        {"echo hi", "<text> hi"},
        {"printf '  word \\n\\n'", "<text> word"},
        {"exit 3", "Script error: "},
        {"echo out; echo ' bad thing ' >&2; exit 1", "Script error: bad thing"},
        {"printf '\\377'; exit 0", "<text> "},
        {"printf '\\377' >&2; exit 2", "Script error: Unknown shell error"},
        {"cat; echo done", "<text> done"}, // standard input is empty, not the terminal
        {"kill -9 $$", "Script timed out"},
    };
    for (const auto& c : cases) {
        ShellRunner runner(5);
        EXPECT_EQ(description(run(runner.execute(QString::fromUtf8(c.script)))), c.expected) << c.script;
    }
}

TEST_F(ScriptRunnersTest, ShellOutputLargerThanAPipeComesBackWhole) {
    ShellRunner runner(10);
    const Outcome outcome = run(runner.execute(QStringLiteral("head -c 1048576 /dev/zero | tr '\\0' a")));
    ASSERT_TRUE(std::holds_alternative<QString>(outcome)) << description(outcome);
    EXPECT_TRUE(std::get<QString>(outcome) == QString(1048576, QLatin1Char('a')));
}

// The script records its process group; the test then checks that no member of it is left.
class ShellGroupTest : public ScriptRunnersTest {
protected:
    QString pidFile() const { return dir.filePath(QStringLiteral("pid")); }

    pid_t recordedGroup() const {
        QFile file(pidFile());
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        return static_cast<pid_t>(file.readAll().trimmed().toLongLong());
    }

    // No live process of the group is left (an orphan's zombie waits for whoever adopted it).
    static bool groupGone(pid_t group) {
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
            if (entry.toInt() <= 0 || !stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = stat.readAll();
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 2 && fields[0] != "Z" && fields[2].toLongLong() == group)
                return false;
        }
        return true;
    }

    QTemporaryDir dir;
};

TEST_F(ShellGroupTest, SleepEndsAtTheTimeoutAndNothingOfItsGroupSurvives) {
    ShellRunner runner(0.5);
    // A child that ignores SIGTERM needs the SIGKILL that follows the grace.
    const QString script = QStringLiteral("echo $$ > '%1'; sh -c 'trap \"\" TERM; sleep 60' & sleep 60").arg(pidFile());
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(description(run(runner.execute(script))), "Script timed out");
    EXPECT_LT(elapsed.elapsed(), 5000);
    const pid_t group = recordedGroup();
    ASSERT_GT(group, 0);
    EXPECT_TRUE(eventually([group] { return groupGone(group); }, 5000));
}

TEST_F(ShellGroupTest, RevocationEndsTheRunPromptlyAndTheGroupWithIt) {
    ShellRunner runner(20);
    std::atomic<bool> valid{true};
    QElapsedTimer sinceRevoked;
    auto task = outcomeOf(
        runner.execute(QStringLiteral("echo $$ > '%1'; sleep 60").arg(pidFile()), [&valid] { return valid.load(); }));
    ASSERT_TRUE(eventually([this] { return recordedGroup() > 0; }));
    valid = false;
    sinceRevoked.start();
    const Outcome outcome = QCoro::waitFor(task);
    EXPECT_EQ(description(outcome), "Script authorization changed");
    // About one poll interval; generous for a loaded machine.
    EXPECT_LT(sinceRevoked.elapsed(), 1000);
    const pid_t group = recordedGroup();
    EXPECT_TRUE(eventually([group] { return groupGone(group); }, 5000));
}

TEST_F(ShellGroupTest, RefusedBeforeTheStartRunsNothing) {
    ShellRunner runner(5);
    const Outcome outcome = run(runner.execute(QStringLiteral("echo $$ > '%1'").arg(pidFile()), [] { return false; }));
    EXPECT_EQ(description(outcome), "Script authorization changed");
    EXPECT_FALSE(QFile::exists(pidFile()));
}

TEST_F(ScriptRunnersTest, AppleScriptIsUnavailable) {
    AppleScriptRunner runner(5);
    EXPECT_EQ(description(run(runner.execute(QStringLiteral("return \"hi\"")))),
              "Script error: AppleScript is not available on this system");
}

TEST_F(ScriptRunnersTest, FirstOutcomeWins) {
    ScriptContinuationState state;
    auto future = state.future();
    EXPECT_TRUE(state.resume(ScriptError::timeout()));
    EXPECT_FALSE(state.resume(QStringLiteral("late output")));
    EXPECT_TRUE(state.didResume());
    EXPECT_EQ(description(run(awaitScriptOutcome(future))), "Script timed out");
}

} // namespace
} // namespace quillmark
