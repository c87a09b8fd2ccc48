#include "expansion/ExpansionCoordinatorFixture.h"
#include "support/LogCapture.h"

#include <QtGlobal>

#include <gmock/gmock.h>

using namespace quillmark;
using ::testing::ElementsAre;

namespace {

const QUuid sigId = QUuid::createUuid();
const QByteArray coordinatorCategory("app.quillmark.ExpansionCoordinator");
const QUuid xId = QUuid::createUuid();

class KeystrokeTest : public CoordinatorFixture {
protected:
    void SetUp() override {
        load({localRow(sigId, QStringLiteral(";sig"), QStringLiteral("Best regards")),
              localRow(xId, QStringLiteral("x"), QStringLiteral("ex"))});
    }
};

TEST_F(KeystrokeTest, ImmediateModeStartsTheTaskWithTheAbbreviationLength) {
    typeKeys(QStringLiteral("hi ;sig"));
    ASSERT_EQ(launcher->started.size(), 1u);
    const auto& run = launcher->started[0];
    EXPECT_EQ(run.mode, TriggerMode::immediate);
    EXPECT_EQ(run.snippetId, sigId);
    EXPECT_EQ(run.deleteCount, 4);
    EXPECT_EQ(run.target, QStringLiteral(";sig")) << "the abbreviation as typed is the pending trigger";
    EXPECT_EQ(run.attempt.revision, coordinator->inputRevision());
    EXPECT_EQ(buffer(), QStringLiteral("hi ")) << "the abbreviation left the buffer";
    EXPECT_TRUE(coordinator->isExpanding());

    coordinator->finishAttempt(run.attempt);
    EXPECT_EQ(buffer(), QString()) << "a finished attempt empties the buffer";
    EXPECT_FALSE(coordinator->isExpanding());
}

TEST_F(KeystrokeTest, AfterDelimiterModeWaitsForOneDelimiterAndErasesIt) {
    setTriggerMode(QStringLiteral("afterDelimiter"));
    typeKeys(QStringLiteral(";sig"));
    EXPECT_TRUE(launcher->started.empty());
    EXPECT_EQ(coordinator->pendingDelimiterMatch(), (DelimiterMatchState::Match{sigId, 4}));

    type(QStringLiteral(" "));
    ASSERT_EQ(launcher->started.size(), 1u);
    EXPECT_EQ(launcher->started[0].mode, TriggerMode::afterDelimiter);
    EXPECT_EQ(launcher->started[0].snippetId, sigId);
    EXPECT_EQ(launcher->started[0].deleteCount, 5);
    EXPECT_EQ(launcher->started[0].target, QStringLiteral(" "));
    EXPECT_FALSE(coordinator->pendingDelimiterMatch());
}

TEST_F(KeystrokeTest, AnotherKeyDropsThePendingMatchAndIsMatchedItself) {
    setTriggerMode(QStringLiteral("afterDelimiter"));
    typeKeys(QStringLiteral(";sigx"));
    EXPECT_TRUE(launcher->started.empty());
    EXPECT_EQ(coordinator->pendingDelimiterMatch(), (DelimiterMatchState::Match{xId, 1}))
        << "\"x\" completed an abbreviation of its own";
}

TEST_F(KeystrokeTest, OnlyALoneDelimiterCompletesAPendingMatch) {
    setTriggerMode(QStringLiteral("afterDelimiter"));
    typeKeys(QStringLiteral(";sig"));
    type(QStringLiteral(" a"));
    EXPECT_TRUE(launcher->started.empty());
    EXPECT_FALSE(coordinator->pendingDelimiterMatch());
    EXPECT_EQ(buffer(), QStringLiteral(" a"));

    // Without a pending match a delimiter is ordinary text.
    type(QStringLiteral("."));
    EXPECT_EQ(buffer(), QStringLiteral(" a."));
    EXPECT_TRUE(launcher->started.empty());
}

TEST_F(KeystrokeTest, DelimiterSetHasEighteenSingleCharacters) {
    int count = 0;
    for (char16_t c = 0; c < 0x80; ++c)
        count += ExpansionCoordinator::isExpansionDelimiter(QStringView(&c, 1)) ? 1 : 0;
    EXPECT_EQ(count, 18);
    for (const char* d : {" ", "\n", "\r", "\t", ".", ",", "!", "?", ";", ":", "(", ")", "[", "]", "{", "}", "\"", "'"})
        EXPECT_TRUE(ExpansionCoordinator::isExpansionDelimiter(QString::fromLatin1(d))) << d;
    EXPECT_FALSE(ExpansionCoordinator::isExpansionDelimiter(QStringLiteral(". ")));
}

TEST_F(KeystrokeTest, DeleteAfterAPendingMatchEmptiesTheBuffer) {
    setTriggerMode(QStringLiteral("afterDelimiter"));
    typeKeys(QStringLiteral("ab;sig"));
    coordinator->handleBackspace();
    EXPECT_FALSE(coordinator->pendingDelimiterMatch());
    EXPECT_EQ(buffer(), QString());
    type(QStringLiteral(" "));
    EXPECT_TRUE(launcher->started.empty());

    typeKeys(QStringLiteral("abc"));
    coordinator->handleBackspace();
    EXPECT_EQ(buffer(), QStringLiteral(" ab")) << "without a pending match Delete removes one character";
    EXPECT_EQ(caret->clears, 2);
}

TEST_F(KeystrokeTest, ImmediateKeyLeavesAPendingMatchAlone) {
    setTriggerMode(QStringLiteral("afterDelimiter"));
    typeKeys(QStringLiteral(";sig"));
    setTriggerMode(QStringLiteral("anything else"));
    type(QStringLiteral("q"));
    EXPECT_EQ(coordinator->pendingDelimiterMatch(), (DelimiterMatchState::Match{sigId, 4}));
}

// Gates.

struct GateCase {
    const char* name;
    std::function<void(CoordinatorFixture&)> arrange;
    bool buffersEmptied;
};

void PrintTo(const GateCase& c, std::ostream* out) {
    *out << c.name;
}

class GateTest : public KeystrokeTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(GateTest, DropsTheKeyAsTheGateSays) {
    typeKeys(QStringLiteral("ab"));
    const int noted = caret->keystrokesNoted;
    GetParam().arrange(*this);
    mainQueue->discardAll();
    type(QStringLiteral("c"));
    if (GetParam().buffersEmptied) {
        EXPECT_EQ(buffer(), QString());
        EXPECT_EQ(caret->keystrokesNoted, noted) << "a dropped key is not counted";
    } else {
        EXPECT_EQ(buffer(), QStringLiteral("ab")) << "the key adds nothing and the buffer stays";
        EXPECT_EQ(caret->keystrokesNoted, noted + 1) << "but it still counts as typed";
    }
    mainQueue->runAll();
    EXPECT_EQ(panel->dismissals, 0);
    EXPECT_TRUE(panel->shown.empty());
    EXPECT_TRUE(launcher->started.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Gates, GateTest,
    ::testing::Values(
        GateCase{"suspendedPolicy",
                 [](CoordinatorFixture& f) {
                     // The policy's own clearing is not what is tested: refill the buffer after it.
                     f.coordinator->setUpdatePolicyAllowsExpansion(false);
                     f.coordinator->keyBuffer().append(u"ab");
                 },
                 true},
        GateCase{"japaneseSource",
                 [](CoordinatorFixture& f) {
                     f.inputSource->setCurrent(QStringLiteral("com.apple.inputmethod.Kotoeri.Japanese"));
                 },
                 true},
        GateCase{"inputMethodEngine",
                 [](CoordinatorFixture& f) { f.inputSource->setCurrent(QStringLiteral("ibus:anthy"), true); }, true},
        GateCase{"busy", [](CoordinatorFixture& f) { ASSERT_TRUE(f.coordinator->beginAttempt(0, true)); }, true},
        GateCase{"fillInShowing", [](CoordinatorFixture& f) { f.coordinator->setPresentingFillIn(true); }, true},
        GateCase{"expansionDisabled",
                 [](CoordinatorFixture& f) { f.defaults->set(QStringLiteral("expansionEnabled"), false); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeystrokeTest, DisabledExpansionLeavesAPendingMatchAndThePanelAlone) {
    setTriggerMode(QStringLiteral("afterDelimiter"));
    typeKeys(QStringLiteral(";sig"));
    mainQueue->discardAll();
    defaults->set(QStringLiteral("expansionEnabled"), false);
    type(QStringLiteral(" "));
    EXPECT_EQ(coordinator->pendingDelimiterMatch(), (DelimiterMatchState::Match{sigId, 4}));
    EXPECT_TRUE(mainQueue->pendingDelays().empty());
}

TEST_F(KeystrokeTest, PolicyGateComesBeforeStuckRecoveryAndInputMethodAfterIt) {
    const auto attempt = coordinator->beginAttempt(coordinator->inputRevision(), false);
    ASSERT_TRUE(attempt);
    clock->advance(11);
    coordinator->setUpdatePolicyAllowsExpansion(false);
    type(QStringLiteral("a"));
    coordinator->setUpdatePolicyAllowsExpansion(true);
    EXPECT_TRUE(coordinator->isExpanding()) << "a suspended policy drops the key before any recovery";

    inputSource->setCurrent(QStringLiteral("xkb:Chinese"));
    type(QStringLiteral("a"));
    EXPECT_FALSE(coordinator->isExpanding()) << "the stuck attempt is cleared before the input-method gate";
    EXPECT_EQ(buffer(), QString());
}

TEST_F(KeystrokeTest, IdleBufferIsForgottenAfterFifteenSecondsOrThirtyForFastTypists) {
    type(QStringLiteral("a"));
    clock->advance(15.0);
    type(QStringLiteral("b"));
    EXPECT_EQ(buffer(), QStringLiteral("ab")) << "exactly 15 s is not over the limit";
    clock->advance(15.5);
    type(QStringLiteral("c"));
    EXPECT_EQ(buffer(), QStringLiteral("c"));

    // Twenty quick gaps bring the mean under 0.1 s: the limit becomes 30 s.
    for (int i = 0; i < 21; ++i) {
        clock->advance(0.05);
        type(QStringLiteral("d"));
    }
    EXPECT_EQ(coordinator->keyBuffer().timeoutInterval(), 30.0);
    // The pause is itself a gap, counted before the limit is chosen: a 20 s pause lifts the mean and the
    // limit falls back to 15 s for the very key that ends it.
    clock->advance(20);
    type(QStringLiteral("e"));
    EXPECT_EQ(coordinator->keyBuffer().timeoutInterval(), 15.0);
    EXPECT_EQ(buffer(), QStringLiteral("e"));
}

TEST_F(KeystrokeTest, BufferKeepsTheLastFiftyCharacters) {
    for (int i = 0; i < 51; ++i)
        type(QString(QChar(u'A' + i % 26)));
    EXPECT_EQ(buffer().size(), 50);
    EXPECT_EQ(buffer().front(), QChar(u'B'));
}

TEST_F(KeystrokeTest, StaleRevisionOpensNoAttempt) {
    typeKeys(QStringLiteral(";si"));
    const quint64 revision = coordinator->noteInputEvent();
    coordinator->noteInputEvent(); // a click arrived before the key was handled
    coordinator->handleKeystroke(QStringLiteral("g"), true, revision);
    EXPECT_EQ(launcher->captures.size(), 1u);
    EXPECT_TRUE(launcher->started.empty());
    EXPECT_FALSE(coordinator->isExpanding());
    EXPECT_EQ(buffer(), QString()) << "the abbreviation has left the buffer all the same";
}

TEST_F(KeystrokeTest, NoApplicationInFrontOpensNoAttempt) {
    launcher->hasFrontmostApplication = false;
    typeKeys(QStringLiteral(";sig"));
    EXPECT_TRUE(launcher->started.empty());
    EXPECT_FALSE(coordinator->isExpanding());
}

TEST_F(KeystrokeTest, StuckAttemptIsRecoveredOnlyAfterTenSeconds) {
    test::LogCapture log(coordinatorCategory);
    ASSERT_TRUE(coordinator->beginAttempt(coordinator->inputRevision(), false));
    clock->advance(10.0);
    type(QStringLiteral("a"));
    EXPECT_TRUE(coordinator->isExpanding()) << "exactly 10.0 s is not stuck";
    EXPECT_TRUE(log.lines().empty());

    clock->advance(0.001);
    const quint64 before = coordinator->inputRevision();
    type(QStringLiteral("b"));
    EXPECT_FALSE(coordinator->isExpanding());
    EXPECT_EQ(coordinator->inputRevision(), before + 2) << "the key's own raise and the recovery's";
    EXPECT_EQ(buffer(), QStringLiteral("b")) << "the buffer was emptied, then the key went on";
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].type, QtCriticalMsg);
    EXPECT_EQ(log.lines()[0].message, QStringLiteral("Recovered stuck expansion state (character)"));
}

TEST_F(KeystrokeTest, StuckRecoveryNamesWhatTriggeredIt) {
    test::LogCapture log(coordinatorCategory);
    for (const auto& [reason, act] : std::vector<std::pair<QString, std::function<void()>>>{
             {QStringLiteral("backspace"), [&] { coordinator->handleBackspace(); }},
             {QStringLiteral("reset"), [&] { coordinator->handleReset(); }}}) {
        ASSERT_TRUE(coordinator->beginAttempt(coordinator->inputRevision(), true));
        clock->advance(10.5);
        act();
        EXPECT_FALSE(coordinator->isExpanding());
        ASSERT_FALSE(log.lines().empty());
        EXPECT_EQ(log.lines().back().message, QStringLiteral("Recovered stuck expansion state (%1)").arg(reason));
    }
}

TEST_F(KeystrokeTest, FillInFormIsNeverStuck) {
    ASSERT_TRUE(coordinator->beginAttempt(coordinator->inputRevision(), false));
    coordinator->setPresentingFillIn(true);
    clock->advance(600);
    coordinator->recoverStuckExpansion(QStringLiteral("character"));
    EXPECT_TRUE(coordinator->isExpanding());
}

TEST_F(KeystrokeTest, SuggestionsAreShownFiftyMillisecondsLaterWithThePrefixAsColumnHint) {
    load({localRow(sigId, QStringLiteral(";signature"), QStringLiteral("Best regards"))});
    caret->anchor = CaretAnchor{QRectF(10, 20, 2, 16), 42, true, CaretAnchor::Placement::caret};
    typeKeys(QStringLiteral("my ;si"));
    mainQueue->discardAll();
    type(QStringLiteral("g"));
    EXPECT_THAT(mainQueue->pendingDelays(), ElementsAre(ExpansionCoordinator::suggestionDelayMs));
    EXPECT_TRUE(panel->shown.empty()) << "nothing is shown on the key itself";
    mainQueue->runAll();
    ASSERT_EQ(panel->shown.size(), 1u);
    EXPECT_EQ(panel->shown[0].suggestions,
              (QList<Suggestion>{{QStringLiteral(";signature"), QStringLiteral("Title of ;signature")}}));
    EXPECT_EQ(panel->shown[0].anchor, caret->anchor);
    EXPECT_THAT(caret->columnHints, ElementsAre(4));
}

// The panel waits for a pause in the typing: a key typed within the delay brings its own panel (or none), also a
// key that has arrived and is still waiting for the main thread. Shown in the middle of a burst, the panel's caret
// search and drawing held up the key that completed an abbreviation, and its erasing started 20 ms late.
TEST_F(KeystrokeTest, SuggestionsWaitForAPauseInTheTyping) {
    load({localRow(sigId, QStringLiteral(";signature"), QStringLiteral("Best regards"))});
    caret->anchor = CaretAnchor{QRectF(10, 20, 2, 16), 42, true, CaretAnchor::Placement::caret};
    typeKeys(QStringLiteral("my "));
    mainQueue->discardAll();
    // As the monitor delivers a key that types text, and its release.
    const auto press = [&](const QString& key) {
        const quint64 revision = coordinator->noteTypedKey();
        coordinator->handleKeystroke(key, true, revision);
    };
    const auto release = [&] { coordinator->noteInputEvent(); };
    {
        SCOPED_TRACE("three keys within the delay, each released: the last one's panel alone");
        for (const char* key : {";", "s", "i"}) {
            press(QString::fromLatin1(key));
            release();
        }
        mainQueue->runAll();
        ASSERT_EQ(panel->shown.size(), 1u);
        EXPECT_THAT(caret->columnHints, ElementsAre(3));
    }
    {
        SCOPED_TRACE("a key that arrived, not yet handled");
        panel->shown.clear();
        caret->columnHints.clear();
        press(QStringLiteral("g"));
        coordinator->noteTypedKey();
        mainQueue->runAll();
        EXPECT_TRUE(panel->shown.empty());
        EXPECT_TRUE(caret->columnHints.empty()) << "the caret is not even looked for";
    }
}

// A browser asked for its page's accessibility a moment ago names the page, sized nothing, before the field with
// its caret: the panel waits for the caret instead of opening at the page's corner.
TEST_F(KeystrokeTest, SuggestionsWaitForTheCaretOfAnApplicationThatIsStillBuildingItsTree) {
    load({localRow(sigId, QStringLiteral(";signature"), QStringLiteral("Best regards"))});
    CaretAnchor corner{QRectF(200, 731, 1, 1), 42, false, CaretAnchor::Placement::container};
    corner.settling = true;
    const CaretAnchor measured{QRectF(377, 512, 1, 16), 42, true, CaretAnchor::Placement::caret};
    typeKeys(QStringLiteral(";si"));
    mainQueue->discardAll();
    {
        SCOPED_TRACE("the caret comes on the third look");
        caret->next = {corner, corner};
        caret->anchor = measured;
        caret->columnHints.clear();
        type(QStringLiteral("g"));
        mainQueue->runAll();
        ASSERT_EQ(panel->shown.size(), 1u);
        EXPECT_EQ(panel->shown[0].anchor, measured);
        EXPECT_THAT(caret->columnHints, ElementsAre(4, 4, 4));
    }
    {
        SCOPED_TRACE("a key typed during the wait ends it: that key brings its own panel");
        panel->shown.clear();
        caret->columnHints.clear();
        caret->next = {corner};
        type(QStringLiteral("n"));
        ASSERT_TRUE(mainQueue->runOne()); // looks, finds the page building, and waits
        ASSERT_THAT(mainQueue->pendingDelays(), ElementsAre(ExpansionCoordinator::settlingRetryMs));
        type(QStringLiteral("a"));
        mainQueue->runAll();
        ASSERT_EQ(panel->shown.size(), 1u) << "only the panel for the last key";
        EXPECT_EQ(panel->shown[0].anchor, measured);
        EXPECT_THAT(caret->columnHints, ElementsAre(5, 6)) << "the wait for the earlier key ended without a look";
    }
    {
        SCOPED_TRACE("an application that never tells its caret gets the panel where the search ends, in time");
        panel->shown.clear();
        caret->columnHints.clear();
        caret->anchor = corner;
        type(QStringLiteral("t"));
        mainQueue->runAll();
        ASSERT_EQ(panel->shown.size(), 1u);
        EXPECT_EQ(panel->shown[0].anchor, corner);
        EXPECT_EQ(caret->columnHints.size(), std::size_t(ExpansionCoordinator::maxSettlingRetries + 1));
    }
}

TEST_F(KeystrokeTest, NoSuggestionHidesThePanelAndABacklogLeavesItAlone) {
    type(QStringLiteral("q"));
    EXPECT_THAT(mainQueue->pendingDelays(), ElementsAre(0));
    mainQueue->runAll();
    EXPECT_EQ(panel->dismissals, 1);

    type(QStringLiteral("q"), /*allowSuggestions=*/false);
    EXPECT_TRUE(mainQueue->pendingDelays().empty());
}

TEST(SuggestionPrefixLengthTest, LongestTypedSuffixThatStartsASuggestion) {
    const QList<Suggestion> suggestions{{QStringLiteral(";sig"), {}}, {QStringLiteral("addr"), {}}};
    struct Case {
        QString typed;
        int expected;
    };
    for (const Case& c : {Case{QStringLiteral("hello ;si"), 3}, Case{QStringLiteral("ad"), 2},
                          Case{QStringLiteral("xyz"), 0}, Case{QString(), 0}, Case{QStringLiteral("AD"), 0},
                          // Only the last 20 characters count.
                          Case{QStringLiteral("addr") + QString(20, u'.'), 0}})
        EXPECT_EQ(ExpansionCoordinator::suggestionPrefixLength(c.typed, suggestions), c.expected)
            << c.typed.toStdString();
}

TEST_F(KeystrokeTest, DeleteAndResetChangeNothingWhileAFormShows) {
    setTriggerMode(QStringLiteral("afterDelimiter"));
    typeKeys(QStringLiteral("ab;sig"));
    ASSERT_TRUE(coordinator->beginAttempt(coordinator->inputRevision(), true));
    coordinator->setPresentingFillIn(true);
    mainQueue->discardAll();
    const QString before = buffer();

    coordinator->handleBackspace();
    coordinator->handleReset();
    EXPECT_EQ(buffer(), before);
    EXPECT_EQ(coordinator->pendingDelimiterMatch(), (DelimiterMatchState::Match{sigId, 4}));
    EXPECT_EQ(caret->clears, 0);
    EXPECT_TRUE(mainQueue->pendingDelays().empty());

    const quint64 revision = coordinator->inputRevision();
    EXPECT_EQ(coordinator->noteInputEvent(), revision) << "typing into the form keeps the attempt current";
}

TEST_F(KeystrokeTest, ResetForgetsTypingAndThePendingMatch) {
    setTriggerMode(QStringLiteral("afterDelimiter"));
    typeKeys(QStringLiteral("ab;sig"));
    mainQueue->discardAll();
    coordinator->handleReset();
    EXPECT_EQ(buffer(), QString());
    EXPECT_FALSE(coordinator->pendingDelimiterMatch());
    EXPECT_EQ(caret->clears, 1);
    EXPECT_EQ(mainQueue->runAll(), 1);
    EXPECT_EQ(panel->dismissals, 1);
}

TEST_F(KeystrokeTest, ReturnAndTabArriveAsResetsNotAsDelimiters) {
    // The monitor reports Return and Tab as resets (they reach the application before any expansion could
    // act); the pending match is dropped and nothing expands.
    setTriggerMode(QStringLiteral("afterDelimiter"));
    typeKeys(QStringLiteral(";sig"));
    coordinator->noteInputEvent();
    coordinator->handleReset();
    EXPECT_TRUE(launcher->started.empty());
    EXPECT_FALSE(coordinator->pendingDelimiterMatch());
}

} // namespace
