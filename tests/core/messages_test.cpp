/*
 * Checks the message bus from outside, along with the message vocabulary and the level-data text
 * readers. Every test builds its own bus, and its handlers capture test locals by reference, so
 * those locals must outlive each delivery. The bus is exercised on three routes: post delivers at
 * once, enqueue waits for drain, and post_after waits for an update that reaches its due time.
 * Between them the tests fix the order of delivery, when a subscription or withdrawal made during
 * a delivery takes effect, and what cancel, clear, a throwing handler, the trace and the observer
 * do to pending work.
 */
#include "core/messages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

namespace moravel {
namespace {

// Records one "tag:name" string for each call, so a test can compare the whole delivery order
// against a single expected vector; the handler captures this, so the Recorder must outlive the
// bus's deliveries.
struct Recorder {
    std::vector<std::string> calls;
    Handler handler(const std::string& tag) {
        return [this, tag](const std::string& name, Params&) { calls.push_back(tag + ":" + name); };
    }
};

TEST(MessageBus, MessageWithoutSubscribersGoesNowhere) {
    MessageBus bus;
    EXPECT_NO_THROW(bus.post("KTX_MESSAGE_Nobody"));
    bus.enqueue("KTX_MESSAGE_Nobody");
    // drain counts queued messages delivered, not handler calls, so a message with no subscribers
    // still counts as one.
    EXPECT_EQ(bus.drain(), 1u);
}

TEST(MessageBus, DeliveryFollowsSubscriptionOrderThenEveryMessageList) {
    MessageBus bus;
    Recorder rec;
    // Subscribed first, yet the every-message list runs after all the named handlers, as the
    // expected vector shows.
    bus.subscribe(std::nullopt, rec.handler("every"));
    bus.subscribe("A", rec.handler("first"));
    HandlerId twice = bus.subscribe("A", rec.handler("second"));
    // Subscribing an existing HandlerId adds a second entry for the same handler, so "second" runs
    // twice for one post.
    bus.subscribe("A", twice);
    bus.subscribe("B", rec.handler("other"));
    bus.post("A");
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"first:A", "second:A", "second:A", "every:A"}));
}

TEST(MessageBus, PostHandsEveryHandlerTheSameMap) {
    MessageBus bus;
    // Handlers receive the caller's map by reference, so this write reaches both the later handler
    // and the caller's params.
    bus.subscribe("A", [](const std::string&, Params& p) { p["seen"] = std::int64_t{1}; });
    std::int64_t seen_by_second = 0;
    bus.subscribe(
        "A", [&](const std::string&, Params& p) { seen_by_second = param_integer(p, "seen"); });
    Params params;
    bus.post("A", params);
    EXPECT_EQ(seen_by_second, 1);
    EXPECT_EQ(param_integer(params, "seen"), 1);
}

TEST(MessageBus, UnsubscribeDuringDeliveryAppliesFromTheNextMessage) {
    MessageBus bus;
    int calls = 0;
    HandlerId self = 0;
    int later = 0;
    self = bus.subscribe("A", [&](const std::string&, Params&) {
        ++calls;
        bus.unsubscribe("A", self);
        // A handler subscribed during a delivery is not run for that message; the first post
        // leaves later at 0.
        bus.subscribe("A", [&](const std::string&, Params&) { ++later; });
    });
    bus.post("A");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(later, 0);  // subscribed during delivery: not called for this message
    bus.post("A");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(later, 1);
}

