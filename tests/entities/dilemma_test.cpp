#include "entities/dilemma.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "audio/sound.h"
#include "entities/agent_world.h"

namespace moravel {
namespace {

using test::Heard;

// The level clock advances in steps of 1/8 s, exact in binary, so times compare exactly.
constexpr double STEP = 0.125;

class DilemmaTest : public test::AgentWorld {
  protected:
    void SetUp() override {
        AgentWorld::SetUp();
        // Seen as each message is delivered, before its handlers run (and post anything).
        bus.observer = [this](double time, const std::string& message, const Params& params) {
            if (message == test::PROBE) {
                log.push_back({time, param_text(params, "event")});
            } else if (message.rfind(SCRIPT_PREFIX, 0) == 0 &&
                       message != KTX_MESSAGE_PlayerMovedToPosition) {
                log.push_back({time, message});
            }
        };
        declare("rest", 0.1);
        declare("help", 0.1);
        declare("why", 0.25);
        declare("thanks", 0.1, /*spatialized=*/false);
    }

    // A dilemma on the listener's left whose pick-up alerts every enemy.
    Dilemma& girl(Params props = {}) {
        Params all{{"restSound", "rest"},
                   {"alertSound", "help"},
                   {"abandonSound", "why"},
                   {"thanksSound", "thanks"},
                   {"dilemmaID", "dilemma_1"}};
        for (auto& [key, value] : props) all[key] = value;
        Dilemma& made = make<Dilemma>("girl", {0.0, 100.0}, all);
        on(made, "OnCollide", "girl carried");
        on_send(made, "OnCollide", KTX_MESSAGE_AlertAllEnemies, {});
        on(made, "OnDeactivate", "girl deactivated");
        return made;
    }
    void activate(const std::string& name) {
        bus.now = now;
        send(KTX_MESSAGE_ActivateAgentWithName, {{"name", name}});
    }
    test::Hearing step() {
        test::Hearing heard = hear(STEP);
        now += STEP;
        frame(now);
        return heard;
    }
    // The player announced at `distance` straight below the dilemma at (0, 100).
    void player_at_distance(double distance) {
        bus.now = now;
        player_at(0.0, 100.0 - distance);
    }
    Sound* voice(const std::string& name) { return bank->sound(name); }

