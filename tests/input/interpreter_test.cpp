/*
 * Tests MoveInterpretor against a real MessageBus. The fixture logs every delivery through the bus
 * observer. Each test posts enabling messages, presses and releases feet, and advances the bus
 * clock with update so that scheduled re-evaluations fire. Assertions read the log, filtered by
 * message name, and the interpreter's public fields such as feet, player_state and the capability
 * flags. Enabling walk frees both feet, a release posts a step and locks that foot, and the step's
 * scheduled re-evaluations free it again, with a shuffle when the rest lasted from two to under
 * ninety-nine seconds.
 */
#include "input/interpreter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace moravel {
namespace {

// One observed delivery: the bus clock at delivery, the message name and a copy of its parameters,
// held by value so assertions can inspect it after the bus has moved on.
struct Delivery {
    double now;
    std::string name;
    Params params;
};

// Everything delivered on the bus, posted or scheduled, in delivery order.
class InterpreterTest : public ::testing::Test {
  protected:
    InterpreterTest() {
        // The observer sees posted and scheduled deliveries alike, so log keeps their true order;
        // it captures this, which holds because bus is a member of the same fixture.
        bus.observer = [this](double now, const std::string& name, const Params& params) {
            log.push_back({now, name, params});
        };
    }

    // Linear scan that copies matching entries in delivery order; the result is empty when nothing
    // of that name was delivered.
    std::vector<Delivery> named(std::string_view name) const {
        std::vector<Delivery> found;
        for (const auto& entry : log) {
            if (entry.name == name) found.push_back(entry);
        }
        return found;
    }
    std::size_t count(std::string_view name) const { return named(name).size(); }

    // A press and, when accepted, the release: what the frame loop does on a foot key.
    bool step(const std::string& foot, double time) {
        // Short-circuit: a refused press never reaches foot_released, so a refused step posts
        // nothing from the release side either.
        return interpreter.foot_pressed(foot) && interpreter.foot_released(foot, time);
    }

    void enable_walk() { bus.post(KTX_MESSAGE_EnableWalk); }

    // Rebuilds the feet as the last UpdateFeetView message reported them, each value turned to
    // text, so tests can check the published view apart from interpreter.feet; empty when no view
    // was posted.
    TextMap feet_view() const {
        auto views = named(KTX_MESSAGE_UpdateFeetView);
        TextMap view;
        if (views.empty()) return view;
        for (const auto& [foot, value] : views.back().params) view[foot] = value_text(value);
        return view;
    }

    MessageBus bus;
    MoveInterpretor interpreter{bus};
    std::vector<Delivery> log;
};

// Expected feet maps: a foot reads on when free, off when locked, and pressed between press and
// release.
const TextMap BOTH_ON{{"L", "on"}, {"R", "on"}};
const TextMap BOTH_OFF{{"L", "off"}, {"R", "off"}};

// Everything starts disabled: each entry point returns false, nothing reaches the bus, and both
// feet read off.
TEST_F(InterpreterTest, NothingIsAllowedBeforeAnEnablingMessage) {
    EXPECT_FALSE(interpreter.foot_pressed("L"));
    EXPECT_FALSE(interpreter.foot_released("L", 0.0));
    EXPECT_FALSE(interpreter.rotate_by(0.5));
    EXPECT_FALSE(interpreter.rotate_to(0.5));
    EXPECT_FALSE(interpreter.jump());
    EXPECT_FALSE(interpreter.swim("L"));
    EXPECT_FALSE(interpreter.hand("left"));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(interpreter.feet, BOTH_OFF);
    EXPECT_EQ(interpreter.describe_state(), "controls locked");
}

TEST_F(InterpreterTest, EnablingWalkOpensBothFeet) {
    enable_walk();
    EXPECT_TRUE(interpreter.player_can_walk);
    EXPECT_EQ(feet_view(), BOTH_ON);
    EXPECT_EQ(interpreter.feet, BOTH_ON);
}

TEST_F(InterpreterTest, PressMarksTheFootPressedAndReleasePostsTheStep) {
    enable_walk();
    ASSERT_TRUE(interpreter.foot_pressed("R"));
    EXPECT_EQ(feet_view(), (TextMap{{"L", "on"}, {"R", "pressed"}}));
    ASSERT_TRUE(interpreter.foot_released("R", 0.25));

    auto steps = named(KTX_ACTION_OneStep);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(param_text(steps[0].params, "lastFoot"), "R");
    EXPECT_DOUBLE_EQ(param_number(steps[0].params, "time"), 0.25);
    EXPECT_EQ(interpreter.last_foot_button_pressed, "R");
    EXPECT_EQ(interpreter.last_right_foot_time, 0.25);
    EXPECT_FALSE(interpreter.last_left_foot_time.has_value());
    // The foot just used is locked at once; the other stays free.
    EXPECT_EQ(feet_view(), (TextMap{{"L", "on"}, {"R", "off"}}));
}

// Steps 50 ms apart that alternate: the two-second rule binds only a repeated foot, so all six are
// accepted and OneStep records them in order.
TEST_F(InterpreterTest, AlternatingFeetAreAcceptedAtAnySpeed) {
    enable_walk();
    const char* feet[] = {"L", "R", "L", "R", "L", "R"};
    double time = 0.0;
    for (const char* foot : feet) {
        bus.update(time);
        EXPECT_TRUE(step(foot, time)) << foot << " at " << time;
        time += 0.05;
    }
    auto steps = named(KTX_ACTION_OneStep);
    ASSERT_EQ(steps.size(), 6u);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(param_text(steps[i].params, "lastFoot"), feet[i]);
    }
}