// A handler withdrawn by an earlier handler of the same delivery is not called for it: its owner
// may already be gone (an agent removed by what another agent heard). Posted, drained and
// scheduled messages are delivered the same way.
TEST(MessageBus, AHandlerWithdrawnEarlierInADeliveryIsNotCalledInIt) {
    using Place = std::optional<std::string_view>;
    struct Case {
        const char* what;
        Place place;  // where the victim is subscribed
        std::function<void(MessageBus&, HandlerId)> withdraw;
    };
    // The five ways an earlier handler can withdraw the victim, covering named and every-message
    // places, single and full withdrawal, and withdrawal followed by resubscription.
    const std::vector<Case> cases = {
        {"named, unsubscribed", "A",
         [](MessageBus& bus, HandlerId id) { bus.unsubscribe("A", id); }},
        {"every message, unsubscribed", std::nullopt,
         [](MessageBus& bus, HandlerId id) { bus.unsubscribe(std::nullopt, id); }},
        {"named, unsubscribed from all", "A",
         [](MessageBus& bus, HandlerId id) { bus.unsubscribe_all(id); }},
        {"every message, unsubscribed from all", std::nullopt,
         [](MessageBus& bus, HandlerId id) { bus.unsubscribe_all(id); }},
        {"withdrawn, then subscribed again", "A",
         [](MessageBus& bus, HandlerId id) {
             bus.unsubscribe_all(id);
             // Once withdrawn, the id is treated as new, so even this fresh subscription to "A" is
             // not called in the delivery still running.
             bus.subscribe("A", id);  // a new place: from the next message on
         }},
    };
    // The three delivery routes, which must all behave alike: post, enqueue then drain, and a zero
    // delay scheduled then reached by update.
    const std::vector<std::function<void(MessageBus&)>> ways = {
        [](MessageBus& bus) { bus.post("A"); },
        [](MessageBus& bus) {
            bus.enqueue("A");
            bus.drain();
        },
        [](MessageBus& bus) {
            bus.post_after(0.0, "A");
            bus.update(1.0);
        },
    };
    for (const Case& c : cases) {
        for (std::size_t way = 0; way < ways.size(); ++way) {
            SCOPED_TRACE(std::string(c.what) + ", way " + std::to_string(way));
            MessageBus bus;
            std::vector<std::string> heard;
            HandlerId victim = 0;
            bus.subscribe("A", [&](const std::string&, Params&) {
                heard.push_back("first");
                // victim is assigned only after this lambda is created, which is why the lambda
                // reads it by reference at call time.
                c.withdraw(bus, victim);
            });
            victim = bus.subscribe(c.place,
                                   [&](const std::string&, Params&) { heard.push_back("victim"); });
            // An every-message handler runs after every named one, so "last" always follows the
            // victim's place, whichever place it has.
            bus.subscribe(std::nullopt,
                          [&](const std::string&, Params&) { heard.push_back("last"); });
            ways[way](bus);
            EXPECT_EQ(heard, (std::vector<std::string>{"first", "last"}));
        }
    }
}

// A handler that withdraws one of its own two places still runs in the one left.
TEST(MessageBus, WithdrawingOnePlaceDuringDeliveryKeepsTheOther) {
    MessageBus bus;
    int calls = 0;
    HandlerId self = 0;
    self = bus.subscribe("A", [&](const std::string&, Params&) {
        // Only the first call withdraws, and what it withdraws is the entry now running; the
        // second entry for "A" still runs in this delivery, so calls reaches 2, and the next post
        // finds only one entry left, so calls reaches 3.
        if (++calls == 1) bus.unsubscribe("A", self);  // the place now running
    });
    bus.subscribe("A", self);
    bus.post("A");
    EXPECT_EQ(calls, 2);
    bus.post("A");
    EXPECT_EQ(calls, 3);
}

TEST(MessageBus, UnsubscribeRemovesOneEntryAndUnsubscribeAllEvery) {
    MessageBus bus;
    int calls = 0;
    HandlerId id = bus.subscribe("A", [&](const std::string&, Params&) { ++calls; });
    bus.subscribe("A", id);
    bus.subscribe(std::nullopt, id);
    bus.unsubscribe("A", id);
    bus.post("A");
    // id had two "A" entries and one every-message entry; removing one named entry leaves 1 + 1 =
    // 2 calls for this post.
    EXPECT_EQ(calls, 2);  // one named entry left, plus the every-message entry
    bus.unsubscribe_all(id);
    bus.post("A");
    EXPECT_EQ(calls, 2);
    // Withdrawing from a name with no entries is accepted without error.
    bus.unsubscribe("missing", id);  // nothing there: no effect
}

