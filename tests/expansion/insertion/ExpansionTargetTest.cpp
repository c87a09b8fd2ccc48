#include "expansion/insertion/ExpansionTarget.h"

#include "support/FakeAccessibility.h"
#include "support/FakeWorkspace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace quillmark {
namespace {

using Range = AccessibilityTextRange;

ExpansionDestinationState state(std::optional<Range> selection, std::optional<QString> value, qint32 pid = 42) {
    return ExpansionDestinationState{pid, selection, std::move(value)};
}

TEST(ExpansionDestinationStateTest, MatchesWhenUnchangedOrWhenOnlyThePendingTriggerArrived) {
    const QString smiley = QString::fromUtf8("\xF0\x9F\x98\x80"); // two UTF-16 units
    const struct {
        const char* name;
        ExpansionDestinationState captured;
        ExpansionDestinationState current;
        std::optional<QString> trigger;
        bool expected;
    } cases[] = {
        {"trigger arrived", state(Range{2, 0}, "ab"), state(Range{3, 0}, "abc"), "c", true},
        {"trigger text without the caret after it", state(Range{2, 0}, "ab"), state(Range{2, 0}, "abc"), "c", false},
        {"trigger replaced the selection", state(Range{1, 3}, "hello"), state(Range{2, 0}, "hxo"), "x", true},
        {"two-unit trigger moves the caret by two", state(Range{2, 0}, "ab"), state(Range{4, 0}, "ab" + smiley), smiley,
         true},
        {"two-unit trigger, caret moved by one", state(Range{2, 0}, "ab"), state(Range{3, 0}, "ab" + smiley), smiley,
         false},
        {"the last two keys of the trigger arrived", state(Range{3, 0}, "x;s"), state(Range{5, 0}, "x;sig"), ";sig",
         true},
        {"two keys arrived that are not the trigger's", state(Range{3, 0}, "x;s"), state(Range{5, 0}, "x;sgi"), ";sig",
         false},
        {"more keys arrived than the trigger has", state(Range{1, 0}, "x"), state(Range{6, 0}, "xx;sig"), ";sig",
         false},
        {"unchanged", state(Range{2, 0}, "ab"), state(Range{2, 0}, "ab"), "c", true},
        {"unchanged, no trigger", state(Range{2, 0}, "ab"), state(Range{2, 0}, "ab"), std::nullopt, true},
        {"typed on without a trigger", state(Range{2, 0}, "ab"), state(Range{3, 0}, "abc"), std::nullopt, false},
        {"empty trigger", state(Range{2, 0}, "ab"), state(Range{2, 0}, "abX"), "", false},
        {"canonically equal text", state(Range{1, 0}, QString::fromUtf8("e\xCC\x81")),
         state(Range{1, 0}, QString::fromUtf8("\xC3\xA9")), std::nullopt, true},
        {"no captured value: only an unchanged selection", state(Range{2, 0}, std::nullopt),
         state(Range{2, 0}, "whatever"), "c", true},
        {"no captured value, selection moved", state(Range{2, 0}, std::nullopt), state(Range{3, 0}, "abc"), "c", false},
        {"no captured selection: value decides", state(std::nullopt, "ab"), state(Range{9, 0}, "ab"), "c", true},
        {"selection beyond the captured text", state(Range{5, 0}, "ab"), state(Range{6, 0}, "abc"), "c", false},
        {"another process", state(Range{2, 0}, "ab"), state(Range{2, 0}, "ab", 43), "c", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.captured.matches(c.current, true, c.trigger), c.expected) << c.name;

    // Keys typed on after the trigger, which the expansion keeps after its text.
    const struct {
        const char* name;
        ExpansionDestinationState captured;
        ExpansionDestinationState current;
        bool expected;
    } typedOn[] = {
        {"shown after the trigger", state(Range{3, 0}, "x;s"), state(Range{7, 0}, "x;sig w"), true},
        {"the first of them shown", state(Range{5, 0}, "x;sig"), state(Range{6, 0}, "x;sig "), true},
        {"some already seen at the capture", state(Range{6, 0}, "x;sig "), state(Range{8, 0}, "x;sig wo"), true},
        {"others than typed", state(Range{5, 0}, "x;sig"), state(Range{7, 0}, "x;sigow"), false},
        {"more than typed", state(Range{5, 0}, "x;sig"), state(Range{9, 0}, "x;sig wor"), false},
    };
    for (const auto& c : typedOn)
        EXPECT_EQ(c.captured.matches(c.current, true, ";sig", QStringLiteral(" wo")), c.expected) << c.name;
}

TEST(ExpansionDestinationStateTest, CanonicallyEquivalentValuesAreEqual) {
    // Unchanged state, the application reporting the text in another normal form.
    EXPECT_TRUE(state(Range{1, 0}, QString::fromUtf8("\xC3\xA9"))
                    .matches(state(Range{1, 0}, QString::fromUtf8("e\xCC\x81")), true, std::nullopt));
    EXPECT_EQ(state(Range{1, 0}, QString::fromUtf8("\xC3\xA9")), state(Range{1, 0}, QString::fromUtf8("e\xCC\x81")));
    EXPECT_NE(state(std::nullopt, "a"), state(Range{0, 0}, "a"));
    EXPECT_NE(state(Range{0, 0}, std::nullopt), state(Range{0, 0}, ""));
}

TEST(ExpansionDestinationStateTest, AnotherElementNeverMatches) {
    EXPECT_FALSE(state(Range{2, 0}, "ab").matches(state(Range{2, 0}, "ab"), false, "c"));
}

class ExpansionTargetTest : public ::testing::Test {
protected:
    void SetUp() override {
        workspace.frontmost = editor;
        field = ax.makeElement("field", 42);
        ax.set(field, ax::value, "ab");
        ax.set(field, ax::selectedTextRange, Range{2, 0});
        ax.focus(field);
    }

    RunningApplication editor{42, "org.example.Editor", "Editor"};
    RunningApplication other{77, "org.example.Other", "Other"};
    FakeWorkspace workspace;
    FakeAccessibility ax;
    AccessibilityElement field;
};

TEST_F(ExpansionTargetTest, CapturesTheFrontmostApplicationsFocusedFieldAndItsState) {
    const auto target = ExpansionTarget::capture(workspace, ax, "c");
    ASSERT_TRUE(target);
    EXPECT_EQ(target->processID, 42);
    EXPECT_EQ(target->element, field);
    EXPECT_EQ(target->state, state(Range{2, 0}, "ab"));
    EXPECT_EQ(target->pendingTrigger, "c");

    // The trigger key arrives, as the application shows it a moment later.
    ax.set(field, ax::value, "abc");
    ax.set(field, ax::selectedTextRange, Range{3, 0});
    EXPECT_TRUE(target->isStillValid(workspace, ax));
    // The user typed another key after it.
    ax.set(field, ax::value, "abcd");
    ax.set(field, ax::selectedTextRange, Range{4, 0});
    EXPECT_FALSE(target->isStillValid(workspace, ax));
}

TEST_F(ExpansionTargetTest, CaptureAndCheckEachAskTheirFieldReadsAsOneSet) {
    // Each set is one round trip to the application; a settled field needs one set at the capture and one at
    // the check, and nothing else is read from the field in between.
    const auto fieldReads = [this] {
        QStringList reads;
        for (const auto& call : ax.calls)
            if (call.element == "field" && call.operation != "attribute")
                reads.append(call.operation + ':' + call.attribute);
        return reads;
    };
    const QString oneSet = QStringLiteral("together:AXSelectedTextRange,AXValue,AXSelectedTextRange");
    ax.clearCalls();
    const auto target = ExpansionTarget::capture(workspace, ax, "c");
    ASSERT_TRUE(target);
    EXPECT_EQ(fieldReads(), QStringList{oneSet});
    ax.clearCalls();
    EXPECT_TRUE(target->isStillValid(workspace, ax));
    EXPECT_EQ(fieldReads(), QStringList{oneSet});

    // A caret that moved between the two reads of a set asks the text and the caret again, as one set.
    bool moved = false;
    ax.node(field).onRead = [&](const QString& attribute) {
        if (attribute != ax::selectedTextRange || std::exchange(moved, true))
            return;
        ax.set(field, ax::value, "abc");
        ax.set(field, ax::selectedTextRange, Range{3, 0});
    };
    ax.clearCalls();
    EXPECT_TRUE(ExpansionTarget::capture(workspace, ax, "c"));
    EXPECT_EQ(fieldReads(), (QStringList{oneSet, QStringLiteral("together:AXValue,AXSelectedTextRange")}));
}

TEST_F(ExpansionTargetTest, AnUnansweredCaptureIsAwaitedAtTheCheckWithTheChecksReadAskedBehindIt) {
    ax.answerLater = true;
    const auto fieldReads = [this] {
        QStringList reads;
        for (const auto& call : ax.calls)
            if (call.element == "field" && (call.operation == "begin" || call.operation == "together"))
                reads.append(call.operation);
        return reads;
    };
    ax.clearCalls();
    const auto target = ExpansionTarget::capture(workspace, ax, "c");
    ASSERT_TRUE(target);
    ASSERT_TRUE(target->pendingState);
    EXPECT_EQ(fieldReads(), QStringList{"begin"});

    // The application takes in the trigger key before it answers: both reads find it, and they agree.
    ax.set(field, ax::value, "abc");
    ax.set(field, ax::selectedTextRange, Range{3, 0});
    const ExpansionTarget copy = *target;
    EXPECT_TRUE(target->isStillValid(workspace, ax));
    EXPECT_EQ(fieldReads(), (QStringList{"begin", "begin", "together", "together"}));
    EXPECT_EQ(target->destinationState(), state(Range{3, 0}, "abc"));
    // The copies share the one answer; a later check reads only what the field shows then.
    ax.clearCalls();
    ax.set(field, ax::value, "abcd");
    ax.set(field, ax::selectedTextRange, Range{4, 0});
    EXPECT_FALSE(copy.isStillValid(workspace, ax));
    EXPECT_EQ(fieldReads(), (QStringList{"begin", "together"}));
}

TEST_F(ExpansionTargetTest, AnUnansweredCapturesCheckAsksTheApplicationBeforeTheWindowSystem) {
    // The window system answers while the application's answers are on their way, rather than before they are
    // asked; the application in front still decides.
    ax.answerLater = true;
    const auto fieldBegins = [this] {
        return std::count_if(ax.calls.begin(), ax.calls.end(),
                             [](const auto& call) { return call.element == "field" && call.operation == "begin"; });
    };
    const auto target = ExpansionTarget::capture(workspace, ax, "c");
    ASSERT_TRUE(target);
    ASSERT_TRUE(target->pendingState);
    ax.set(field, ax::value, "abc");
    ax.set(field, ax::selectedTextRange, Range{3, 0});
    ax.clearCalls();
    std::optional<long> beginsWhenAsked;
    workspace.onFrontmostAsked = [&] { beginsWhenAsked = fieldBegins(); };
    EXPECT_TRUE(target->isStillValid(workspace, ax));
    EXPECT_EQ(beginsWhenAsked, 1);

    const auto later = ExpansionTarget::capture(workspace, ax, "c");
    ASSERT_TRUE(later);
    ASSERT_TRUE(later->pendingState);
    workspace.onFrontmostAsked = nullptr;
    workspace.frontmost = other;
    EXPECT_FALSE(later->isStillValid(workspace, ax));
}

TEST_F(ExpansionTargetTest, ACheckReadAnsweredBeforeTheCapturesLastReadIsAskedAgain) {
    // The application answers in the order asked. The capture finds the caret moved while it read (the trigger
    // key arrived) and reads again when it is taken, after the check's read, asked earlier, was answered: that
    // answer shows an older field than the capture, with the key typed after the trigger missing.
    ax.answerLater = true;
    ax.answerAsAsked = true;
    bool arrived = false;
    ax.node(field).onRead = [&](const QString& attribute) {
        if (attribute != ax::selectedTextRange || std::exchange(arrived, true))
            return;
        ax.set(field, ax::value, "abc");
        ax.set(field, ax::selectedTextRange, Range{3, 0});
    };
    const auto target = ExpansionTarget::capture(workspace, ax, "c");
    ASSERT_TRUE(target);
    ASSERT_TRUE(target->pendingState);
    workspace.onFrontmostAsked = [&] {
        ax.set(field, ax::value, "abcd");
        ax.set(field, ax::selectedTextRange, Range{4, 0});
    };
    EXPECT_TRUE(target->isStillValid(workspace, ax, {[] { return QStringLiteral("d"); }, {}}));
    EXPECT_EQ(target->destinationState(), state(Range{4, 0}, "abcd"));

    // A field that did change otherwise is still refused after the second look.
    const auto later = ExpansionTarget::capture(workspace, ax, "e");
    ASSERT_TRUE(later);
    workspace.onFrontmostAsked = nullptr;
    ax.set(field, ax::value, "xyz");
    ax.set(field, ax::selectedTextRange, Range{3, 0});
    EXPECT_FALSE(later->isStillValid(workspace, ax, {[] { return QStringLiteral("d"); }, {}}));
}

TEST_F(ExpansionTargetTest, KeysTypedAfterTheTriggerAreCountedAfterTheFieldAnsweredAndSettledOnlyWhenNeeded) {
    // The user typed "d" after the trigger "c". The application shows a key as soon as the display passes it on;
    // the keys known here (the log) come through the key source, a little later.
    enum class Log { before, duringRead, settledOnly };
    const struct {
        const char* name;
        QString shown; // the field after "ab", once the check reads it
        Log logged;    // when the "d" reaches the known keys
        bool expected;
        bool settledAsked;
    } cases[] = {
        {"the trigger alone", "abc", Log::before, true, false},
        {"the key known before the check", "abcd", Log::before, true, false},
        {"the key taken in while the field answered", "abcd", Log::duringRead, true, false},
        {"the key still on its way here", "abcd", Log::settledOnly, true, true},
        {"another key than typed", "abce", Log::before, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ax.set(field, ax::value, "ab");
        ax.set(field, ax::selectedTextRange, Range{2, 0});
        ax.node(field).onRead = nullptr;
        const auto target = ExpansionTarget::capture(workspace, ax, "c");
        ASSERT_TRUE(target);
        QString known = c.logged == Log::before ? QStringLiteral("d") : QString();
        bool answered = false;
        ax.node(field).onRead = [&](const QString&) {
            answered = true;
            if (c.logged == Log::duringRead)
                known = QStringLiteral("d");
        };
        ax.set(field, ax::value, c.shown);
        ax.set(field, ax::selectedTextRange, Range{c.shown.size(), 0});
        bool knownBeforeAnswer = false;
        bool settledAsked = false;
        const ExpansionTarget::TypedAfter typed{[&] {
                                                    knownBeforeAnswer = knownBeforeAnswer || !answered;
                                                    return known;
                                                },
                                                [&] {
                                                    settledAsked = true;
                                                    return QStringLiteral("d");
                                                }};
        EXPECT_EQ(target->isStillValid(workspace, ax, typed), c.expected);
        EXPECT_EQ(settledAsked, c.settledAsked);
        EXPECT_FALSE(knownBeforeAnswer);
    }
}

TEST_F(ExpansionTargetTest, AnUnansweredCaptureOfAFieldWithoutCaretStillFollowsItsFocus) {
    ax.answerLater = true;
    ax.node(field).attributes.erase(ax::selectedTextRange);
    const auto target = ExpansionTarget::capture(workspace, ax, "c");
    ASSERT_TRUE(target);
    const auto inner = ax.makeElement("inner", 42);
    ax.set(field, ax::focusedUIElement, inner);
    EXPECT_FALSE(target->isStillValid(workspace, ax));
    ax.node(field).attributes.erase(ax::focusedUIElement);
    EXPECT_TRUE(target->isStillValid(workspace, ax));
}

TEST_F(ExpansionTargetTest, TriggerKeyTakenInBetweenTheCaretAndTextReadsGivesAStateOfOneMoment) {
    // The application shows the trigger key right after it answered the first caret read: that caret
    // belongs to the text before the key, the text read next to the text after it.
    bool shown = false;
    ax.node(field).onRead = [&](const QString& attribute) {
        if (attribute != ax::selectedTextRange || std::exchange(shown, true))
            return;
        ax.set(field, ax::value, "abc");
        ax.set(field, ax::selectedTextRange, Range{3, 0});
    };
    const auto target = ExpansionTarget::capture(workspace, ax, "c");
    ASSERT_TRUE(target);
    EXPECT_EQ(target->state, state(Range{3, 0}, "abc"));
    EXPECT_TRUE(target->isStillValid(workspace, ax));
}

TEST_F(ExpansionTargetTest, ACaretThatNeverSettlesEndsTheCaptureAfterAFewReads) {
    // Every read of the caret finds one more character typed.
    QString text = QStringLiteral("ab");
    ax.node(field).onRead = [&](const QString& attribute) {
        if (attribute != ax::selectedTextRange)
            return;
        text += u'x';
        ax.set(field, ax::value, text);
        ax.set(field, ax::selectedTextRange, Range{text.size(), 0});
    };
    ax.clearCalls();
    const auto target = ExpansionTarget::capture(workspace, ax, "c");
    ASSERT_TRUE(target);
    qsizetype caretReads = 0;
    for (const auto& call : ax.callsOf(QStringLiteral("attribute")))
        caretReads += call.attribute == ax::selectedTextRange ? 1 : 0;
    EXPECT_LE(caretReads, 4);
    EXPECT_FALSE(target->isStillValid(workspace, ax)); // the user is still typing
}

TEST_F(ExpansionTargetTest, NoFrontmostApplicationMeansNoTargetAndNoLongerValid) {
    const auto target = ExpansionTarget::capture(workspace, ax, std::nullopt);
    ASSERT_TRUE(target);
    workspace.frontmost.reset();
    EXPECT_FALSE(ExpansionTarget::capture(workspace, ax, std::nullopt));
    EXPECT_FALSE(target->isStillValid(workspace, ax));
}

TEST_F(ExpansionTargetTest, ATypedTriggerIsMeantForTheApplicationItsKeysWentTo) {
    // A window took the focus after the keys were typed: the abbreviation is not in it, and nothing is erased
    // there. A search insertion, typed nowhere, goes to the application in front now.
    workspace.atTypedKey = editor;
    workspace.frontmost = other;
    const auto typed = ExpansionTarget::capture(workspace, ax, "c");
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->processID, 42);
    EXPECT_EQ(typed->element, field);
    EXPECT_FALSE(typed->isStillValid(workspace, ax));
    const auto searched = ExpansionTarget::capture(workspace, ax, QString());
    ASSERT_TRUE(searched);
    EXPECT_EQ(searched->processID, 77);

    workspace.frontmost = editor;
    EXPECT_TRUE(typed->isStillValid(workspace, ax));
    // Nothing in front at the keys: no target.
    workspace.atTypedKey = std::optional<RunningApplication>();
    EXPECT_FALSE(ExpansionTarget::capture(workspace, ax, "c"));
}

TEST_F(ExpansionTargetTest, WithoutAReadableElementOnlyTheApplicationCounts) {
    workspace.frontmost = other; // nothing of it is in the accessibility tree
    const auto target = ExpansionTarget::capture(workspace, ax, "c");
    ASSERT_TRUE(target);
    EXPECT_TRUE(target->element.isNull());
    EXPECT_EQ(target->state, state(std::nullopt, std::nullopt, 77));
    EXPECT_TRUE(target->isStillValid(workspace, ax));
    workspace.frontmost = editor;
    EXPECT_FALSE(target->isStillValid(workspace, ax));
}

TEST_F(ExpansionTargetTest, AnotherFieldWithTheSameTextIsNotTheTarget) {
    const auto target = ExpansionTarget::capture(workspace, ax, "c");
    ASSERT_TRUE(target);
    const auto second = ax.makeElement("second field", 42);
    ax.set(second, ax::value, "ab");
    ax.set(second, ax::selectedTextRange, Range{2, 0});
    ax.focus(second);
    EXPECT_FALSE(target->isStillValid(workspace, ax));
    ax.focus(field);
    EXPECT_TRUE(target->isStillValid(workspace, ax));
}

TEST_F(ExpansionTargetTest, WithoutACapturedSelectionTheElementAloneCounts) {
    ax.node(field).attributes.erase(ax::selectedTextRange);
    const auto target = ExpansionTarget::capture(workspace, ax, "c");
    ASSERT_TRUE(target);
    ax.set(field, ax::value, "something else entirely");
    EXPECT_TRUE(target->isStillValid(workspace, ax));
    ax.node(ax.applicationElement(42)).attributes.erase(ax::focusedUIElement);
    EXPECT_FALSE(target->isStillValid(workspace, ax)); // the focus cannot be read any more
}

TEST_F(ExpansionTargetTest, TheCheckDoesNotWalkBelowAFieldWithACaretTheApplicationStillNames) {
    const auto target = ExpansionTarget::capture(workspace, ax, "c");
    ASSERT_TRUE(target);
    const auto focusReadsOf = [this](const QString& element) {
        int reads = 0;
        for (const auto& call : ax.callsOf("attribute"))
            reads += call.element == element && call.attribute == ax::focusedUIElement ? 1 : 0;
        return reads;
    };
    ax.clearCalls();
    EXPECT_TRUE(target->isStillValid(workspace, ax));
    EXPECT_EQ(focusReadsOf("field"), 0);

    // Without a caret the element may be a container: its own focus is still followed, and counts.
    ax.node(field).attributes.erase(ax::selectedTextRange);
    const auto container = ExpansionTarget::capture(workspace, ax, "c");
    ASSERT_TRUE(container);
    const auto inner = ax.makeElement("inner", 42);
    ax.set(field, ax::focusedUIElement, inner);
    ax.clearCalls();
    EXPECT_FALSE(container->isStillValid(workspace, ax));
    EXPECT_EQ(focusReadsOf("field"), 1);
}

TEST_F(ExpansionTargetTest, FocusIsFollowedDownAtMostEightTimes) {
    std::vector<AccessibilityElement> chain;
    for (int i = 0; i < 11; ++i)
        chain.push_back(ax.makeElement(QStringLiteral("level%1").arg(i), 42));
    ax.set(ax.applicationElement(42), ax::focusedUIElement, chain[0]);
    for (int i = 0; i + 1 < 11; ++i)
        ax.set(chain[std::size_t(i)], ax::focusedUIElement, chain[std::size_t(i) + 1]);
    ax.clearCalls();
    EXPECT_EQ(ExpansionTarget::focusedElement(ax, 42), chain[8]);
    for (const auto& call : ax.callsOf("attribute"))
        EXPECT_NE(call.element, "level8") << "read past the eighth descent";

    // A chain that ends early, or loops on itself, stops where it ends.
    ax.set(chain[3], ax::focusedUIElement, chain[3]);
    EXPECT_EQ(ExpansionTarget::focusedElement(ax, 42), chain[3]);
    ax.set(chain[3], ax::focusedUIElement, "not an element");
    EXPECT_EQ(ExpansionTarget::focusedElement(ax, 42), chain[3]);
}

} // namespace
} // namespace quillmark