// At 1.5 s the left foot is still resting; the refusal leaves the log the same length, so neither
// a message nor a feet view is posted.
TEST_F(InterpreterTest, TheSameFootTwiceWithinTwoSecondsIsRefusedSilently) {
    enable_walk();
    ASSERT_TRUE(step("L", 0.0));
    bus.update(1.5);
    const std::size_t before = log.size();
    EXPECT_FALSE(interpreter.foot_pressed("L"));
    EXPECT_FALSE(interpreter.foot_released("L", 1.5));
    EXPECT_EQ(log.size(), before);
    EXPECT_EQ(count(KTX_ACTION_OneStep), 1u);
    EXPECT_EQ(count(KTX_ACTION_Shuffle), 0u);
}

// The step at 0.0 schedules re-evaluations at 0.1 and 2.0; only the one at 2.0 shuffles, resets
// last_foot_button_pressed to N and frees both feet, and the later update at 10.0 adds no second
// shuffle.
TEST_F(InterpreterTest, ARestOfTwoSecondsShufflesOnceAndFreesEitherFoot) {
    enable_walk();
    ASSERT_TRUE(step("L", 0.0));
    bus.update(0.1);
    bus.update(1.99);
    EXPECT_EQ(count(KTX_ACTION_Shuffle), 0u);
    EXPECT_EQ(interpreter.feet.at("L"), "off");

    bus.update(2.0);
    auto shuffles = named(KTX_ACTION_Shuffle);
    ASSERT_EQ(shuffles.size(), 1u);
    EXPECT_DOUBLE_EQ(shuffles[0].now, 2.0);
    EXPECT_EQ(interpreter.last_foot_button_pressed, "N");
    EXPECT_EQ(feet_view(), BOTH_ON);

    bus.update(10.0);
    EXPECT_EQ(count(KTX_ACTION_Shuffle), 1u);
    EXPECT_TRUE(step("L", 10.0));
}

TEST_F(InterpreterTest, TheRestIsCountedFromTheFootsTimeNotTheLaggingBusClock) {
    enable_walk();
    // The frame's update ran at 1.000; the key went down 16 ms later.
    bus.update(1.0);
    ASSERT_TRUE(step("R", 1.016));
    // 3.0 is two seconds after the bus clock but only 1.984 after the step, so no shuffle yet;
    // 3.016 completes the rest.
    bus.update(3.0);
    EXPECT_EQ(count(KTX_ACTION_Shuffle), 0u);
    bus.update(3.016);
    EXPECT_EQ(count(KTX_ACTION_Shuffle), 1u);
    EXPECT_EQ(feet_view(), BOTH_ON);
}