TEST(Subscriptions, WithdrawEveryHandlerWhenDestroyedOrCleared) {
    MessageBus bus;
    std::vector<std::string> calls;
    bus.subscribe("A", [&](const std::string&, Params&) { calls.push_back("other"); });
    {
        Subscriptions mine(bus);
        // add accepts a handler without the name parameter for a named place, and one with the
        // name for the every-message place.
        mine.add("A", [&](Params&) { calls.push_back("named"); });
        mine.add(std::nullopt, [&](const std::string& name, Params&) { calls.push_back(name); });
        EXPECT_EQ(mine.size(), 2u);
        bus.post("A");
        EXPECT_EQ(calls, (std::vector<std::string>{"other", "named", "A"}));
        mine.clear();
        bus.post("A");
        // The three earlier calls plus "other": after clear, none of mine's handlers runs.
        EXPECT_EQ(calls.size(), 4u);
        mine.add("A", [&](Params&) { calls.push_back("again"); });
        bus.post("A");
        EXPECT_EQ(calls.back(), "again");
    }
    calls.clear();
    bus.post("A");
    bus.post("B");
    // Leaving the scope withdraws the handler added after clear too; "B" has no subscriber, so it
    // adds nothing.
    EXPECT_EQ(calls, std::vector<std::string>{"other"}) << "only the bus's own subscriber is left";
}

TEST(MessageBus, NestedPostRunsToCompletionBeforeTheNextHandler) {
    MessageBus bus;
    Recorder rec;
    bus.subscribe("A", [&](const std::string&, Params&) {
        rec.calls.push_back("a1");
        bus.post("B");
    });
    bus.subscribe("A", rec.handler("a2"));
    bus.subscribe("B", rec.handler("b"));
    bus.post("A");
    // A nested post is synchronous: the whole delivery of "B" finishes inside a1, before a2 runs.
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"a1", "b:B", "a2:A"}));
}

TEST(MessageBus, EnqueueCopiesAndKeepsEveryMessageInOrder) {
    MessageBus bus;
    std::vector<std::string> seen;
    bus.subscribe("A", [&](const std::string&, Params& p) { seen.push_back(param_text(p, "k")); });
    Params params{{"k", std::string("before")}};
    bus.enqueue("A", params);
    bus.enqueue("A", params);
    // Already enqueued twice, so this change must not reach either message: enqueue copies the map
    // at call time.
    params["k"] = std::string("after");
    EXPECT_EQ(bus.pending(), 2u);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(bus.drain(), 2u);
    EXPECT_EQ(seen, (std::vector<std::string>{"before", "before"}));
}

TEST(MessageBus, DrainDeliversChainsInBatchesFirstInFirstOut) {
    MessageBus bus;
    std::vector<std::string> order;
    bus.subscribe("A", [&](const std::string&, Params&) {
        order.push_back("A");
        bus.enqueue("C");
    });
    bus.subscribe("B", [&](const std::string&, Params&) { order.push_back("B"); });
    bus.subscribe("C", [&](const std::string&, Params&) { order.push_back("C"); });
    bus.enqueue("A");
    bus.enqueue("B");
    // Delivery goes in batches: "C", enqueued while "A" runs, waits until the batch holding "B" is
    // done, for 3 messages in all.
    EXPECT_EQ(bus.drain(), 3u);
    EXPECT_EQ(order, (std::vector<std::string>{"A", "B", "C"}));
}

