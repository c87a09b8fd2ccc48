#include "expansion/ExpansionCoordinatorFixture.h"

#include "expansion/ExpansionIndex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

using namespace quillmark;

namespace {

// The nested contents follow one order of writes: shared snippets newest first (an abbreviation already present as
// written is skipped, its lower-cased key is overwritten), then local snippets newest first, each overwriting both
// of its keys. The index is built in two steps; the result must be that order's.
TEST(ExpansionIndexTest, NestedContentsFollowTheOrderOfWrites) {
    const QUuid local = QUuid::createUuid();
    const QString a = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString b = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString c = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const ExpansionIndex index =
        buildExpansionIndex({localRow(local, QStringLiteral("Hey"), QStringLiteral("local"))},
                            {sharedRow(a, QStringLiteral("abc"), QStringLiteral("newest"), 3000),
                             sharedRow(b, QStringLiteral("ABC"), QStringLiteral("older"), 2000),
                             sharedRow(c, QStringLiteral("HEY"), QStringLiteral("shared hey"), 1000),
                             sharedRow(QStringLiteral("x"), QStringLiteral("macro"), QStringLiteral("%snippet:abc%"))});
    const QHash<QString, NestedSnippetContent> expected{
        {QStringLiteral("abc"), {QStringLiteral("older"), true}},
        {QStringLiteral("ABC"), {QStringLiteral("older"), true}},
        {QStringLiteral("HEY"), {QStringLiteral("shared hey"), true}},
        {QStringLiteral("Hey"), {QStringLiteral("local"), false}},
        {QStringLiteral("hey"), {QStringLiteral("local"), false}},
    };
    EXPECT_EQ(index.nestedContents, expected);
    EXPECT_EQ(index.loadedIds, (UuidSet{local, QUuid::fromString(a), QUuid::fromString(b), QUuid::fromString(c)}));
    EXPECT_EQ(index.trie->match(QStringLiteral("xABC"))->snippetId, QUuid::fromString(b));
    EXPECT_EQ(index.trie->match(QStringLiteral("abc"))->snippetId, QUuid::fromString(a));
}

TEST(ExpansionIndexTest, EqualTimesAreOrderedByLowerCasedId) {
    // Imports give many snippets one time; the lower-cased id text decides, whatever case the id was stored in.
    const QUuid low = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000000a"));
    const QUuid high = QUuid::fromString(QStringLiteral("b0000000-0000-4000-8000-000000000000"));
    const ExpansionIndex index =
        buildExpansionIndex({localRow(high, QStringLiteral(";x"), QStringLiteral("high")),
                             localRow(low, QStringLiteral(";x"), QStringLiteral("low"))},
                            {sharedRow(QStringLiteral("B-not-a-uuid"), QStringLiteral(";s"), QStringLiteral("B")),
                             sharedRow(QStringLiteral("a-not-a-uuid"), QStringLiteral(";s"), QStringLiteral("a"))});
    EXPECT_EQ(index.trie->match(QStringLiteral(";x"))->snippetId, low) << "the first in order expands";
    EXPECT_EQ(index.nestedContents.value(QStringLiteral(";x")).content, QStringLiteral("high")) << "the last is nested";
    EXPECT_EQ(index.nestedContents.value(QStringLiteral(";s")).content, QStringLiteral("a"));
}

// The shared rows may reach a build long after its local part is done: every structure waits for them, and the
// index is the one the same rows give when handed over at once.
TEST(ExpansionIndexTest, SharedRowsHandedOverLateGiveTheSameIndex) {
    std::vector<SnippetIndexRow> local;
    std::vector<SnippetIndexRow> shared;
    for (int i = 0; i < 200; ++i) {
        local.push_back(localRow(QUuid::createUuid(), QStringLiteral(";k%1").arg(i % 150), QStringLiteral("l%1").arg(i),
                                 1000 + i % 7, i % 2 == 0));
        shared.push_back(sharedRow(QUuid::createUuid().toString(QUuid::WithoutBraces),
                                   QStringLiteral(";K%1").arg(i % 180), QStringLiteral("s%1").arg(i), 500 + i % 5,
                                   i % 3 == 0));
    }
    const ExpansionIndex atOnce = buildExpansionIndex(local, shared);

    ExpansionIndexBuilder::SharedFeed feed;
    std::thread reader([feed, shared]() mutable {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        feed.supply([&] { return shared; });
    });
    const ExpansionIndex late = ExpansionIndexBuilder::build(local, feed);
    reader.join();

    EXPECT_EQ(late.nestedContents, atOnce.nestedContents);
    EXPECT_EQ(late.loadedIds, atOnce.loadedIds);
    EXPECT_EQ(late.suggestions->abbreviations(), atOnce.suggestions->abbreviations());
    for (int i = 0; i < 200; ++i)
        for (const QString& typed : {QStringLiteral("x;k%1").arg(i), QStringLiteral("x;K%1").arg(i)})
            EXPECT_EQ(late.trie->match(typed), atOnce.trie->match(typed)) << qPrintable(typed);
}

// A read of the shared rows that fails fails the build with its error, once the local part has ended.
TEST(ExpansionIndexTest, AFailedSharedReadFailsTheBuild) {
    ExpansionIndexBuilder::SharedFeed feed;
    std::thread reader([feed]() mutable {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        feed.supply([]() -> std::vector<SnippetIndexRow> { throw std::runtime_error("disk I/O error"); });
    });
    const std::vector<SnippetIndexRow> local{localRow(QUuid::createUuid(), QStringLiteral(";a"), QStringLiteral("A"))};
    EXPECT_THROW(
        {
            try {
                ExpansionIndexBuilder::build(local, feed);
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "disk I/O error");
                throw;
            }
        },
        std::runtime_error);
    reader.join();
}

} // namespace