// L steps at 0 and R at 1: L's two-second re-evaluation at 2.0 finds R as the last foot and
// shuffles nothing, while R's at 3.0 shuffles and frees R.
TEST_F(InterpreterTest, OnlyTheReevaluationOfTheLastFootShuffles) {
    enable_walk();
    ASSERT_TRUE(step("L", 0.0));
    bus.update(1.0);
    ASSERT_TRUE(step("R", 1.0));
    bus.update(2.0);
    EXPECT_EQ(count(KTX_ACTION_Shuffle), 0u);
    EXPECT_EQ(interpreter.feet, (TextMap{{"L", "on"}, {"R", "off"}}));
    bus.update(3.0);
    EXPECT_EQ(count(KTX_ACTION_Shuffle), 1u);
    EXPECT_EQ(interpreter.feet, BOTH_ON);
}

// The delays are 0.1 and 2.0 seconds after the step's own time: for a step at 0.5 they fall due at
// 0.6 and 2.5, and the queue is empty after both.
TEST_F(InterpreterTest, EachStepSchedulesTwoReevaluations) {
    enable_walk();
    ASSERT_TRUE(step("L", 0.5));
    EXPECT_EQ(bus.scheduled(), 2u);
    bus.update(0.59);
    EXPECT_EQ(count(KTX_INTERNAL_UpdateFeetView), 0u);
    bus.update(0.6);
    EXPECT_EQ(count(KTX_INTERNAL_UpdateFeetView), 1u);
    bus.update(2.5);
    EXPECT_EQ(count(KTX_INTERNAL_UpdateFeetView), 2u);
    EXPECT_EQ(bus.scheduled(), 0u);
}

TEST_F(InterpreterTest, AStepTimedBeforeTheBusClockIsReevaluatedAtTheNextUpdate) {
    enable_walk();
    bus.update(5.0);
    // A stale timestamp: the delays are never negative, so nothing lands in the past.
    ASSERT_TRUE(step("L", 1.0));
    // Both delays clamp to zero, so both fire at 5.0; the four-second rest lies within the
    // shuffling range, hence exactly one shuffle.
    bus.update(5.0);
    EXPECT_EQ(count(KTX_INTERNAL_UpdateFeetView), 2u);
    EXPECT_EQ(count(KTX_ACTION_Shuffle), 1u);
}

TEST_F(InterpreterTest, ARestOfNinetyNineSecondsOrMoreFreesTheFootSilently) {
    enable_walk();
    ASSERT_TRUE(step("L", 0.0));
    // A long pause: the level clock jumps past both re-evaluations.
    bus.update(150.0);
    EXPECT_EQ(count(KTX_INTERNAL_UpdateFeetView), 2u);
    EXPECT_EQ(count(KTX_ACTION_Shuffle), 0u);
    // The foot is freed without a shuffle, so last_foot_button_pressed keeps L, yet the same foot
    // is accepted again because its rest has passed.
    EXPECT_EQ(interpreter.feet, BOTH_ON);
    EXPECT_EQ(interpreter.last_foot_button_pressed, "L");
    EXPECT_TRUE(step("L", 150.0));
}

TEST_F(InterpreterTest, ReenablingWalkAfterARestShufflesOnlyBelowNinetyNineSeconds) {
    struct Case {
        double rest;
        std::size_t shuffles;
    };
    for (Case c : {Case{1.0, 0}, Case{5.0, 1}, Case{98.9, 1}, Case{99.0, 0}, Case{500.0, 0}}) {
        MessageBus fresh;
        MoveInterpretor moves(fresh);
        std::size_t shuffles = 0;
        // This bus has no observer, so shuffles are counted through a direct subscription.
        fresh.subscribe(KTX_ACTION_Shuffle, [&](const std::string&, Params&) { ++shuffles; });
        fresh.post(KTX_MESSAGE_EnableWalk);
        ASSERT_TRUE(moves.foot_pressed("L"));
        ASSERT_TRUE(moves.foot_released("L", 0.0));
        fresh.post(KTX_MESSAGE_DisableWalk);
        EXPECT_EQ(moves.feet, BOTH_OFF);
        // Disabled: the scheduled re-evaluations change nothing and shuffle nothing.
        fresh.update(c.rest);
        EXPECT_EQ(shuffles, 0u) << "rest " << c.rest;
        fresh.post(KTX_MESSAGE_EnableWalk);
        EXPECT_EQ(shuffles, c.shuffles) << "rest " << c.rest;
        // The left foot is free exactly when the rest reaches the interpreter's own constant; the
        // right foot was never used, so it is on after every re-enable.
        const bool left_free = c.rest >= MoveInterpretor::FOOT_REST_SECONDS;
        EXPECT_EQ(moves.feet.at("L"), left_free ? "on" : "off") << "rest " << c.rest;
        EXPECT_EQ(moves.feet.at("R"), "on");
    }
}

