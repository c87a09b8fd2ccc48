#include "support/UuidKey.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace quillmark;

namespace {

// Ids built from a counter the way a script or a hostile service might: the counter in the first and in the
// last word, which Qt's hash folds away.
QUuid countedId(quint32 i) {
    return QUuid::fromString(
        QStringLiteral("%1-0000-4000-8000-%2").arg(i, 8, 16, QLatin1Char('0')).arg(i, 12, 16, QLatin1Char('0')));
}

TEST(UuidKey, IdsThatCollideUnderQtsHashSpreadOverTheirOwn) {
    constexpr quint32 count = 2000;
    const size_t seed = 0x5eed;
    std::unordered_set<size_t> qtHashes;
    std::unordered_set<size_t> keyHashes;
    for (quint32 i = 1; i <= count; ++i) {
        qtHashes.insert(qHash(countedId(i), seed));
        keyHashes.insert(qHash(UuidKey(countedId(i)), seed));
    }
    ASSERT_EQ(qtHashes.size(), 1u) << "the ids are meant to collide under Qt's hash";
    EXPECT_EQ(keyHashes.size(), size_t(count));
}

} // namespace
