#include "capture/KeyBuffer.h"

#include <gtest/gtest.h>

#include <thread>

using namespace quillmark;

namespace {

struct KeyBufferTest : ::testing::Test {
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    KeyBuffer buffer{clock};
};

const QString grinning = QString::fromUtf8("\U0001F600"); // one character, two UTF-16 units

} // namespace

TEST_F(KeyBufferTest, KeepsTheLastFiftyCharacters) {
    QString typed;
    for (int i = 0; i < 60; ++i) {
        const QString key(QChar(u'a' + i % 26));
        typed += key;
        buffer.append(key);
    }
    EXPECT_EQ(buffer.current(), typed.right(50));
}

TEST_F(KeyBufferTest, CountsCharactersAsTheUserSeesThem) {
    struct Case {
        const char* name;
        qsizetype heldBefore; // 'x' characters already in the buffer
        QString appended;
        QString expected;
    };
    const Case cases[] = {
        {"four plain units onto 49", 49, QStringLiteral("abcd"), QString(46, u'x') + QStringLiteral("abcd")},
        {"two surrogate pairs onto 49", 49, grinning + grinning, QString(48, u'x') + grinning + grinning},
        {"two surrogate pairs onto 48", 48, grinning + grinning, QString(48, u'x') + grinning + grinning},
        {"combining mark joins the 50th", 50, QString::fromUtf8("\u0301"),
         QString(50, u'x') + QString::fromUtf8("\u0301")},
        {"flag of two regional indicators", 49, QString::fromUtf8("\U0001F1E9\U0001F1EA"),
         QString(49, u'x') + QString::fromUtf8("\U0001F1E9\U0001F1EA")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        buffer.clear();
        buffer.append(QString(c.heldBefore, u'x'));
        buffer.append(c.appended);
        EXPECT_EQ(buffer.current(), c.expected);
    }
}

TEST_F(KeyBufferTest, BackspaceRemovesOneWholeCharacter) {
    buffer.append(u"ab");
    buffer.append(grinning);
    buffer.append(u"e");
    buffer.append(QString::fromUtf8("\u0301")); // joins the e
    buffer.backspace();
    EXPECT_EQ(buffer.current(), QStringLiteral("ab") + grinning);
    buffer.backspace();
    EXPECT_EQ(buffer.current(), QStringLiteral("ab"));
}

TEST_F(KeyBufferTest, BackspaceOnEmptyBufferStillCountsAsInput) {
    const QDateTime before = buffer.lastInputTime();
    clock->advance(3);
    buffer.backspace();
    EXPECT_EQ(buffer.current(), QString());
    EXPECT_EQ(buffer.lastInputTime(), before.addSecs(3));
}

TEST_F(KeyBufferTest, RemoveLastTakesWholeCharactersAndStopsAtEmpty) {
    buffer.append(QStringLiteral("abc") + grinning + QString::fromUtf8("e\u0301"));
    const QDateTime appendedAt = buffer.lastInputTime();
    clock->advance(1);
    buffer.removeLast(2);
    EXPECT_EQ(buffer.current(), QStringLiteral("abc"));
    buffer.removeLast(0);
    buffer.removeLast(-1);
    EXPECT_EQ(buffer.current(), QStringLiteral("abc"));
    buffer.removeLast(5);
    EXPECT_EQ(buffer.current(), QString());
    EXPECT_EQ(buffer.lastInputTime(), appendedAt);
}

TEST_F(KeyBufferTest, ForgetsCharactersOnlyAfterMoreThanTheTimeout) {
    buffer.append(u"sig");
    clock->advance(15); // exactly the timeout: kept
    EXPECT_EQ(buffer.current(), QStringLiteral("sig"));
    clock->advance(1); // 16 s idle
    const QDateTime lastInput = buffer.lastInputTime();
    EXPECT_EQ(buffer.current(), QString());
    EXPECT_EQ(buffer.lastInputTime(), lastInput);

    buffer.append(u"ab");
    clock->advance(16);
    buffer.append(u"c");
    EXPECT_EQ(buffer.current(), QStringLiteral("c"));

    buffer.setTimeoutInterval(30);
    clock->advance(29);
    EXPECT_EQ(buffer.current(), QStringLiteral("c"));
    clock->advance(2);
    EXPECT_EQ(buffer.current(), QString());
}

TEST_F(KeyBufferTest, ClearKeepsLastInputTime) {
    buffer.append(u"abc");
    const QDateTime lastInput = buffer.lastInputTime();
    clock->advance(2);
    buffer.clear();
    EXPECT_EQ(buffer.current(), QString());
    EXPECT_EQ(buffer.lastInputTime(), lastInput);
}

TEST_F(KeyBufferTest, OperationsFromTwoThreadsKeepTheBufferWhole) {
    // The coordinator sets the timeout on its thread while the buffer is used elsewhere.
    std::thread other([this] {
        for (int i = 0; i < 2000; ++i) {
            buffer.setTimeoutInterval(i % 2 ? 15.0 : 30.0);
            buffer.append(grinning);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        buffer.append(u"a");
        if (i % 7 == 0)
            buffer.backspace();
        const QString now = buffer.current();
        ASSERT_FALSE(now.size() > 100);
    }
    other.join();
    const QString held = buffer.current();
    for (qsizetype i = 0; i < held.size(); ++i) {
        if (held[i].isHighSurrogate()) {
            ASSERT_LT(i + 1, held.size());
            EXPECT_TRUE(held[i + 1].isLowSurrogate());
        }
    }
}