// Only L and R are feet: N, unknown letters, empty text, lower case and combined names are
// refused, as is releasing the locked left foot without a press, and none of them posts anything.
TEST_F(InterpreterTest, RefusedFeetPostNothing) {
    enable_walk();
    ASSERT_TRUE(step("L", 0.0));
    const std::size_t before = log.size();
    for (const char* foot : {"N", "X", "", "l", "LR"}) {
        EXPECT_FALSE(interpreter.foot_pressed(foot)) << foot;
        EXPECT_FALSE(interpreter.foot_released(foot, 0.1)) << foot;
    }
    EXPECT_FALSE(interpreter.foot_released("L", 0.1));  // locked, released without a press
    EXPECT_EQ(log.size(), before);
}

// State 3 locks both feet despite the walk flag, while rotation still depends only on its own
// flag.
TEST_F(InterpreterTest, ATrippedPlayerCannotStepButCanTurn) {
    enable_walk();
    bus.post(KTX_MESSAGE_EnableRotation);
    bus.post(KTX_MESSAGE_PlayerStateDidChange, Params{{"state", std::int64_t{3}}});
    EXPECT_EQ(interpreter.player_state, 3);
    EXPECT_EQ(feet_view(), BOTH_OFF);
    EXPECT_FALSE(interpreter.foot_pressed("L"));
    EXPECT_FALSE(interpreter.foot_released("R", 0.5));
    EXPECT_TRUE(interpreter.rotate_by(0.1));
    EXPECT_EQ(count(KTX_ACTION_RotatePlayerFromAngle), 1u);

    // Level data gives text; the state is read as an integer either way.
    bus.post(KTX_MESSAGE_PlayerStateDidChange, Params{{"state", std::string("0")}});
    EXPECT_EQ(interpreter.player_state, 0);
    EXPECT_EQ(feet_view(), BOTH_ON);
}

// player_state is set directly so no message is logged; a state change without a state parameter
// keeps 2 but still posts one feet view.
TEST_F(InterpreterTest, AStateChangeWithoutAStateKeepsTheStateAndReevaluates) {
    enable_walk();
    interpreter.player_state = 2;
    const std::size_t views = count(KTX_MESSAGE_UpdateFeetView);
    bus.post(KTX_MESSAGE_PlayerStateDidChange);
    EXPECT_EQ(interpreter.player_state, 2);
    EXPECT_EQ(count(KTX_MESSAGE_UpdateFeetView), views + 1);
}

// The trip arrives while the step's OneStep is being delivered, so both feet are off by the time
// step returns, and the re-evaluation at 0.1 does not undo it.
TEST_F(InterpreterTest, ATripDuringTheStepLocksBothFeetUntilRecovery) {
    enable_walk();
    // Stands in for the player: the step it is handed trips it.
    bus.subscribe(KTX_ACTION_OneStep, [this](const std::string&, Params&) {
        bus.post(KTX_MESSAGE_PlayerStateDidChange, Params{{"state", std::int64_t{3}}});
    });
    ASSERT_TRUE(step("L", 0.0));
    EXPECT_EQ(interpreter.feet, BOTH_OFF);
    bus.update(0.1);
    EXPECT_EQ(interpreter.feet, BOTH_OFF);
    EXPECT_FALSE(interpreter.foot_pressed("R"));

    // Setting bus.now directly dates the recovery message two seconds after the tripping step
    // without running scheduled deliveries.
    bus.now = 2.0;
    bus.post(KTX_MESSAGE_PlayerStateDidChange, Params{{"state", std::int64_t{0}}});
    // The tripping foot has rested its two seconds: freed with the shuffle.
    EXPECT_EQ(interpreter.feet, BOTH_ON);
    EXPECT_EQ(count(KTX_ACTION_Shuffle), 1u);
}