TEST(MessageBus, EndlessQueueStopsAfterTheBatchThatReachesTheLimit) {
    MessageBus bus;
    // Each delivery enqueues two more: batches of 1, 2, 4, ... 8192 pass the limit of 10000
    // inside the batch of 8192 (total 16383), which is delivered in full.
    bus.subscribe("Loop", [&](const std::string&, Params&) {
        bus.enqueue("Loop");
        bus.enqueue("Loop");
    });
    bus.enqueue("Loop");
    EXPECT_EQ(bus.drain(), 16383u);
    // The last batch of 8192 enqueued two each, so 16384 remain queued.
    EXPECT_EQ(bus.pending(), 16384u);
    // A limit of 3 is passed only after the first batch, and that batch is all 16384 queued
    // messages.
    EXPECT_EQ(bus.drain(3), 16384u);  // limit tested between batches only
}

TEST(MessageBus, ScheduledMessagesWaitForTheirTimeInDueThenSequenceOrder) {
    MessageBus bus;
    std::vector<std::string> order;
    for (const char* name : {"late", "early", "same1", "same2", "zero", "negative"}) {
        bus.subscribe(name, [&](const std::string& n, Params&) { order.push_back(n); });
    }
    // The delays give due times 12, 11, 11.5, 11.5, 10 and a time before 10.
    bus.now = 10.0;
    bus.post_after(2.0, "late");
    bus.post_after(1.0, "early");
    bus.post_after(1.5, "same1");
    bus.post_after(1.5, "same2");
    bus.post_after(0.0, "zero");
    bus.post_after(-3.0, "negative");
    EXPECT_TRUE(order.empty());  // never delivered inside the call
    EXPECT_EQ(bus.scheduled(), 6u);
    bus.update(10.0);
    // Both "zero" and "negative" are delivered, with "zero" first. Under the stated
    // due-then-sequence order this shows a negative delay counts as zero, with ties left in
    // posting order.
    EXPECT_EQ(order, (std::vector<std::string>{"zero", "negative"}));
    bus.update(11.4999);
    // Only "early", due at 11, has joined; the two due at 11.5 are not yet reached.
    EXPECT_EQ(order.size(), 3u);
    bus.update(11.5);
    bus.update(12.0);
    EXPECT_EQ(order,
              (std::vector<std::string>{"zero", "negative", "early", "same1", "same2", "late"}));
    EXPECT_EQ(bus.scheduled(), 0u);
}

TEST(MessageBus, ScheduledMapIsCopiedAtCallTime) {
    MessageBus bus;
    std::string seen;
    bus.subscribe("A", [&](const std::string&, Params& p) { seen = param_text(p, "k"); });
    Params params{{"k", std::string("then")}};
    bus.post_after(1.0, "A", params);
    params["k"] = std::string("now");
    bus.update(1.0);
    EXPECT_EQ(seen, "then");
}

TEST(MessageBus, ZeroDelayScheduledFromADueHandlerWaitsForTheNextUpdate) {
    MessageBus bus;
    std::vector<std::string> order;
    bus.subscribe("First", [&](const std::string&, Params&) {
        order.push_back("First");
        bus.post_after(0.0, "Second");
        bus.enqueue("Queued");
    });
    bus.subscribe("Second", [&](const std::string&, Params&) { order.push_back("Second"); });
    bus.subscribe("Queued", [&](const std::string&, Params&) { order.push_back("Queued"); });
    bus.post_after(1.0, "First");
    // The handler's enqueued "Queued" is drained inside this update, but "Second", scheduled from
    // a due handler with zero delay, is not.
    EXPECT_EQ(bus.update(1.0), 1u);  // the queue filled by scheduled messages drains now
    EXPECT_EQ(order, (std::vector<std::string>{"First", "Queued"}));
    bus.update(1.0);
    // The next update with the same time delivers it.
    EXPECT_EQ(order.back(), "Second");
}

