#include "capture/TrieMatcher.h"

#include "support/Text.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

using namespace quillmark;

namespace {

QUuid id(int n) {
    return QUuid(static_cast<uint>(n), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

TrieMatcher::Entry entry(const QString& abbreviation, int n, bool caseSensitive) {
    return TrieMatcher::Entry{abbreviation, id(n), caseSensitive};
}

std::optional<TrieMatchResult> result(const QString& abbreviation, int n, bool isShared = false) {
    return TrieMatchResult{id(n), abbreviation, isShared};
}

} // namespace

TEST(TrieMatcher, MatchTable) {
    struct Shared {
        QString abbreviation;
        int n;
        bool caseSensitive;
    };
    struct Case {
        const char* name;
        QList<TrieMatcher::Entry> local;
        QList<Shared> shared;
        QString typed;
        std::optional<TrieMatchResult> expected;
    };
    const QString eAcute = QString::fromUtf8("\u00e9");
    const QString eCombining = QString::fromUtf8("e\u0301");
    const Case cases[] = {
        {"longer case-sensitive entry",
         {entry(u"addr"_qs, 1, false), entry(u"myaddr"_qs, 2, true)},
         {},
         u"send to myaddr"_qs,
         result(u"myaddr"_qs, 2)},
        {"case-insensitive entry reports its lower-cased key",
         {entry(u"addr"_qs, 1, false), entry(u"myaddr"_qs, 2, true)},
         {},
         u"xADDR"_qs,
         result(u"addr"_qs, 1)},
        {"case-sensitive Sig ignores sig", {entry(u"Sig"_qs, 1, true)}, {}, u"sig"_qs, std::nullopt},
        {"case-sensitive Sig matches Sig", {entry(u"Sig"_qs, 1, true)}, {}, u"Sig"_qs, result(u"Sig"_qs, 1)},
        {"case-insensitive Sig matches SIG", {entry(u"Sig"_qs, 1, false)}, {}, u"SIG"_qs, result(u"sig"_qs, 1)},
        {"case-insensitive Sig matches sig", {entry(u"Sig"_qs, 1, false)}, {}, u"sig"_qs, result(u"sig"_qs, 1)},
        {"case-insensitive Sig matches Sig", {entry(u"Sig"_qs, 1, false)}, {}, u"Sig"_qs, result(u"sig"_qs, 1)},
        {"first of br and BR owns the key",
         {entry(u"br"_qs, 1, false), entry(u"BR"_qs, 2, false)},
         {},
         u"Br"_qs,
         result(u"br"_qs, 1)},
        {"first of BR and br owns the key",
         {entry(u"BR"_qs, 2, false), entry(u"br"_qs, 1, false)},
         {},
         u"br"_qs,
         result(u"br"_qs, 2)},
        {"local case-insensitive beats shared case-sensitive",
         {entry(u"hi"_qs, 1, false)},
         {{u"hi"_qs, 2, true}},
         u"hi"_qs,
         result(u"hi"_qs, 1)},
        {"local case-sensitive beats shared case-insensitive",
         {entry(u"hi"_qs, 1, true)},
         {{u"hi"_qs, 2, false}},
         u"hi"_qs,
         result(u"hi"_qs, 1)},
        {"local owns the key before shared",
         {entry(u"hi"_qs, 1, true)},
         {{u"hi"_qs, 2, true}},
         u"hi"_qs,
         result(u"hi"_qs, 1)},
        {"shared case-sensitive beats shared case-insensitive",
         {},
         {{u"hi"_qs, 2, false}, {u"hi"_qs, 3, true}},
         u"hi"_qs,
         result(u"hi"_qs, 3, true)},
        {"first shared owns the key",
         {},
         {{u"hi"_qs, 2, true}, {u"hi"_qs, 3, true}},
         u"hi"_qs,
         result(u"hi"_qs, 2, true)},
        {"longer shared beats shorter local",
         {entry(u"hi"_qs, 1, true)},
         {{u"ohi"_qs, 2, true}},
         u"ohi"_qs,
         result(u"ohi"_qs, 2, true)},
        {"onion yields ion",
         {entry(u"on"_qs, 1, false), entry(u"ion"_qs, 2, false)},
         {},
         u"onion"_qs,
         result(u"ion"_qs, 2)},
        {"station yields ion",
         {entry(u"on"_qs, 1, false), entry(u"ion"_qs, 2, false)},
         {},
         u"station"_qs,
         result(u"ion"_qs, 2)},
        {"sig is not sig2",
         {entry(u"sig"_qs, 1, true), entry(u"sig2"_qs, 2, true)},
         {},
         u"sig"_qs,
         result(u"sig"_qs, 1)},
        {"sig2", {entry(u"sig"_qs, 1, true), entry(u"sig2"_qs, 2, true)}, {}, u"sig2"_qs, result(u"sig2"_qs, 2)},
        {"only a whole abbreviation matches", {entry(u"sig2"_qs, 2, true)}, {}, u"sig"_qs, std::nullopt},
        {"empty text", {entry(u"a"_qs, 1, false)}, {}, QString(), std::nullopt},
        {"precomposed abbreviation, decomposed typing",
         {entry(u"caf"_qs + eAcute, 1, true)},
         {},
         u"a caf"_qs + eCombining,
         result(u"caf"_qs + eAcute, 1)},
        {"decomposed abbreviation, precomposed typing",
         {entry(u"caf"_qs + eCombining, 1, true)},
         {},
         u"caf"_qs + eAcute,
         result(u"caf"_qs + eCombining, 1)},
        {"case-insensitive across composition",
         {entry(QString::fromUtf8("CAF\u00c9"), 1, false)},
         {},
         u"caf"_qs + eCombining,
         result(u"caf"_qs + eAcute, 1)},
        {"a combining mark makes another character",
         {entry(u"e"_qs, 1, true)},
         {},
         u"caf"_qs + eCombining,
         std::nullopt},
        {"emoji abbreviation",
         {entry(QString::fromUtf8(":\U0001F600"), 1, true)},
         {},
         QString::fromUtf8("ok :\U0001F600"),
         result(QString::fromUtf8(":\U0001F600"), 1)},
        {"final sigma lower-cases with its word",
         {entry(QString::fromUtf8("\u039F\u0394\u039F\u03A3"), 1, false)},
         {},
         QString::fromUtf8("\u03BF\u03B4\u03BF\u03C2"),
         result(QString::fromUtf8("\u03BF\u03B4\u03BF\u03C2"), 1)},
        {"capital dotted I lower-cases without locale rules",
         {entry(QString::fromUtf8("\u0130x"), 1, false)},
         {},
         QString::fromUtf8("i\u0307X"),
         result(QString::fromUtf8("i\u0307x"), 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrieMatcher matcher;
        matcher.rebuild(c.local);
        for (const Shared& s : c.shared)
            matcher.insertShared(s.abbreviation, id(s.n), s.caseSensitive);
        EXPECT_EQ(matcher.match(c.typed), c.expected);
    }
}

TEST(TrieMatcher, RebuildStartsFromEmptyTries) {
    TrieMatcher matcher;
    matcher.rebuild({entry(u"abc"_qs, 1, true), entry(u"xyz"_qs, 2, false)});
    EXPECT_EQ(matcher.match(u"abc"_qs), result(u"abc"_qs, 1));
    matcher.rebuild({});
    EXPECT_EQ(matcher.match(u"abc"_qs), std::nullopt);
    EXPECT_EQ(matcher.match(u"xyz"_qs), std::nullopt);
    matcher.insertShared(u"xyz"_qs, id(3), false);
    EXPECT_EQ(matcher.match(u"XYZ"_qs), result(u"xyz"_qs, 3, true));
}

TEST(TrieMatcher, PreferredResultRules) {
    const auto localShort = result(u"ab"_qs, 1);
    const auto sharedShort = result(u"cd"_qs, 2, true);
    const auto localLong = result(u"abc"_qs, 3);
    // Length counts characters, not UTF-16 units: one emoji is one character.
    const auto sharedEmoji = result(QString::fromUtf8("a\U0001F600"), 4, true);
    EXPECT_EQ(TrieMatcher::preferredResult(std::nullopt, localShort), localShort);
    EXPECT_EQ(TrieMatcher::preferredResult(localShort, std::nullopt), localShort);
    EXPECT_EQ(TrieMatcher::preferredResult(localShort, localLong), localLong);
    EXPECT_EQ(TrieMatcher::preferredResult(localLong, localShort), localLong);
    EXPECT_EQ(TrieMatcher::preferredResult(sharedShort, localShort), localShort);
    EXPECT_EQ(TrieMatcher::preferredResult(localShort, sharedShort), localShort);
    EXPECT_EQ(TrieMatcher::preferredResult(sharedShort, sharedEmoji), sharedShort);
    EXPECT_EQ(TrieMatcher::preferredResult(sharedEmoji, localShort), localShort);
}

namespace {

// The matcher as plainly as it can be written: one map per case rule from a key's characters to its first
// entry, every suffix lower-cased on its own.
class ReferenceMatcher {
public:
    struct Stored {
        TrieMatchResult result;
        qsizetype count;
    };

    void insert(const QString& abbreviation, int n, bool caseSensitive, bool isShared) {
        const QString key = caseSensitive ? abbreviation : text::lowerDefault(abbreviation);
        auto& map = caseSensitive ? sensitive_ : insensitive_;
        const QStringList chars = characters(key);
        if (!map.count(chars))
            map.emplace(chars, Stored{TrieMatchResult{id(n), key, isShared}, chars.size()});
    }

    std::optional<TrieMatchResult> match(const QString& typed) const {
        const QStringList clusters = text::graphemes(typed);
        std::optional<Stored> best;
        for (qsizetype p = 0; p < clusters.size(); ++p) {
            const QString suffix = clusters.mid(p).join(QString());
            const auto cs = find(sensitive_, characters(suffix));
            const auto ci = find(insensitive_, characters(text::lowerDefault(suffix)));
            best = preferred(best, preferred(cs, ci));
        }
        return best ? std::optional(best->result) : std::nullopt;
    }

private:
    static QStringList characters(const QString& s) {
        QStringList out;
        for (const QString& g : text::graphemes(s))
            out.append(text::nfc(g));
        return out;
    }
    static std::optional<Stored> find(const std::map<QStringList, Stored>& map, const QStringList& key) {
        auto it = map.find(key);
        return it == map.end() ? std::nullopt : std::optional(it->second);
    }
    static std::optional<Stored> preferred(const std::optional<Stored>& earlier, const std::optional<Stored>& later) {
        if (!earlier)
            return later;
        if (!later)
            return earlier;
        if (later->count > earlier->count)
            return later;
        if (later->count == earlier->count && earlier->result.isShared && !later->result.isShared)
            return later;
        return earlier;
    }

    std::map<QStringList, Stored> sensitive_;
    std::map<QStringList, Stored> insensitive_;
};

// Pieces that stress segmentation, composition and case mapping when strung together at random.
const QStringList pieces = {
    u"a"_qs,
    u"b"_qs,
    u"A"_qs,
    u"B"_qs,
    u"e"_qs,
    u"E"_qs,
    QString::fromUtf8("\u00e9"),
    QString::fromUtf8("\u00c9"),
    QString::fromUtf8("\u0301"),
    QString::fromUtf8("\u03A3"),
    QString::fromUtf8("\u03C3"),
    QString::fromUtf8("\u03C2"),
    QString::fromUtf8("\u039F"),
    QString::fromUtf8("\u0130"),
    u"i"_qs,
    QString::fromUtf8("\u0307"),
    QString::fromUtf8("\u00df"),
    QString::fromUtf8("\u212A"),
    u"k"_qs,
    QString::fromUtf8("\U0001F600"),
    QString::fromUtf8("\u200D"),
    QString::fromUtf8("\U0001F1E9"),
    QString::fromUtf8("\U0001F1EA"),
    u" "_qs,
    u"\r"_qs,
    u"\n"_qs,
    QString::fromUtf8("\u1100"),
    QString::fromUtf8("\u1161"),
    QString::fromUtf8("\u0600"),
};

QString randomText(std::mt19937& rng, int maxPieces) {
    std::uniform_int_distribution<int> length(0, maxPieces);
    std::uniform_int_distribution<int> piece(0, static_cast<int>(pieces.size()) - 1);
    QString s;
    for (int i = length(rng); i > 0; --i)
        s += pieces[piece(rng)];
    return s;
}

} // namespace

TEST(TrieMatcher, AgreesWithAPlainSuffixScanOnRandomLibraries) {
    std::mt19937 rng(20261216);
    std::bernoulli_distribution coin(0.5);
    std::uniform_int_distribution<int> librarySize(0, 12);
    int matched = 0;
    for (int round = 0; round < 1000; ++round) {
        TrieMatcher matcher;
        ReferenceMatcher reference;
        QList<TrieMatcher::Entry> local;
        QStringList abbreviations;
        const int locals = librarySize(rng);
        for (int i = 0; i < locals; ++i) {
            const QString abbreviation = randomText(rng, 4);
            const bool caseSensitive = coin(rng);
            local.append(entry(abbreviation, i, caseSensitive));
            abbreviations.append(abbreviation);
            reference.insert(abbreviation, i, caseSensitive, false);
        }
        // Shared entries one by one after the local ones, as one batch after them, or as one batch before them
        // (the local entries then take their keys back), by turns.
        const int order = round % 3;
        if (order != 2)
            matcher.rebuild(local);
        const int shared = librarySize(rng) / 2;
        QList<TrieMatcher::Entry> batch;
        for (int i = 0; i < shared; ++i) {
            const QString abbreviation = randomText(rng, 4);
            const bool caseSensitive = coin(rng);
            if (order == 0)
                matcher.insertShared(abbreviation, id(100 + i), caseSensitive);
            else
                batch.append(entry(abbreviation, 100 + i, caseSensitive));
            abbreviations.append(abbreviation);
            reference.insert(abbreviation, 100 + i, caseSensitive, true);
        }
        if (order == 1)
            matcher.insertShared(batch);
        if (order == 2) {
            matcher.rebuild({});
            matcher.insertShared(batch);
            matcher.insertLocal(local);
        }
        for (int t = 0; t < 4; ++t) {
            QString typed = randomText(rng, 12);
            // Mostly end on an abbreviation, sometimes in another case, so that most comparisons are about a hit.
            if (!abbreviations.isEmpty() && t > 0) {
                const QString tail =
                    abbreviations[std::uniform_int_distribution<qsizetype>(0, abbreviations.size() - 1)(rng)];
                typed += t == 3 ? tail.toUpper() : tail;
            }
            const auto expected = reference.match(typed);
            const auto actual = matcher.match(typed);
            matched += expected.has_value();
            ASSERT_EQ(actual, expected) << "round " << round << " typed " << typed.toStdString();
        }
    }
    EXPECT_GT(matched, 1500); // most comparisons must be about real matches
}
