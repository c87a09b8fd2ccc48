#include "capture/SuggestionEngine.h"

#include "support/Text.h"

#include <gtest/gtest.h>

#include <random>

using namespace quillmark;

namespace {

QList<Suggestion> pairs(std::initializer_list<const char*> abbreviations) {
    QList<Suggestion> out;
    for (const char* a : abbreviations)
        out.append({QString::fromUtf8(a), QStringLiteral("title of ") + QString::fromUtf8(a)});
    return out;
}

QStringList abbreviationsOf(const QList<Suggestion>& list) {
    QStringList out;
    for (const auto& s : list)
        out.append(s.abbreviation);
    return out;
}

} // namespace

TEST(SuggestionEngine, SuggestionTable) {
    struct Case {
        const char* name;
        QList<Suggestion> library;
        QString typed;
        QStringList expected;
    };
    const Case cases[] = {
        {"one character is too short", pairs({"sig", "sx"}), u"s"_qs, {}},
        {"proper prefixes in list order", pairs({"sig", "sign", "xsi"}), u"hello si"_qs, {u"sig"_qs, u"sign"_qs}},
        {"prefix test respects case", pairs({"Sig"}), u"si"_qs, {}},
        {"a spelled-out abbreviation is not proposed", pairs({"sig", "sig2"}), u"sig"_qs, {u"sig2"_qs}},
        {"longer suffix first", pairs({"abc", "xabc"}), u"xab"_qs, {u"xabc"_qs, u"abc"_qs}},
        {"at most three", pairs({"ab1", "ab2", "ab3", "ab4", "ab5"}), u"ab"_qs, {u"ab1"_qs, u"ab2"_qs, u"ab3"_qs}},
        {"a one-character suffix proposes nothing", pairs({"b2"}), u"ab"_qs, {}},
        {"the empty list", {}, u"anything"_qs, {}},
        {"characters, not code units",
         pairs({"\U0001F600\U0001F600x"}),
         QString::fromUtf8("\U0001F600\U0001F600"),
         {QString::fromUtf8("\U0001F600\U0001F600x")}},
        {"a combining mark is part of its character", pairs({"cafe"}), QString::fromUtf8("caf\u00e9"), {}},
        {"canonically equivalent prefix",
         pairs({"caf\u00e9s"}),
         QString::fromUtf8("cafe\u0301"),
         {QString::fromUtf8("caf\u00e9s")}},
        {"an abbreviation completing two suffixes is proposed once",
         pairs({"aaaa", "aab"}),
         u"aaa"_qs,
         {u"aaaa"_qs, u"aab"_qs}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SuggestionEngine engine;
        engine.updateAbbreviations(c.library);
        EXPECT_EQ(abbreviationsOf(engine.suggestions(c.typed)), c.expected);
    }
}

TEST(SuggestionEngine, DuplicateKeepsTheTitleOfItsFirstCandidate) {
    SuggestionEngine engine;
    engine.updateAbbreviations(
        {{u"sig"_qs, u"Local signature"_qs}, {u"sign"_qs, u"Sign off"_qs}, {u"sig"_qs, u"Shared signature"_qs}});
    const QList<Suggestion> expected = {{u"sig"_qs, u"Local signature"_qs}, {u"sign"_qs, u"Sign off"_qs}};
    EXPECT_EQ(engine.suggestions(u"si"_qs), expected);
}

TEST(SuggestionEngine, OnlyTheLastTwentyCharactersCount) {
    SuggestionEngine engine;
    // 21 characters would be the whole typed text; only a 20-character suffix may propose.
    const QString typed = u"x"_qs + QString(20, u'a');
    engine.updateAbbreviations({{typed + u"!"_qs, u"too long"_qs}, {QString(20, u'a') + u"?"_qs, u"fits"_qs}});
    EXPECT_EQ(abbreviationsOf(engine.suggestions(typed)), QStringList{QString(20, u'a') + u"?"_qs});
    // With 25 characters typed, a 21-character suffix is not tested even though it would match.
    const QString longTyped = u"yyyy"_qs + typed;
    EXPECT_EQ(abbreviationsOf(engine.suggestions(longTyped)), QStringList{QString(20, u'a') + u"?"_qs});
}

// A first stretch added after the rest goes before it: an entry of the rest with the abbreviation of one added
// later gives its place to it, and what it pushes out of a node's first three stays out.
TEST(SuggestionEngine, PrependedEntriesComeFirst) {
    struct Case {
        const char* name;
        QList<Suggestion> first;
        QList<Suggestion> rest;
        QString typed;
    };
    const std::vector<Case> cases = {
        {"a duplicate in the rest", pairs({"abcx"}), pairs({"abcx", "abcy", "abcz", "abcw"}), u"abc"_qs},
        {"duplicates on both sides", pairs({"abcw", "abcx", "abcw"}), pairs({"abcx", "abcy", "abcz"}), u"abc"_qs},
        {"more new than slots", pairs({"abc1", "abc2", "abc3", "abc4"}), pairs({"abc0"}), u"ab"_qs},
        {"the rest pushed out", pairs({"abc1", "abd2"}), pairs({"abc3", "abd4", "abc1"}), u"ab"_qs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SuggestionEngine whole;
        whole.updateAbbreviations(c.first + c.rest);
        SuggestionEngine restFirst;
        restFirst.beginAbbreviations(c.rest);
        restFirst.prependAbbreviations(c.first);
        EXPECT_EQ(restFirst.abbreviations(), c.first + c.rest);
        EXPECT_EQ(abbreviationsOf(restFirst.suggestions(c.typed)), abbreviationsOf(whole.suggestions(c.typed)));
        EXPECT_EQ(restFirst.suggestions(c.typed).size(), 3);
    }
}

TEST(SuggestionEngine, UpdateReplacesTheWholeList) {
    SuggestionEngine engine;
    engine.updateAbbreviations(pairs({"sig", "sign"}));
    engine.updateAbbreviations(pairs({"sx1"}));
    EXPECT_EQ(abbreviationsOf(engine.abbreviations()), QStringList{u"sx1"_qs});
    EXPECT_EQ(abbreviationsOf(engine.suggestions(u"si"_qs)), QStringList{});
    EXPECT_EQ(abbreviationsOf(engine.suggestions(u"sx"_qs)), QStringList{u"sx1"_qs});
}

namespace {

QStringList characters(const QString& s) {
    QStringList out;
    for (const QString& g : text::graphemes(s))
        out.append(text::nfc(g));
    return out;
}

// Every suffix against every pair, as plainly as it can be written.
QList<Suggestion> scanSuggestions(const QList<Suggestion>& library, const QString& typed) {
    const QStringList typedChars = characters(typed);
    if (typedChars.size() < 2)
        return {};
    const QStringList window = typedChars.mid(std::max<qsizetype>(0, typedChars.size() - 20));
    QList<QStringList> abbreviations;
    for (const Suggestion& pair : library)
        abbreviations.append(characters(pair.abbreviation));
    QList<Suggestion> candidates;
    for (qsizetype length = window.size(); length >= 1; --length) {
        const auto suffix = window.cbegin() + (window.size() - length);
        for (qsizetype i = 0; i < library.size(); ++i) {
            const QStringList& abbreviation = abbreviations[i];
            if (abbreviation.size() >= length && std::equal(suffix, window.cend(), abbreviation.cbegin()) &&
                length < abbreviation.size() && length >= 2)
                candidates.append(library[i]);
        }
    }
    QList<Suggestion> unique;
    QStringList seen;
    for (const Suggestion& pair : candidates) {
        const QString key = text::nfc(pair.abbreviation);
        if (seen.contains(key))
            continue;
        seen.append(key);
        unique.append(pair);
    }
    return unique.mid(0, 3);
}

const QStringList pieces = {
    u"a"_qs,
    u"b"_qs,
    u"c"_qs,
    u"A"_qs,
    u"B"_qs,
    u"e"_qs,
    QString::fromUtf8("\u00e9"),
    QString::fromUtf8("\u0301"),
    QString::fromUtf8("\u03A3"),
    QString::fromUtf8("\u03C3"),
    QString::fromUtf8("\u212A"),
    u"K"_qs,
    QString::fromUtf8("\U0001F600"),
    QString::fromUtf8("\u200D"),
    QString::fromUtf8("\U0001F1E9"),
    QString::fromUtf8("\U0001F1EA"),
    u"\r"_qs,
    u"\n"_qs,
};

QString randomText(std::mt19937& rng, int minPieces, int maxPieces, int alphabet) {
    std::uniform_int_distribution<int> length(minPieces, maxPieces);
    std::uniform_int_distribution<int> piece(0, alphabet - 1);
    QString s;
    for (int i = length(rng); i > 0; --i)
        s += pieces[piece(rng)];
    return s;
}

} // namespace

TEST(SuggestionEngine, IndexAgreesWithAPlainScanOnRandomLibraries) {
    std::mt19937 rng(1216);
    std::uniform_int_distribution<int> librarySize(0, 40);
    std::uniform_int_distribution<int> alphabetSize(3, static_cast<int>(pieces.size()));
    std::uniform_int_distribution<int> titleNumber(0, 9);
    int nonEmpty = 0;
    SuggestionEngine twoStretches;
    for (int round = 0; round < 2000; ++round) {
        // Small alphabets make shared prefixes, duplicates and more than three candidates common.
        const int alphabet = alphabetSize(rng);
        QList<Suggestion> library;
        for (int i = librarySize(rng); i > 0; --i)
            library.append({randomText(rng, 0, 6, alphabet), QString::number(titleNumber(rng))});
        SuggestionEngine engine;
        engine.updateAbbreviations(library);
        // The same list built in two stretches, split anywhere, in an engine that held the previous round's: the
        // first stretch first in even rounds, the second first in odd ones.
        const qsizetype split = std::uniform_int_distribution<qsizetype>(0, library.size())(rng);
        if (round % 2 == 0) {
            twoStretches.beginAbbreviations(library.mid(0, split));
            twoStretches.appendAbbreviations(library.mid(split));
        } else {
            twoStretches.beginAbbreviations(library.mid(split));
            twoStretches.prependAbbreviations(library.mid(0, split));
        }
        ASSERT_EQ(twoStretches.abbreviations(), library);
        for (int t = 0; t < 3; ++t) {
            const QString typed = randomText(rng, 0, t == 2 ? 30 : 8, alphabet);
            const QList<Suggestion> expected = scanSuggestions(library, typed);
            nonEmpty += !expected.isEmpty();
            ASSERT_EQ(engine.suggestions(typed), expected) << "round " << round << " typed " << typed.toStdString();
            ASSERT_EQ(twoStretches.suggestions(typed), expected)
                << "round " << round << " split " << split << " typed " << typed.toStdString();
        }
    }
    EXPECT_GT(nonEmpty, 700); // the comparison must mostly be about real suggestions
}