TEST(MessageBus, CancelByTokenAndByName) {
    MessageBus bus;
    int owner = 0;
    // Tokens that differ only in their last field are distinct: the one built with 4 survives
    // cancel(mine).
    Token mine{&owner, "trigger", 3};
    int delivered = 0;
    bus.subscribe(std::nullopt, [&](const std::string&, Params&) { ++delivered; });
    bus.post_after(1.0, "A", {}, mine);
    bus.post_after(1.0, "A", {}, mine);
    bus.post_after(1.0, "A", {}, Token{&owner, "trigger", 4});
    bus.post_after(1.0, "B");
    bus.post_after(1.0, "C");
    EXPECT_EQ(bus.cancel(std::nullopt), 0u);  // absent token cancels nothing, not even untokened
    EXPECT_EQ(bus.cancel(mine), 2u);
    EXPECT_EQ(bus.cancel(mine), 0u);  // already cancelled
    EXPECT_EQ(bus.cancel_name("B"), 1u);
    EXPECT_EQ(bus.scheduled(), 2u);
    bus.update(5.0);
    // Of the five scheduled, two were cancelled by token and one by name; the token-4 "A" and "C"
    // remain.
    EXPECT_EQ(delivered, 2);
}

TEST(MessageBus, CancellingAnAlreadyDueEntryFromAnEarlierOneDoesNotStopIt) {
    MessageBus bus;
    int second = 0;
    // Both entries are already due at 1.0, so cancelling "Second" from here does not stop it.
    bus.subscribe("First", [&](const std::string&, Params&) { bus.cancel_name("Second"); });
    bus.subscribe("Second", [&](const std::string&, Params&) { ++second; });
    bus.post_after(1.0, "First");
    bus.post_after(1.0, "Second");
    bus.update(1.0);
    EXPECT_EQ(second, 1);
}

TEST(MessageBus, ClearKeepsSubscriptionsAndClock) {
    MessageBus bus;
    int calls = 0;
    bus.subscribe("A", [&](const std::string&, Params&) { ++calls; });
    bus.now = 3.0;
    bus.enqueue("A");
    bus.post_after(1.0, "A");
    // clear empties both the queue and the schedule, but keeps the subscriptions and the clock, as
    // the checks below show.
    bus.clear();
    EXPECT_EQ(bus.pending(), 0u);
    EXPECT_EQ(bus.scheduled(), 0u);
    EXPECT_DOUBLE_EQ(bus.now, 3.0);
    bus.post("A");
    EXPECT_EQ(calls, 1);
}

TEST(MessageBus, FailureInAHandlerLosesTheRestOfItsBatch) {
    MessageBus bus;
    int b_calls = 0;
    bus.subscribe("A", [](const std::string&, Params&) { throw std::runtime_error("boom"); });
    bus.subscribe("B", [&](const std::string&, Params&) { ++b_calls; });
    bus.enqueue("A");
    bus.enqueue("B");
    EXPECT_THROW(bus.drain(), std::runtime_error);
    // The exception escaped the first drain, and "B", queued in the same batch, is gone, so
    // nothing is left to deliver.
    EXPECT_EQ(bus.drain(), 0u);
    EXPECT_EQ(b_calls, 0);
}

TEST(MessageBus, TraceRecordsPostsWithTheClockWhileEnabled) {
    MessageBus bus;
    // Posted before tracing was enabled, so it is absent from the trace.
    bus.post("Untraced");
    bus.trace_enabled = true;
    bus.now = 2.5;
    bus.post("A", Params{{"k", std::string("v")}});
    bus.enqueue("B");
    bus.drain();
    ASSERT_EQ(bus.trace.size(), 2u);
    EXPECT_EQ(bus.trace[0].name, "A");
    EXPECT_DOUBLE_EQ(bus.trace[0].now, 2.5);
    EXPECT_EQ(param_text(bus.trace[0].params, "k"), "v");
    // The drained "B" is traced like a post, so enqueued messages are recorded once they are
    // delivered.
    EXPECT_EQ(bus.trace[1].name, "B");
}

TEST(MessageBus, ObserverSeesEveryDeliveryWhateverItsRoute) {
    MessageBus bus;
    std::vector<std::string> seen;
    bus.observer = [&](double, const std::string& name, const Params&) { seen.push_back(name); };
    bus.post("P");
    bus.enqueue("Q");
    bus.post_after(0.0, "S");
    bus.update(0.0);
    // Within one update the due scheduled message "S" is observed before the queued "Q".
    EXPECT_EQ(seen, (std::vector<std::string>{"P", "S", "Q"}));
}

