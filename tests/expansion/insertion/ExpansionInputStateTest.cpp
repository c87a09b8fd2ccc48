#include "expansion/insertion/ExpansionInputState.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quillmark;

TEST(ExpansionInputStateTest, BeginRefusesWhileActiveOrStale) {
    ExpansionInputState s;
    s.revision = 7;
    EXPECT_FALSE(s.begin(6, false));
    const auto forced = s.begin(6, true);
    ASSERT_TRUE(forced);
    EXPECT_EQ(forced->revision, 7u);
    EXPECT_FALSE(s.begin(7, true)) << "never past an active attempt, forced or not";
    EXPECT_EQ(s.revision, 7u);
}

TEST(ExpansionInputStateTest, CurrentOnlyUntilTheNextInput) {
    ExpansionInputState s;
    const auto a = s.begin(0, false);
    ASSERT_TRUE(a);
    EXPECT_TRUE(s.isCurrent(*a));
    s.noteInputEvent();
    EXPECT_FALSE(s.isCurrent(*a));
    EXPECT_EQ(s.active, a) << "a stale attempt stays active until finished";

    s.finish(ExpansionInputState::Attempt{QUuid::createUuid(), a->revision});
    EXPECT_TRUE(s.active) << "finishing another attempt changes nothing";
    s.finish(*a);
    EXPECT_FALSE(s.active);
}

TEST(ExpansionInputStateTest, FillInFormFreezesTheRevisionAndTheRevisionWraps) {
    ExpansionInputState s;
    s.revision = std::numeric_limits<quint64>::max();
    s.isPresentingFillIn = true;
    EXPECT_EQ(s.noteInputEvent(), std::numeric_limits<quint64>::max());
    s.isPresentingFillIn = false;
    EXPECT_EQ(s.noteInputEvent(), 0u);
}

TEST(ExpansionInputStateTest, KeysThatOnlyTypeKeepAnAttemptCurrentUntilAnythingElseComes) {
    ExpansionInputState s;
    s.noteTypedKey();
    const quint64 trigger = s.noteTypedKey();
    s.noteTypedKey(); // typed on before the attempt began
    const auto a = s.begin(trigger, false);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->revision, trigger) << "the keys after the trigger are told apart by the trigger's revision";
    s.noteTypedKey();
    EXPECT_TRUE(s.isCurrent(*a));
    s.noteInputEvent(); // a click, a chord, Delete
    EXPECT_FALSE(s.isCurrent(*a));
    s.noteTypedKey();
    EXPECT_FALSE(s.isCurrent(*a)) << "typing after it does not make the attempt current again";
    s.finish(*a);
    EXPECT_FALSE(s.begin(trigger, false));
    EXPECT_TRUE(s.begin(s.revision - 1, false)) << "only typing since";
}