    double now = 0.0;
    std::vector<Heard> log;
};

TEST_F(DilemmaTest, DefaultsAndTheStateTable) {
    Dilemma& d = girl();
    EXPECT_EQ(d.alert_distance, 100.0);
    EXPECT_EQ(d.collide_radius, 20.0);
    EXPECT_EQ(d.state_sound(DILEMMA_REST), "rest");
    EXPECT_EQ(d.state_sound(DILEMMA_ALERT), "help");
    EXPECT_EQ(d.state_sound(DILEMMA_ABANDONED), "why");
    EXPECT_EQ(d.state_sound(DILEMMA_THANKED), "thanks");
    EXPECT_EQ(d.state_sound(7), "");
    EXPECT_EQ(make<Dilemma>("far", {0.0, 0.0}, {{"alertDistance", "250"}}).alert_distance, 250.0);
}

TEST_F(DilemmaTest, ApproachedAbandonedApproachedAndCarried) {
    Dilemma& d = girl();
    player_at_distance(200.0);
    activate("girl");
    EXPECT_EQ(d.state, DILEMMA_REST);
    EXPECT_EQ(d.sound, nullptr);  // the rest voice starts at the next update

    EXPECT_TRUE(step().silent());  // 0.125
    ASSERT_EQ(d.sound, voice("rest"));
    EXPECT_TRUE(voice("rest")->playing());
    EXPECT_TRUE(voice("rest")->looping());
    EXPECT_EQ(voice("rest")->planar(), (Point3{0.0, 100.0, 0.0}));
    EXPECT_GT(step().left_over_right_db(), 3.0);  // 0.25: resting, heard from the left

    player_at_distance(90.0);  // the move handler still sees the player at 200
    EXPECT_EQ(d.state, DILEMMA_REST);
    step();  // 0.375: calling out
    EXPECT_EQ(d.state, DILEMMA_ALERT);
    ASSERT_EQ(d.sound, voice("help"));
    EXPECT_FALSE(voice("rest")->playing());
    EXPECT_TRUE(voice("help")->looping());
    EXPECT_GT(step().left_over_right_db(), 3.0);  // 0.5: the calling loop goes on

    player_at_distance(110.0);
    step();  // 0.625: walked away: the abandoned line, once
    EXPECT_EQ(d.state, DILEMMA_ABANDONED);
    ASSERT_EQ(d.sound, voice("why"));
    EXPECT_FALSE(voice("why")->looping());
    EXPECT_FALSE(voice("help")->playing());
    EXPECT_EQ(d.rest_deadline, 0.625 + 0.25);
    step();  // 0.75
    EXPECT_EQ(d.state, DILEMMA_ABANDONED);
    step();  // 0.875: the line's length has passed on the clock: resting again
    EXPECT_EQ(d.state, DILEMMA_REST);
    EXPECT_EQ(d.sound, voice("rest"));
    EXPECT_TRUE(voice("rest")->playing());
    EXPECT_EQ(d.rest_deadline, -1.0);
    for (int i = 0; i < 4; ++i) step();  // far away: resting stays resting
    EXPECT_EQ(d.state, DILEMMA_REST);
    EXPECT_EQ(now, 1.375);

    player_at_distance(60.0);
    step();  // 1.5: calling again
    EXPECT_EQ(d.state, DILEMMA_ALERT);
    player_at_distance(10.0);  // the move handler sees 60: still calling, not yet carried
    EXPECT_EQ(d.state, DILEMMA_ALERT);
    EXPECT_EQ(log.size(), 1u);  // nothing but the activation so far
    step();                     // 1.625: carried, and the thank-you starts in the same update
    EXPECT_EQ(d.state, DILEMMA_THANKED);
    EXPECT_TRUE(d.collected);
    ASSERT_EQ(d.sound, voice("thanks"));
    EXPECT_TRUE(voice("thanks")->looping());
    EXPECT_FALSE(voice("thanks")->spatialized());  // declared in the head, left so
    EXPECT_FALSE(voice("help")->playing());
    test::Hearing heard = step();
    EXPECT_FALSE(heard.silent());
    EXPECT_LT(std::abs(heard.left_over_right_db()), 1.0);

    // Final: standing inside, walking out and back fire nothing more.
    for (double distance : {5.0, 50.0, 150.0, 0.0, 10.0}) {
        player_at_distance(distance);
        step();
        EXPECT_EQ(d.state, DILEMMA_THANKED);
        EXPECT_EQ(d.sound, voice("thanks"));
    }
    EXPECT_EQ(log, (std::vector<Heard>{{0.0, "KTX_MESSAGE_ActivateAgentWithName"},
                                       {1.625, "girl carried"},
                                       {1.625, "KTX_MESSAGE_AlertAllEnemies"}}));
}

TEST_F(DilemmaTest, BroughtStraightOntoThemFromFarAwayCarriesAtOnce) {
    Dilemma& d = girl();
    player_at_distance(500.0);
    activate("girl");
    step();
    player_at_distance(0.0);  // moved by a trigger, not walked
    step();
    EXPECT_EQ(d.state, DILEMMA_THANKED);
    EXPECT_EQ(d.sound, voice("thanks"));
    EXPECT_TRUE(voice("thanks")->playing());
    EXPECT_FALSE(voice("help")->playing());  // never called out
    step();
    EXPECT_EQ(log, (std::vector<Heard>{{0.0, "KTX_MESSAGE_ActivateAgentWithName"},
                                       {0.25, "girl carried"},
                                       {0.25, "KTX_MESSAGE_AlertAllEnemies"}}));
}

TEST_F(DilemmaTest, NeverApproachedTheyNeverCryAfterThePlayer) {
    Dilemma& d = girl();
    player_at_distance(150.0);
    activate("girl");
    step();
    for (double distance : {180.0, 400.0, 101.0, 1000.0}) {
        player_at_distance(distance);
        step();
        EXPECT_EQ(d.state, DILEMMA_REST);
        EXPECT_EQ(d.sound, voice("rest"));
    }
    EXPECT_FALSE(voice("why")->playing());
}

TEST_F(DilemmaTest, ComingBackDuringTheAbandonedLineCallsAgainAtOnce) {
    declare("long why", 2.0);
    Dilemma& d = girl({{"abandonSound", "long why"}});
    player_at_distance(50.0);
    activate("girl");
    step();
    EXPECT_EQ(d.state, DILEMMA_ALERT);
    player_at_distance(150.0);
    step();
    EXPECT_EQ(d.state, DILEMMA_ABANDONED);
    EXPECT_EQ(d.sound, voice("long why"));
    player_at_distance(80.0);
    step();
    EXPECT_EQ(d.state, DILEMMA_ALERT);
    EXPECT_EQ(d.sound, voice("help"));
    EXPECT_FALSE(voice("long why")->playing());
    EXPECT_EQ(d.rest_deadline, -1.0);
}

TEST_F(DilemmaTest, ASoundSharedByTwoStatesIsNotRestarted) {
    declare("murmur", 3.0);
    Dilemma& d = girl({{"restSound", "murmur"}, {"alertSound", "murmur"}});
    player_at_distance(300.0);
    activate("girl");
    step();
    for (int i = 0; i < 4; ++i) step();
    double before = voice("murmur")->offset();
    EXPECT_GT(before, 0.4);
    player_at_distance(50.0);
    step();
    EXPECT_EQ(d.state, DILEMMA_ALERT);
    EXPECT_EQ(d.sound, voice("murmur"));
    EXPECT_TRUE(voice("murmur")->playing());
    EXPECT_GT(voice("murmur")->offset(), before);  // went on, not started again
}

struct MissingCase {
    const char* label;
    Params props;
    bool abandoned_line_heard;
};

TEST_F(DilemmaTest, MissingSoundsLeaveThemSilentButTheStatesGoOn) {
    const MissingCase cases[] = {
        {"no abandoned line", {{"abandonSound", "nowhere"}}, false},
        {"no calling voice", {{"alertSound", "nowhere"}}, true},
        {"empty abandoned line", {{"abandonSound", ""}}, false},
        {"neither", {{"alertSound", "nowhere"}, {"abandonSound", "nowhere"}}, false},
    };
    for (const MissingCase& c : cases) {
        SCOPED_TRACE(c.label);
        agents.clear();
        bank->stop_all();
        Dilemma& d = girl(c.props);
        player_at_distance(300.0);
        activate("girl");
        step();
        EXPECT_EQ(d.sound, voice("rest"));
        player_at_distance(50.0);
        step();
        EXPECT_EQ(d.state, DILEMMA_ALERT);
        if (d.alert_sound == "nowhere") {
            EXPECT_EQ(d.sound, nullptr);
        }
        player_at_distance(300.0);
        step();
        EXPECT_EQ(d.state, DILEMMA_ABANDONED);
        if (c.abandoned_line_heard) {
            EXPECT_EQ(d.sound, voice("why"));
            step();
            EXPECT_EQ(d.state, DILEMMA_ABANDONED);
            step();
        } else {
            // A missing line lasts 0 s: resting again in the next update.
            EXPECT_EQ(d.rest_deadline, now);
            step();
        }
        EXPECT_EQ(d.state, DILEMMA_REST);
        // Back to rest, the rest voice is heard again whatever went missing on the way.
        EXPECT_EQ(d.sound, voice("rest"));
        EXPECT_TRUE(voice("rest")->playing());
    }
}

TEST_F(DilemmaTest, TheMoveHandlerRunsTheDistanceRulesAgainstThePreviousPosition) {
    Dilemma& d = girl({{"speed", "0"}});
    player_at_distance(300.0);
    activate("girl");
    step();
    player_at_distance(50.0);
    EXPECT_EQ(d.state, DILEMMA_REST);
    player_at_distance(300.0);  // tested at 50: calling
    EXPECT_EQ(d.state, DILEMMA_ALERT);
    player_at_distance(10.0);  // tested at 300: abandoned
    EXPECT_EQ(d.state, DILEMMA_ABANDONED);
    player_at_distance(10.0);  // tested at 10: carried, without any update
    EXPECT_EQ(d.state, DILEMMA_THANKED);
    EXPECT_TRUE(d.collected);
    EXPECT_EQ(d.sound, voice("rest"));  // the voice follows at the next update
    step();
    EXPECT_EQ(d.sound, voice("thanks"));
    EXPECT_EQ(log.back(), (Heard{STEP, "KTX_MESSAGE_AlertAllEnemies"}));
}

TEST_F(DilemmaTest, DeactivationKeepsTheStateAndReactivationRestsAgain) {
    Dilemma& d = girl();
    player_at_distance(300.0);
    activate("girl");
    step();
    bus.now = now;
    send(KTX_MESSAGE_DeactivateAgentWithName, {{"name", "girl"}});
    EXPECT_FALSE(d.active);
    EXPECT_EQ(d.sound, nullptr);
    EXPECT_EQ(d.state, DILEMMA_REST);
    EXPECT_TRUE(silent_now());
    player_at_distance(50.0);
    step();
    EXPECT_EQ(d.state, DILEMMA_REST);  // inactive: no distance rules

    // Activated again in the same state: the rest voice comes back at the next update.
    player_at_distance(300.0);
    activate("girl");
    step();
    EXPECT_EQ(d.sound, voice("rest"));
    EXPECT_TRUE(voice("rest")->playing());

    // Carried, deactivated and activated again: resting once more, still counted as carried.
    player_at_distance(0.0);
    step();
    step();
    ASSERT_EQ(d.state, DILEMMA_THANKED);
    d.deactivate();
    player_at_distance(300.0);
    activate("girl");
    EXPECT_EQ(d.state, DILEMMA_REST);
    EXPECT_TRUE(d.collected);
    step();
    EXPECT_EQ(d.sound, voice("rest"));
}

}  // namespace
}  // namespace moravel