TEST(MessageVocabulary, NamesAreUniqueAndCarryTheirFamilyPrefix) {
    std::set<std::string_view> names;
    for (const auto& info : message_vocabulary()) {
        EXPECT_TRUE(names.insert(info.name).second) << info.name;
        // Each family maps to exactly one prefix, and anything outside Script and Action must
        // carry the internal prefix.
        std::string_view prefix = info.family == MessageFamily::Script   ? "KTX_MESSAGE_"
                                  : info.family == MessageFamily::Action ? "KTX_ACTION_"
                                                                         : "KTX_INTERNAL_";
        EXPECT_EQ(info.name.substr(0, prefix.size()), prefix) << info.name;
    }
    EXPECT_EQ(names.size(), 52u);
}

// --- Level-data readers -------------------------------------------------------------------

TEST(LevelDataText, NumbersIntegersAndFlags) {
    struct Case {
        const char* text;
        double number;
        std::int64_t integer;
        bool flag;
    };
    // The cases fix several rules. Surrounding whitespace is ignored and the whole text must be a
    // number ("12abc" gives 0). Integers truncate toward zero (2.75 gives 2, -2.75 gives -2), and
    // "inf" reads as a number but gives integer 0. A flag is true only for "1", "yes" or "true" in
    // any case, so "1.0" is false.
    const Case cases[] = {
        {"1", 1.0, 1, true},        {" 2.75 ", 2.75, 2, false}, {"-2.75", -2.75, -2, false},
        {"3e2", 300.0, 300, false}, {"abc", 0.0, 0, false},     {"", 0.0, 0, false},
        {"12abc", 0.0, 0, false},   {"YES", 0.0, 0, true},      {" True\t", 0.0, 0, true},
        {"no", 0.0, 0, false},      {"1.0", 1.0, 1, false},     {"inf", INFINITY, 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(read_number(c.text), c.number) << c.text;
        EXPECT_EQ(read_integer(c.text), c.integer) << c.text;
        EXPECT_EQ(read_flag(c.text), c.flag) << c.text;
    }
    // The second argument replaces the default of 0 when the text does not read.
    EXPECT_DOUBLE_EQ(read_number("x", 5.0), 5.0);
    EXPECT_FALSE(parse_number("nope"));
}

TEST(LevelDataText, ValuesOfEveryKindReadAsReceiversExpect) {
    Params params{
        {"text", std::string("4.9")},   {"number", 4.9},
        {"integer", std::int64_t{-7}},  {"flag", true},
        {"pair", Pair{1.5, -2.0}},      {"pairText", std::string("{3, 4}")},
        {"feet", TextMap{{"L", "on"}}},
    };
    // Values convert across kinds: the text "4.9" and the number 4.9 both truncate to integer 4.
    EXPECT_EQ(param_integer(params, "text"), 4);
    EXPECT_EQ(param_integer(params, "number"), 4);
    EXPECT_DOUBLE_EQ(param_number(params, "integer"), -7.0);
    EXPECT_TRUE(param_flag(params, "flag"));
    EXPECT_FALSE(param_flag(params, "missing"));
    EXPECT_EQ(param_text(params, "missing", "dflt"), "dflt");
    EXPECT_EQ(param_text(params, "flag"), "true");
    EXPECT_EQ(param_pair(params, "pair"), (Pair{1.5, -2.0}));
    // A pair can be read from a stored Pair or from text written as "{3, 4}", but the plain number
    // text "4.9" is not a pair.
    EXPECT_EQ(param_pair(params, "pairText"), (Pair{3.0, 4.0}));
    EXPECT_FALSE(param_pair(params, "text"));
    EXPECT_EQ(std::get<TextMap>(params["feet"]).at("L"), "on");
}

}  // namespace
}  // namespace moravel
