/*
 * Checks how a trigger host turns event names into messages through the bus. The fixture
 * subscribes one every-message recorder, so each test sees every message the host sends. Because
 * the host only enqueues, or schedules when a statement has a delay, a test must drain or update
 * the bus before it can see anything. The tests cover case-insensitive event matching, count and
 * after-count gating, fields the host overwrites, delayed statements and their cancellation, and
 * the address check.
 */
#include "core/triggers.h"

#include <gtest/gtest.h>

namespace moravel {
namespace {

// Builds a statement with only the fields these tests vary; the parameters are left empty unless a
// test sets them.
Trigger statement(std::string type, std::string message, std::optional<std::int64_t> count = {},
                  std::optional<std::int64_t> after_count = {}, double delay = 0.0) {
    Trigger t;
    t.trigger_type = std::move(type);
    t.notification_name = std::move(message);
    t.count = count;
    t.after_count = after_count;
    t.after_delay = delay;
    return t;
}

struct Fixture : ::testing::Test {
    MessageBus bus;
    std::vector<std::pair<std::string, Params>> received;
    void SetUp() override {
        bus.subscribe(std::nullopt,
                      [this](const std::string& n, Params& p) { received.emplace_back(n, p); });
    }
    // Fires the event `times` times, draining after each, and says on which it delivered.
    std::vector<int> fire(TriggerHost& host, const char* type, int times) {
        std::vector<int> fired_on;
        for (int i = 1; i <= times; ++i) {
            received.clear();
            host.trigger(type);
            bus.drain();
            if (!received.empty()) fired_on.push_back(i);
        }
        return fired_on;
    }
};

TEST_F(Fixture, EventTypesMatchWithoutRegardToCase) {
    TriggerHost host(bus, "door");
    host.add_trigger(statement("OnEnter", "KTX_MESSAGE_A"));
    host.add_trigger(statement("OnExit", "KTX_MESSAGE_B"));
    // trigger returns how many statements matched; the match ignores case in either direction.
    EXPECT_EQ(host.trigger("onenter"), 1);
    EXPECT_EQ(host.trigger("ONENTER"), 1);
    EXPECT_EQ(host.trigger("OnShoot"), 0);
    EXPECT_TRUE(received.empty());  // nothing is delivered inline
    bus.drain();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].first, "KTX_MESSAGE_A");
}

TEST_F(Fixture, CountAndAfterCountDecideWhichEventsFire) {
    struct Case {
        std::optional<std::int64_t> count, after_count;
        std::vector<int> fires_on;
    };
    // count limits the firings, and zero or negative never fires. after_count n skips events
    // before the nth, so 3 fires on 3, 4 and 5, while 0 and 1 skip nothing. In {2, 2}, event 1 is
    // skipped but spends a count, event 2 fires, and the count is then gone.
    const Case cases[] = {
        {1, {}, {1}},
        {0, {}, {}},
        {-2, {}, {}},
        {{}, 3, {3, 4, 5}},
        {2, 2, {2}},  // the first event spends a count while it is skipped
        {{}, 0, {1, 2, 3, 4, 5}},
        {{}, 1, {1, 2, 3, 4, 5}},
        {3, {}, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        TriggerHost host(bus, "host");
        host.add_trigger(statement("OnStep", "KTX_MESSAGE_X", c.count, c.after_count));
        EXPECT_EQ(fire(host, "OnStep", 5), c.fires_on)
            << "count " << c.count.value_or(-99) << " after " << c.after_count.value_or(-99);
    }
}

TEST_F(Fixture, ResetTriggersRearmsTheCounts) {
    TriggerHost host(bus, "host");
    host.add_trigger(statement("OnStep", "KTX_MESSAGE_X", 1, 2));
    // With count 1 and after_count 2, event 1 spends the only count while skipped, so nothing ever
    // fires.
    EXPECT_EQ(fire(host, "OnStep", 3), std::vector<int>{});  // count spent while skipped
    host.reset_triggers();
    host.add_trigger(statement("OnStep", "KTX_MESSAGE_Y", 1));
    EXPECT_EQ(fire(host, "OnStep", 1).size(), 1u);
}

TEST_F(Fixture, SenderNameAndPositionOverwriteTheStatementsOwn) {
    TriggerHost host(bus, "lamp", Pair{1.0, 2.0});
    Trigger t = statement("OnLoad", "KTX_MESSAGE_X");
    // senderName and position are replaced by the host's name and current position, while other
    // parameters such as name pass through.
    t.parameters = {{"senderName", "forged"}, {"position", "9,9"}, {"name", "target"}};
    host.add_trigger(t);
    host.position = Pair{3.0, -4.0};  // the position at the moment of firing counts
    host.trigger("OnLoad");
    bus.drain();
    ASSERT_EQ(received.size(), 1u);
    const Params& p = received[0].second;
    EXPECT_EQ(param_text(p, "senderName"), "lamp");
    EXPECT_EQ(param_pair(p, "position"), (Pair{3.0, -4.0}));
    EXPECT_EQ(param_text(p, "name"), "target");
}

TEST_F(Fixture, DelayedStatementsAreScheduledUnderTheHostsTokenAndCountAsFired) {
    TriggerHost host(bus, "h");
    host.add_trigger(statement("OnEnter", "KTX_MESSAGE_Later", {}, {}, 1.5));
    host.add_trigger(statement("OnEnter", "KTX_MESSAGE_Now"));
    bus.update(10.0);
    // Both statements count as fired; the delayed one is scheduled at 10 + 1.5, not enqueued, so
    // the drain shows only "Now".
    EXPECT_EQ(host.trigger("OnEnter"), 2);
    bus.drain();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].first, "KTX_MESSAGE_Now");
    bus.update(11.49);
    EXPECT_EQ(received.size(), 1u);
    bus.update(11.5);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].first, "KTX_MESSAGE_Later");
}

TEST_F(Fixture, CancelPendingTriggersCancelsOnlyThisHostsScheduledStatements) {
    TriggerHost mine(bus, "a");
    TriggerHost other(bus, "b");
    mine.add_trigger(statement("OnEnter", "KTX_MESSAGE_A", {}, {}, 1.0));
    mine.add_trigger(statement("OnEnter", "KTX_MESSAGE_A2", {}, {}, 2.0));
    other.add_trigger(statement("OnEnter", "KTX_MESSAGE_B", {}, {}, 1.0));
    mine.trigger("OnEnter");
    mine.trigger("OnEnter");
    other.trigger("OnEnter");
    // Two triggers of two delayed statements give 4 scheduled entries under mine's token, while
    // other's entry is left alone.
    EXPECT_EQ(mine.cancel_pending_triggers(), 4);
    bus.update(5.0);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].first, "KTX_MESSAGE_B");
}

TEST(AddressedTo, OnlyANonEmptyMatchingNameAddressesAnObject) {
    Params named{{"name", std::string("door")}, {"agentName", std::string("bell")}};
    Params empty{{"name", std::string("")}};
    Params none;
    EXPECT_TRUE(addressed_to(named, "door"));
    EXPECT_FALSE(addressed_to(named, "Door"));
    EXPECT_TRUE(addressed_to(named, "bell", "agentName"));
    // An empty name never addresses anything, even when the wanted name is also empty or the key
    // is missing; matching is case-sensitive, and the third argument selects the key.
    EXPECT_FALSE(addressed_to(empty, ""));
    EXPECT_FALSE(addressed_to(none, ""));
    EXPECT_FALSE(addressed_to(empty, "door"));
}

}  // namespace
}  // namespace moravel