TEST_F(InterpreterTest, RotationIsGatedByTheTurnFlagAlone) {
    EXPECT_FALSE(interpreter.rotate_by(0.25));
    bus.post(KTX_MESSAGE_EnableRotation);
    ASSERT_TRUE(interpreter.rotate_by(0.25));
    ASSERT_TRUE(interpreter.rotate_to(-1.5));
    auto relative = named(KTX_ACTION_RotatePlayerFromAngle);
    auto absolute = named(KTX_ACTION_RotatePlayerToFixedAngle);
    ASSERT_EQ(relative.size(), 1u);
    ASSERT_EQ(absolute.size(), 1u);
    EXPECT_EQ(std::get<double>(relative[0].params.at("angle")), 0.25);
    EXPECT_EQ(std::get<double>(absolute[0].params.at("angle")), -1.5);
    bus.post(KTX_MESSAGE_DisableRotation);
    EXPECT_FALSE(interpreter.rotate_by(0.25));
    EXPECT_FALSE(interpreter.rotate_to(0.25));
}

// Pointer-to-member table: each enable must set only its own flag, compared by member address, and
// each disable must leave all five false on that fresh interpreter.
TEST_F(InterpreterTest, EnableAndDisableMessagesSwitchTheirFlag) {
    struct Case {
        std::string_view enable, disable;
        bool MoveInterpretor::*flag;
    };
    const Case cases[] = {
        {KTX_MESSAGE_EnableWalk, KTX_MESSAGE_DisableWalk, &MoveInterpretor::player_can_walk},
        {KTX_MESSAGE_EnableRotation, KTX_MESSAGE_DisableRotation,
         &MoveInterpretor::player_can_rotate},
        {KTX_MESSAGE_EnableJump, KTX_MESSAGE_DisableJump, &MoveInterpretor::player_can_jump},
        {KTX_MESSAGE_EnableHands, KTX_MESSAGE_DisableHands, &MoveInterpretor::player_can_use_hands},
        {KTX_MESSAGE_EnableSwim, KTX_MESSAGE_DisableSwim, &MoveInterpretor::player_can_swim},
    };
    const bool MoveInterpretor::*all[] = {
        &MoveInterpretor::player_can_walk, &MoveInterpretor::player_can_rotate,
        &MoveInterpretor::player_can_jump, &MoveInterpretor::player_can_use_hands,
        &MoveInterpretor::player_can_swim};
    for (const Case& c : cases) {
        MessageBus fresh;
        MoveInterpretor moves(fresh);
        fresh.post(c.enable);
        for (auto flag : all) EXPECT_EQ(moves.*flag, flag == c.flag) << c.enable;
        fresh.post(c.disable);
        for (auto flag : all) EXPECT_FALSE(moves.*flag) << c.disable;
    }
}

// Walk, swim and the default-settings message each post exactly one feet view, while rotation,
// jump and hands post none; the shared bus makes each count relative to its before value.
TEST_F(InterpreterTest, WalkAndSwimMessagesReevaluateTheFeetTheOthersDoNot) {
    struct Case {
        std::string_view message;
        bool evaluates;
    };
    const Case cases[] = {
        {KTX_MESSAGE_EnableWalk, true},
        {KTX_MESSAGE_DisableWalk, true},
        {KTX_MESSAGE_EnableSwim, true},
        {KTX_MESSAGE_DisableSwim, true},
        {KTX_MESSAGE_EnableRotation, false},
        {KTX_MESSAGE_DisableRotation, false},
        {KTX_MESSAGE_EnableJump, false},
        {KTX_MESSAGE_DisableJump, false},
        {KTX_MESSAGE_EnableHands, false},
        {KTX_MESSAGE_DisableHands, false},
        {KTX_MESSAGE_SetControlSettingsToDefault, true},
    };
    for (const Case& c : cases) {
        const std::size_t before = count(KTX_MESSAGE_UpdateFeetView);
        bus.post(c.message);
        EXPECT_EQ(count(KTX_MESSAGE_UpdateFeetView), before + (c.evaluates ? 1 : 0)) << c.message;
    }
}

