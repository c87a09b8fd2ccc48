#include "expansion/ExpansionCoordinatorFixture.h"

#include "expansion/ExpansionIndex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

using namespace quillmark;

namespace {

// The contents as lookups see them: every key of either half, with what value() gives for it.
QHash<QString, NestedSnippetContent> asSeen(const NestedContents& contents) {
    QHash<QString, NestedSnippetContent> seen;
    for (const auto* half : {&contents.local, &contents.shared})
        for (auto it = half->cbegin(); it != half->cend(); ++it)
            seen.insert(it.key(), *contents.value(it.key()));
    return seen;
}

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
    EXPECT_EQ(asSeen(index.nestedContents), expected);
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
    EXPECT_EQ(index.nestedContents.value(QStringLiteral(";x"))->content, QStringLiteral("high")) << "the last is nested";
    EXPECT_EQ(index.nestedContents.value(QStringLiteral(";s"))->content, QStringLiteral("a"));
}

// Either half may reach a build long after the other's part is done: every structure waits for it, and the index
// is the one the same rows give when handed over at once.
TEST(ExpansionIndexTest, EitherHalfHandedOverLateGivesTheSameIndex) {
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

    for (const bool localLate : {false, true}) {
        SCOPED_TRACE(localLate ? "local rows late" : "shared rows late");
        ExpansionIndexBuilder::Feeds feeds;
        std::thread reader([feeds, local, shared, localLate]() mutable {
            const auto supplyFirst = [&] {
                localLate ? feeds.supplyShared([&] { return shared; }) : feeds.supplyLocal([&] { return local; });
            };
            const auto supplyLate = [&] {
                localLate ? feeds.supplyLocal([&] { return local; }) : feeds.supplyShared([&] { return shared; });
            };
            supplyFirst();
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            supplyLate();
        });
        const ExpansionIndex late = ExpansionIndexBuilder::build(feeds);
        reader.join();

        EXPECT_EQ(late.nestedContents.local, atOnce.nestedContents.local);
        EXPECT_EQ(late.nestedContents.shared, atOnce.nestedContents.shared);
        EXPECT_EQ(late.loadedIds, atOnce.loadedIds);
        EXPECT_EQ(late.suggestions->abbreviations(), atOnce.suggestions->abbreviations());
        for (int i = 0; i < 200; ++i)
            for (const QString& typed : {QStringLiteral("x;k%1").arg(i), QStringLiteral("x;K%1").arg(i),
                                         QStringLiteral(";k%1").arg(i).left(3)}) {
                EXPECT_EQ(late.trie->match(typed), atOnce.trie->match(typed)) << qPrintable(typed);
                EXPECT_EQ(late.suggestions->suggestions(typed), atOnce.suggestions->suggestions(typed))
                    << qPrintable(typed);
            }
    }
}

// A read of either half that fails fails the build with its error, once every step has ended.
TEST(ExpansionIndexTest, AFailedReadFailsTheBuild) {
    const std::vector<SnippetIndexRow> rows{localRow(QUuid::createUuid(), QStringLiteral(";a"), QStringLiteral("A"))};
    for (const bool localFails : {false, true}) {
        SCOPED_TRACE(localFails ? "local read fails" : "shared read fails");
        ExpansionIndexBuilder::Feeds feeds;
        std::thread reader([feeds, rows, localFails]() mutable {
            const auto fail = []() -> std::vector<SnippetIndexRow> { throw std::runtime_error("disk I/O error"); };
            const auto succeed = [&] { return rows; };
            feeds.supplyLocal(localFails ? std::function<std::vector<SnippetIndexRow>()>(fail) : succeed);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            feeds.supplyShared(localFails ? std::function<std::vector<SnippetIndexRow>()>(succeed) : fail);
        });
        EXPECT_THROW(
            {
                try {
                    ExpansionIndexBuilder::build(feeds);
                } catch (const std::runtime_error& error) {
                    EXPECT_STREQ(error.what(), "disk I/O error");
                    throw;
                }
            },
            std::runtime_error);
        reader.join();
    }
}

} // namespace
