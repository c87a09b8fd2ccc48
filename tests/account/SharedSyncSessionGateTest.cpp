#include "account/SharedSyncSessionGate.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace quillmark {
namespace {

using Ticket = SharedSyncSessionGate::Ticket;

const std::optional<QString> kUser = QStringLiteral("user-1");

// Each row runs a sequence of steps on a fresh gate and checks what the last one saw.
TEST(SharedSyncSessionGate, Sequences) {
    struct Row {
        const char* name;
        std::function<void(SharedSyncSessionGate&)> steps;
    };
    const std::vector<Row> rows = {
        {"no or empty user id is refused and leaves the gate idle",
         [](SharedSyncSessionGate& g) {
             EXPECT_EQ(g.begin(std::nullopt), std::nullopt);
             EXPECT_EQ(g.begin(QString()), std::nullopt);
             EXPECT_EQ(g.active(), std::nullopt);
             EXPECT_TRUE(g.begin(kUser));
         }},
        {"one session at a time",
         [](SharedSyncSessionGate& g) {
             const auto first = g.begin(kUser);
             ASSERT_TRUE(first);
             EXPECT_EQ(g.begin(kUser), std::nullopt);
             g.finish(*first);
             EXPECT_TRUE(g.begin(kUser));
         }},
        {"begin during a reset is refused, after it the generation is one higher",
         [](SharedSyncSessionGate& g) {
             g.beginReset();
             EXPECT_EQ(g.begin(kUser), std::nullopt);
             g.endReset();
             const auto ticket = g.begin(kUser);
             ASSERT_TRUE(ticket);
             EXPECT_EQ(ticket->generation, 1u);
         }},
        {"overlapping resets keep the gate closed until both end",
         [](SharedSyncSessionGate& g) {
             g.beginReset();
             g.beginReset();
             g.endReset();
             EXPECT_EQ(g.begin(kUser), std::nullopt);
             g.endReset();
             EXPECT_TRUE(g.begin(kUser));
         }},
        {"a ticket from before a reset stays stale and its finish spares a newer ticket",
         [](SharedSyncSessionGate& g) {
             const auto old = g.begin(kUser);
             ASSERT_TRUE(old);
             g.beginReset();
             EXPECT_FALSE(g.isCurrent(*old, kUser));
             g.endReset();
             EXPECT_FALSE(g.isCurrent(*old, kUser));
             const auto fresh = g.begin(kUser);
             ASSERT_TRUE(fresh);
             g.finish(*old);
             EXPECT_EQ(g.active(), fresh);
             EXPECT_TRUE(g.isCurrent(*fresh, kUser));
         }},
        {"another user id or none is not current; the ticket's own is again",
         [](SharedSyncSessionGate& g) {
             const auto ticket = g.begin(kUser);
             ASSERT_TRUE(ticket);
             EXPECT_FALSE(g.isCurrent(*ticket, QStringLiteral("user-2")));
             EXPECT_FALSE(g.isCurrent(*ticket, std::nullopt));
             EXPECT_TRUE(g.isCurrent(*ticket, kUser));
         }},
        {"finish of a ticket that is not active does nothing",
         [](SharedSyncSessionGate& g) {
             const auto ticket = g.begin(kUser);
             ASSERT_TRUE(ticket);
             g.finish(Ticket{QUuid::createUuid(), 0, QStringLiteral("user-1")});
             EXPECT_EQ(g.active(), ticket);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SharedSyncSessionGate gate;
        row.steps(gate);
    }
}

// An unbalanced end is a fault of the caller: debug builds stop on it, and the gate never stays closed for good.
TEST(SharedSyncSessionGateDeathTest, AnExtraEndResetDoesNotCloseTheGate) {
    SharedSyncSessionGate gate;
    gate.beginReset();
    gate.endReset();
#ifdef QT_NO_DEBUG
    gate.endReset();
#else
    EXPECT_DEATH(gate.endReset(), "no reset in progress");
#endif
    EXPECT_EQ(gate.resetCount(), 0);
    EXPECT_TRUE(gate.begin(kUser));
}

} // namespace
} // namespace quillmark