// Jump and swim are enabled first to show the defaults switch them off, not just leave them off;
// describe_state lists its words in the fixed order walk, turn, jump, hands, swim.
TEST_F(InterpreterTest, DefaultSettingsAllowWalkTurnAndHands) {
    bus.post(KTX_MESSAGE_EnableJump);
    bus.post(KTX_MESSAGE_EnableSwim);
    bus.post(KTX_MESSAGE_SetControlSettingsToDefault);
    EXPECT_TRUE(interpreter.player_can_walk);
    EXPECT_TRUE(interpreter.player_can_rotate);
    EXPECT_FALSE(interpreter.player_can_jump);
    EXPECT_TRUE(interpreter.player_can_use_hands);
    EXPECT_FALSE(interpreter.player_can_swim);
    EXPECT_EQ(feet_view(), BOTH_ON);
    EXPECT_EQ(interpreter.describe_state(), "walk, turn, hands");
    bus.post(KTX_MESSAGE_EnableJump);
    bus.post(KTX_MESSAGE_EnableSwim);
    EXPECT_EQ(interpreter.describe_state(), "walk, turn, jump, hands, swim");
}

// All cases share one interpreter, so each disable must bring it back to controls locked before
// the next case enables another word.
TEST_F(InterpreterTest, EachCapabilityAloneIsNamedByItsOwnWord) {
    struct Case {
        std::string_view enable;
        std::string_view disable;
        std::string_view word;
    };
    const Case cases[] = {
        {KTX_MESSAGE_EnableWalk, KTX_MESSAGE_DisableWalk, "walk"},
        {KTX_MESSAGE_EnableRotation, KTX_MESSAGE_DisableRotation, "turn"},
        {KTX_MESSAGE_EnableJump, KTX_MESSAGE_DisableJump, "jump"},
        {KTX_MESSAGE_EnableHands, KTX_MESSAGE_DisableHands, "hands"},
        {KTX_MESSAGE_EnableSwim, KTX_MESSAGE_DisableSwim, "swim"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        bus.post(c.enable);
        EXPECT_EQ(interpreter.describe_state(), c.word);
        bus.post(c.disable);
        EXPECT_EQ(interpreter.describe_state(), "controls locked");
    }
}

// action_button posts with every flag still off; jump also posts one feet view, and swim and hand
// pass their argument as lastFoot and hand.
TEST_F(InterpreterTest, OtherActionsPostWhileTheirFlagIsOn) {
    interpreter.action_button();
    EXPECT_EQ(count(KTX_MESSAGE_ActionButtonPressed), 1u);

    bus.post(KTX_MESSAGE_EnableJump);
    bus.post(KTX_MESSAGE_EnableSwim);
    bus.post(KTX_MESSAGE_EnableHands);
    const std::size_t views = count(KTX_MESSAGE_UpdateFeetView);
    EXPECT_TRUE(interpreter.jump());
    EXPECT_EQ(count(KTX_ACTION_Jump), 1u);
    EXPECT_EQ(count(KTX_MESSAGE_UpdateFeetView), views + 1);
    EXPECT_TRUE(interpreter.swim("R"));
    EXPECT_TRUE(interpreter.hand("left"));
    EXPECT_EQ(param_text(named(KTX_ACTION_Swim).at(0).params, "lastFoot"), "R");
    EXPECT_EQ(param_text(named(KTX_ACTION_Hands).at(0).params, "hand"), "left");
}

// The interpreter is destroyed with its two re-evaluations still pending, so update must report
// zero and not reach the freed object.
TEST_F(InterpreterTest, ADestroyedInterpreterHearsNothingMore) {
    MessageBus fresh;
    auto moves = std::make_unique<MoveInterpretor>(fresh);
    fresh.post(KTX_MESSAGE_EnableWalk);
    ASSERT_TRUE(moves->foot_pressed("L"));
    ASSERT_TRUE(moves->foot_released("L", 0.0));
    moves.reset();
    // Its scheduled re-evaluations are still due; they must find nobody.
    fresh.post(KTX_MESSAGE_EnableWalk);
    EXPECT_EQ(fresh.update(3.0), 0u);
}

}  // namespace
}  // namespace moravel
