#include "expansion/ExpansionCoordinatorFixture.h"

#include "expansion/ExpansionIndex.h"

#include <gtest/gtest.h>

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

} // namespace
