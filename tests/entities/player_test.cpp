/*
 * Tests the player entity's walking machine through its message bus: steps along the facing, the
 * wall test, tempo readings from recent step times, the walking, running and tripping decisions,
 * caps on the tempo, proximity alerts, turns, map properties, readouts and recovery from a fall. A
 * recording subclass swaps the three sound hooks for entries in the same log the bus observer
 * fills, so a test can check the exact order of messages and sounds. Each fixture subscribes a
 * handler for the moved-to-position message before the player is built, as the level does, and
 * that handler hands over the ground's thresholds, sounds and prefix on every move. The last
 * fixture drives the player through the move interpreter instead of calling it directly.
 */
#include "entities/player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "input/interpreter.h"

namespace moravel {
namespace {

constexpr double PI = std::numbers::pi;

// The level rectangle, half-open like the level's own wall test.
struct Room : PlayerLevel {
    // Half-open: x = left + width = 1000 is already outside, so the wall tests' steps to 1002 and
    // 1004 are refused.
    double left = -1000, bottom = -1000, width = 2000, height = 2000;
    bool contains(double x, double y) const override {
        return left <= x && x < left + width && bottom <= y && y < bottom + height;
    }
};

// What a surface hands the player on every move.
struct Ground {
    // Used by every move unless ground_at is replaced: trip at 280 steps a minute, run above 180.
    // The fixture's handler skips values of zero or below, so such a field leaves the player's
    // threshold unchanged.
    double trip_bpm = 280;
    double run_bpm = 180;
    std::string prefix = "foot_bone";
    std::string trip_sound;
    std::string shuffle_sound;
};

// Only the two thresholds differ from the defaults; the prefix stays foot_bone and both sounds
// stay empty.
Ground limits(double trip_bpm, double run_bpm) {
    Ground ground;
    ground.trip_bpm = trip_bpm;
    ground.run_bpm = run_bpm;
    return ground;
}

// Records where its sounds would play, in the same log as the bus deliveries.
class RecordingPlayer : public Player {
  public:
    // The log is held by reference, so it must outlive the player; each fixture or case declares
    // its vector before the player.
    RecordingPlayer(MessageBus& bus, const PlayerLevel& level, RandomSource& random,
                    std::vector<std::string>& log)
        : Player(bus, level, random), log_(log) {}

    std::vector<std::string> footsteps;
    int shuffles = 0;
    int falls = 0;

  protected:
    // footstep_sound_name is read when the hook runs, so it reflects the prefix the level handler
    // has just set and the current speed label, which TheFootstepUsesTheNewGround checks.
    void play_footstep() override {
        footsteps.push_back(footstep_sound_name());
        log_.push_back("footstep");
    }
    void play_shuffle_sound() override {
        ++shuffles;
        log_.push_back("shuffle");
    }
    void play_trip_sound() override {
        ++falls;
        log_.push_back("fall");
    }

  private:
    std::vector<std::string>& log_;
};

// Keeps what follows the last underscore, e.g. KTX_MESSAGE_PlayerDidTrip becomes PlayerDidTrip,
// while "footstep" has none and stays whole; this lets messages and sound entries share one log.
std::string short_name(const std::string& message) {
    auto underscore = message.rfind('_');
    return underscore == std::string::npos ? message : message.substr(underscore + 1);
}

class PlayerTest : public ::testing::Test {
  protected:
    PlayerTest() {
        // Every message the bus delivers passes here: the log gets its short name for order
        // checks, deliveries keep the full name and parameters for named().
        bus.observer = [this](double, const std::string& name, const Params& params) {
            log.push_back(short_name(name));
            deliveries.push_back({name, params});
        };
        // The level subscribes before the player and hands over the ground on every move.
        bus.subscribe(KTX_MESSAGE_PlayerMovedToPosition, [this](const std::string&, Params& p) {
            // The handler is subscribed before the player exists, so it returns early while the
            // pointer is still null.
            if (!player) return;
            // A move without a readable position is judged at a default Pair.
            Ground ground = ground_at(param_pair(p, "position").value_or(Pair{}));
            if (ground.trip_bpm > 0) player->set_trip_bpm(ground.trip_bpm);
            if (ground.run_bpm > 0) player->run_bpm = ground.run_bpm;
            player->trip_sound = ground.trip_sound;
            player->shuffle_sound = ground.shuffle_sound;
            player->footsteps_prefix = ground.prefix;
        });
        // Created after the ground handler is subscribed, matching the level's build order.
        player = std::make_unique<RecordingPlayer>(bus, room, random, log);
        // Five pixels a step keeps positions round: the first step from the origin facing 0 lands
        // at (5, 0).
        player->pixels_per_step = 5.0;
    }

    // One step at level time `time`, on a frame that has just updated the bus to it.
    bool step(double time, const std::string& foot = "") {
        // The bus is brought to the step's time first, so anything it has due by then runs before
        // the step and the step's messages carry this time.
        bus.update(time);
        // With no foot given the feet alternate from L; any foot other than L, including N, makes
        // the next one L.
        const std::string which = foot.empty() ? (next_left_ ? "L" : "R") : foot;
        next_left_ = which != "L";
        return player->move_forward_one_step(which, time);
    }

    void steps(double first, double spacing, int count) {
        for (int i = 0; i < count; ++i) step(first + i * spacing);
    }

    // Matches the full message name, unlike the short names in log.
    std::vector<Params> named(std::string_view name) const {
        std::vector<Params> found;
        for (const auto& [message, params] : deliveries) {
            if (message == name) found.push_back(params);
        }
        return found;
    }
    std::size_t count(std::string_view name) const { return named(name).size(); }
    void forget() {
        log.clear();
        deliveries.clear();
    }

    MessageBus bus;
    Room room;
    RandomSource random{7};
    std::function<Ground(Pair)> ground_at = [](Pair) { return Ground{}; };
    std::vector<std::string> log;
    std::vector<std::pair<std::string, Params>> deliveries;
    std::unique_ptr<RecordingPlayer> player;

  private:
    bool next_left_ = true;
};

// --- The state record ---------------------------------------------------------------------

TEST_F(PlayerTest, TheStateRecordHoldsExactlyItsSevenKeys) {
    // A fresh player: origin, empty label, foot N, facing 0 with vector (1, 0), state 0 read as
    // still.
    Params record = player->get_state_dictionary();
    EXPECT_EQ(record.size(), 7u);
    EXPECT_EQ(std::get<Pair>(record.at("position")), (Pair{0, 0}));
    EXPECT_EQ(std::get<std::string>(record.at("speed")), "");
    EXPECT_EQ(std::get<std::string>(record.at("lastFoot")), "N");
    EXPECT_EQ(std::get<double>(record.at("orientation")), 0.0);
    EXPECT_EQ(std::get<Pair>(record.at("orientationVector")), (Pair{1, 0}));
    EXPECT_EQ(std::get<std::int64_t>(record.at("state")), 0);
    EXPECT_EQ(std::get<std::string>(record.at("stateTextValue")), "still");
    EXPECT_EQ(player->name, "player");

    player->position = {12.5, -3};
    player->speed = "s3";
    player->last_foot = "R";
    player->rotate_to_fixed_rotation(PI / 2);
    // Assigned directly, so no state-change message is posted.
    player->state = 2;
    record = player->get_state_dictionary();
    EXPECT_EQ(std::get<Pair>(record.at("position")), (Pair{12.5, -3}));
    EXPECT_EQ(std::get<std::string>(record.at("speed")), "s3");
    EXPECT_EQ(std::get<std::string>(record.at("lastFoot")), "R");
    EXPECT_DOUBLE_EQ(std::get<double>(record.at("orientation")), PI / 2);
    EXPECT_NEAR(std::get<Pair>(record.at("orientationVector")).y, 1.0, 1e-12);
    EXPECT_EQ(std::get<std::int64_t>(record.at("state")), 2);
}

TEST_F(PlayerTest, StateNamesFollowTheStateNumber) {
    const char* names[] = {"still", "walking", "running", "tripped", "jumping"};
    for (std::int64_t state = 0; state < 5; ++state) {
        player->state = state;
        EXPECT_EQ(param_text(player->get_state_dictionary(), "stateTextValue"), names[state]);
    }
    // A number outside the five named states reads back as its decimal text.
    player->state = 7;
    EXPECT_EQ(param_text(player->get_state_dictionary(), "stateTextValue"), "7");
}

// --- The step -----------------------------------------------------------------------------

TEST_F(PlayerTest, AStepCarriesOneStepLengthAlongTheFacing) {
    // Facing PI/2 points along +y, so the 5-pixel step ends at (0, 5), within the rounding of the
    // cosine.
    player->rotate_to_fixed_rotation(PI / 2);
    forget();
    ASSERT_TRUE(step(0.0, "L"));
    EXPECT_NEAR(player->position.x, 0.0, 1e-12);
    EXPECT_NEAR(player->position.y, 5.0, 1e-12);
    auto moves = named(KTX_MESSAGE_PlayerMovedToPosition);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(*param_pair(moves[0], "position"), player->position);
    EXPECT_EQ(param_text(moves[0], "lastFoot"), "L");
    // The label is set after the move is announced.
    EXPECT_EQ(param_text(moves[0], "speed"), "");
    // The first step announces walking before the move, and the footstep plays only after the move
    // is announced.
    EXPECT_EQ(log, (std::vector<std::string>{"PlayerStateDidChange", "PlayerMovedToPosition",
                                             "footstep"}));
}

TEST_F(PlayerTest, TheFootstepUsesTheNewGroundAndThePreviousStepsLabel) {
    // The third step crosses the border: positions are 5, 10 and 15, and 15 >= 15 is grass.
    ground_at = [](Pair p) {
        Ground ground;
        ground.prefix = p.x >= 15 ? "foot_grass" : "foot_bone";
        return ground;
    };
    step(0.0, "L");  // first on fresh history: walking label, then the reading is infinite
    step(0.5, "R");  // labelled by the first step's infinite reading: running
    step(1.0, "L");  // 120 steps a minute on the way, walking; now on grass
    EXPECT_EQ(player->footsteps,
              (std::vector<std::string>{"foot_bone_s1_L", "foot_bone_s3_R", "foot_grass_s1_L"}));
}

TEST_F(PlayerTest, AnEmptyPrefixMeansTheDefaultGround) {
    player->speed = "s1";
    player->last_foot = "R";
    EXPECT_EQ(player->footstep_sound_name(), "foot_racetrack_s1_R");
    player->footsteps_prefix = "foot_wood";
    EXPECT_EQ(player->footstep_sound_name(), "foot_wood_s1_R");
}

TEST_F(PlayerTest, AStepMessageWithoutFootOrTimeMovesSilentlyAtTheBusTime) {
    bus.update(3.25);
    // No foot reads as N, which moves and records a time but plays no footstep; no time reads as
    // the bus clock, 3.25.
    bus.post(KTX_ACTION_OneStep);
    EXPECT_EQ(player->position, (Pair{5, 0}));
    EXPECT_EQ(player->last_foot, "N");
    EXPECT_TRUE(player->footsteps.empty());
    ASSERT_EQ(player->walk_times.size(), 1u);
    EXPECT_EQ(player->walk_times.back(), 3.25);

    bus.post(KTX_ACTION_OneStep, Params{{"lastFoot", std::string("R")}, {"time", 3.5}});
    EXPECT_EQ(player->position, (Pair{10, 0}));
    EXPECT_EQ(player->footsteps.size(), 1u);
    EXPECT_EQ(player->walk_times.back(), 3.5);
}

TEST_F(PlayerTest, AStepIntoTheWallIsRefusedAndReportedFromTheOldPosition) {
    // 992 + 5 = 997 is inside; the next step would reach 1002, outside the half-open room.
    player->move_player_to_position(992, 0);
    steps(0.0, 1.0, 1);  // to 997
    const auto history = player->walk_times;
    const auto footsteps = player->footsteps;
    forget();
    EXPECT_FALSE(step(1.0, "R"));
    EXPECT_EQ(player->position, (Pair{997, 0}));
    // The refused step still records its foot, though no time or footstep is recorded.
    EXPECT_EQ(player->last_foot, "R");
    EXPECT_EQ(player->walk_times, history);
    EXPECT_EQ(count(KTX_MESSAGE_PlayerMovedToPosition), 0u);
    auto walls = named(KTX_MESSAGE_PlayerDidCollideAWall);
    ASSERT_EQ(walls.size(), 1u);
    EXPECT_EQ(*param_pair(walls[0], "position"), (Pair{997, 0}));
    EXPECT_EQ(param_text(walls[0], "lastFoot"), "R");
    EXPECT_EQ(player->footsteps, footsteps);
}

TEST_F(PlayerTest, AStepIntoTheWallStillRunsTheTempoDecision) {
    // Steps at 0, 0.25 and 0.5 reach 997 with a reading of 240 a minute, above 180, so the fourth
    // step at 0.75 starts a run even though it lands on 1002 and is refused.
    player->move_player_to_position(982, 0);
    steps(0.0, 0.25, 3);  // to 997
    EXPECT_FALSE(step(0.75));
    EXPECT_EQ(count(KTX_MESSAGE_PlayerStartsToRun), 1u);
    EXPECT_EQ(player->state, Player::STATE_RUNNING);
    // The placeholder reading of a starting run stands, since no step time was recorded.
    EXPECT_EQ(player->walk_bpm, 30.0);
}

TEST_F(PlayerTest, AJumpingPlayerDoesNotStep) {
    // Even with a proximity radius set, a jumping player posts no alert and logs nothing.
    player->state = Player::STATE_JUMPING;
    player->proximity_radius = 50;
    forget();
    EXPECT_FALSE(step(0.0, "L"));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(player->position, (Pair{0, 0}));
    EXPECT_EQ(player->last_foot, "N");
    EXPECT_TRUE(player->walk_times.empty());
}

// --- Tempo --------------------------------------------------------------------------------

TEST_F(PlayerTest, TheFirstStepWalksAndTheGroundThresholdClearsTheHistory) {
    // The ground handler's 280 differs from the player's threshold, so the move clears the history
    // before this step's time is kept; one time gives an infinite reading and the s3 label.
    step(0.0);
    auto changes = named(KTX_MESSAGE_PlayerStateDidChange);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(param_integer(changes[0], "state"), 1);
    EXPECT_EQ(player->trip_bpm(), 280);
    // Cleared by the new threshold, then this step's time.
    EXPECT_EQ(player->walk_times, (std::deque<double>{0.0}));
    EXPECT_TRUE(std::isinf(player->walk_bpm));
    EXPECT_EQ(player->speed, "s3");
}

TEST_F(PlayerTest, TheReadingIsTheMeanRateOverAtMostFourGaps) {
    // Seven times, of which only the latest five stay, four gaps of 0.5 s: 60 × 4 / 2.0 = 120.
    for (double t : {0.0, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5}) player->update_bpm_counter(t);
    EXPECT_EQ(player->walk_times, (std::deque<double>{1.5, 2.0, 2.5, 3.0, 3.5}));
    EXPECT_DOUBLE_EQ(player->walk_bpm, 120.0);
    player->reset_bpm();
    // After the reset, gaps of 0.5 and 1.0 s: 60 × 2 / 1.5 = 80.
    player->update_bpm_counter(10.0);
    player->update_bpm_counter(10.5);
    player->update_bpm_counter(11.5);
    EXPECT_DOUBLE_EQ(player->walk_bpm, 80.0);
}

TEST_F(PlayerTest, TempoDecidesBetweenWalkingRunningAndTripping) {
    struct Case {
        const char* what;
        Ground ground;
        double spacing;
        int count;
        std::int64_t state;
        std::size_t starts_to_run;
        std::size_t trips;
        const char* label;
    };
    // Worked tempi: 0.2 s is 300 a minute (at least 280, trip), 0.25 s is 240 and 0.33 s about 182
    // (both above 180, run), 0.5 s is 120 (walk). The label turns s3 only from 200, so the 182 run
    // keeps walking footsteps. limits(240, 180) trips at exactly 240; limits(10000, 240) leaves
    // 240 walking.
    const Case cases[] = {
        {"0.2 s trips on the fourth step", {}, 0.2, 4, 3, 0, 1, "s3"},
        {"three steps are free", {}, 0.2, 3, 1, 0, 0, "s3"},
        {"0.25 s runs once", {}, 0.25, 7, 2, 1, 0, "s3"},
        {"0.33 s runs on walking footsteps", {}, 0.33, 7, 2, 1, 0, "s1"},
        {"0.5 s walks", {}, 0.5, 7, 1, 0, 0, "s1"},
        {"tripping is inclusive", limits(240, 180), 0.25, 4, 3, 0, 1, "s3"},
        {"running is strict", limits(10000, 240), 0.25, 7, 1, 0, 0, "s3"},
    };
    for (const Case& c : cases) {
        MessageBus fresh_bus;
        std::vector<std::string> sounds;
        std::vector<std::int64_t> run_start_states;
        std::size_t trips = 0;
        Room walls;
        RecordingPlayer* walker = nullptr;
        // The handler reaches the player through walker, which is set right after construction and
        // before any move.
        fresh_bus.subscribe(KTX_MESSAGE_PlayerMovedToPosition, [&](const std::string&, Params&) {
            walker->set_trip_bpm(c.ground.trip_bpm);
            walker->run_bpm = c.ground.run_bpm;
        });
        fresh_bus.subscribe(KTX_MESSAGE_PlayerStartsToRun, [&](const std::string&, Params& p) {
            run_start_states.push_back(param_integer(p, "state"));
        });
        fresh_bus.subscribe(KTX_MESSAGE_PlayerDidTrip,
                            [&](const std::string&, Params&) { ++trips; });
        RecordingPlayer fresh(fresh_bus, walls, random, sounds);
        walker = &fresh;
        for (int i = 0; i < c.count; ++i) {
            fresh_bus.update(i * c.spacing);
            EXPECT_TRUE(fresh.move_forward_one_step(i % 2 ? "R" : "L", i * c.spacing)) << c.what;
        }
        EXPECT_EQ(fresh.state, c.state) << c.what;
        EXPECT_EQ(run_start_states.size(), c.starts_to_run) << c.what;
        // Each run start reports state 1, the walking state held before the change.
        for (auto state : run_start_states) EXPECT_EQ(state, 1) << c.what;  // the old state
        EXPECT_EQ(trips, c.trips) << c.what;
        EXPECT_EQ(fresh.speed, c.label) << c.what;
        // A trip never stops the step: every step moved.
        EXPECT_DOUBLE_EQ(fresh.position.x, c.count * 1.0) << c.what;
    }
}

TEST_F(PlayerTest, EqualStepTimesReadInfiniteAndTripOnceThreeAreHeld) {
    // Three equal times make a zero span and an infinite reading, yet the first three steps stay
    // walking; the fourth at the same time trips.
    for (int i = 0; i < 3; ++i) step(1.0);
    EXPECT_TRUE(std::isinf(player->walk_bpm));
    EXPECT_EQ(player->state, Player::STATE_WALKING);
    step(1.0);
    EXPECT_EQ(player->state, Player::STATE_TRIPPED);
}

TEST_F(PlayerTest, WalkingIsAnnouncedOnEveryFreeStepButNotOnceSettled) {
    // Six steps at 0.5 s, 120 a minute, never run or trip.
    steps(0.0, 0.5, 6);
    const auto changes = named(KTX_MESSAGE_PlayerStateDidChange);
    // Steps one to three announce walking each time; later walking steps are quiet.
    EXPECT_EQ(changes.size(), 3u);
}

TEST_F(PlayerTest, TheTripSequenceRunsInOrderAndTheStepContinues) {
    Trigger on_trip;
    on_trip.trigger_type = "OnTrip";
    on_trip.notification_name = "KTX_MESSAGE_ActivateAgentWithName";
    on_trip.parameters = {{"name", "wolf"}};
    player->add_trigger(on_trip);
    // Steps at 0, 0.2 and 0.4, so the step at 0.6 is the fourth at 300 a minute.
    steps(0.0, 0.2, 3);
    const Pair before = player->position;
    forget();

    step(0.6);
    EXPECT_EQ(log,
              (std::vector<std::string>{"PlayerStateDidChange", "PlayerDidTrip", "fall",
                                        "AlertAllEnemies", "PlayerMovedToPosition", "footstep"}));
    EXPECT_EQ(param_integer(named(KTX_MESSAGE_PlayerStateDidChange)[0], "state"), 3);
    EXPECT_EQ(param_text(named(KTX_MESSAGE_PlayerDidTrip)[0], "stateTextValue"), "tripped");
    Params alert = named(KTX_MESSAGE_AlertAllEnemies).at(0);
    // The alert carries the position from before the tripping step moves.
    EXPECT_EQ(*param_pair(alert, "position"), before);
    EXPECT_EQ(param_text(alert, "to"), "position");
    EXPECT_EQ(std::get<bool>(alert.at("snarl")), true);
    // The tripping step moved and started the new history.
    EXPECT_EQ(player->position.x, before.x + 5);
    // The trip clears the history; the tripping step's own time starts the new one.
    EXPECT_EQ(player->walk_times, (std::deque<double>{0.6}));
    EXPECT_EQ(player->falls, 1);

    // OnTrip goes out with the next drain, from the player.
    EXPECT_EQ(bus.pending(), 1u);
    bus.drain();
    auto fired = named("KTX_MESSAGE_ActivateAgentWithName");
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(param_text(fired[0], "senderName"), "player");
    EXPECT_EQ(param_text(fired[0], "name"), "wolf");
}

TEST_F(PlayerTest, ATrippedPlayerGetsUpTwoSecondsLater) {
    // The fourth step at 0.6 trips and schedules one recovery, due two seconds later at 2.6.
    steps(0.0, 0.2, 4);
    ASSERT_EQ(player->state, Player::STATE_TRIPPED);
    EXPECT_EQ(bus.scheduled(), 1u);
    forget();
    // 2.59 is just before the recovery and 2.601 just after; the recovery alone announces still.
    bus.update(2.59);
    EXPECT_EQ(player->state, Player::STATE_TRIPPED);
    bus.update(2.601);
    EXPECT_EQ(player->state, Player::STATE_STILL);
    EXPECT_EQ(player->walk_bpm, 0.0);
    EXPECT_TRUE(player->walk_times.empty());
    auto changes = named(KTX_MESSAGE_PlayerStateDidChange);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(param_text(changes[0], "stateTextValue"), "still");
}

TEST_F(PlayerTest, ANewTripReplacesARecoveryStillPending) {
    // The first trip at 0.5 would recover at 2.5; after a return to walking, the trip at 1.0
    // replaces it with one recovery at 3.0, so at 2.6 the player is still down.
    bus.update(0.5);
    player->trip();
    bus.update(1.0);
    bus.post(KTX_INTERNAL_ChangeState, Params{{"state", std::string("1")}});
    player->trip();
    EXPECT_EQ(bus.scheduled(), 1u);
    bus.update(2.6);
    EXPECT_EQ(player->state, Player::STATE_TRIPPED);
    bus.update(3.0);
    EXPECT_EQ(player->state, Player::STATE_STILL);
}

TEST_F(PlayerTest, TheTripThresholdSetterIgnoresSameValuesAndConstraints) {
    player->set_trip_bpm(280);
    player->update_bpm_counter(0.0);
    player->update_bpm_counter(0.5);
    // An unchanged threshold keeps the two recorded times; the change to 300 clears them.
    player->set_trip_bpm(280);
    EXPECT_EQ(player->walk_times.size(), 2u);
    player->set_trip_bpm(300);
    EXPECT_EQ(player->trip_bpm(), 300);
    EXPECT_TRUE(player->walk_times.empty());

    // The cap of 50 becomes the trip threshold and refuses the later 280, leaving the one recorded
    // time in place.
    player->apply_bpm_constraint(50);
    player->update_bpm_counter(1.0);
    player->set_trip_bpm(280);
    EXPECT_EQ(player->trip_bpm(), 50);
    EXPECT_EQ(player->walk_times.size(), 1u);
}

TEST_F(PlayerTest, ABpmCapPinsTheTripThreshold) {
    struct Case {
        double spacing;
        int count;
        bool trips;
    };
    // Under a cap of 50, 1.0 s apart is 60 a minute and trips on the fourth step; three steps are
    // free; 1.5 s apart is 40 a minute and never trips.
    for (Case c : {Case{1.0, 4, true}, Case{1.0, 3, false}, Case{1.5, 10, false}}) {
        MessageBus fresh_bus;
        std::vector<std::string> sounds;
        Room walls;
        RecordingPlayer* walker = nullptr;
        fresh_bus.subscribe(KTX_MESSAGE_PlayerMovedToPosition,
                            [&](const std::string&, Params&) { walker->set_trip_bpm(280); });
        RecordingPlayer fresh(fresh_bus, walls, random, sounds);
        walker = &fresh;
        // Level data sends text.
        fresh_bus.post(KTX_MESSAGE_ApplyBpmConstraint, Params{{"value", std::string("50")}});
        EXPECT_EQ(fresh.bpm_constraint, 50);
        for (int i = 0; i < c.count; ++i) {
            fresh_bus.update(i * c.spacing);
            fresh.move_forward_one_step("L", i * c.spacing);
        }
        EXPECT_EQ(fresh.trip_bpm(), 50);  // the ground's 280 was refused on every move
        EXPECT_EQ(fresh.state == Player::STATE_TRIPPED, c.trips)
            << c.spacing << " s, " << c.count << " steps";
    }
}

TEST_F(PlayerTest, ACapLowersTheRunningLabelThreshold) {
    player->apply_bpm_constraint(100);
    for (double t : {0.0, 0.5, 1.0}) player->update_bpm_counter(t);
    // Three times 0.5 s apart read 120; the cap lowers the s3 threshold from 200 to 100.
    EXPECT_EQ(player->speed, "s3");  // 120 >= 200 - 100
    player->apply_bpm_constraint(0);
    player->update_bpm_counter(1.5);
    EXPECT_EQ(player->speed, "s1");
}

TEST_F(PlayerTest, LiftingTheCapLetsTheNextGroundThresholdApply) {
    player->apply_bpm_constraint(50);
    // Two steps a second apart, 60 a minute, stay short of the fourth step that would trip.
    steps(0.0, 1.0, 2);
    player->apply_bpm_constraint(0);
    EXPECT_EQ(player->bpm_constraint, 0);
    EXPECT_EQ(player->trip_bpm(), 50);  // refused while the old cap was still recorded
    EXPECT_EQ(player->walk_times.size(), 2u);
    // No cap is recorded now, so the ground's 280 is accepted on this move, clearing the history
    // before the step's time 2.0 is kept.
    step(2.0);
    EXPECT_EQ(player->trip_bpm(), 280);
    EXPECT_EQ(player->walk_times, (std::deque<double>{2.0}));
}

TEST_F(PlayerTest, AZeroCapWithoutAPreviousCapSuspendsTheDecisionUntilTheNextMove) {
    step(0.0);
    // A missing value reads as 0, and with no earlier cap the trip threshold becomes 0.
    bus.post(KTX_MESSAGE_ApplyBpmConstraint);  // no value: 0
    EXPECT_EQ(player->trip_bpm(), 0);
    forget();
    // A threshold of 0 makes the decision post nothing.
    player->check_step_bpm();
    EXPECT_EQ(count(KTX_MESSAGE_PlayerStateDidChange), 0u);
    step(1.0);
    EXPECT_EQ(count(KTX_MESSAGE_PlayerStateDidChange), 0u);  // decided before the move
    EXPECT_EQ(player->trip_bpm(), 280);
}

// --- Proximity ----------------------------------------------------------------------------

TEST_F(PlayerTest, AProximityRadiusAlertsTheEnemiesBeforeEveryStepAttempt) {
    // Records where the player stands when the alert is delivered, before the step moves it.
    std::vector<Pair> alerted_from;
    bus.subscribe(KTX_MESSAGE_AlertEnemiesWithinRadius,
                  [&](const std::string&, Params&) { alerted_from.push_back(player->position); });
    step(0.0);
    EXPECT_EQ(count(KTX_MESSAGE_AlertEnemiesWithinRadius), 0u);

    bus.post(KTX_MESSAGE_ApplyProximityRadiusToPlayer, Params{{"value", std::string("120")}});
    EXPECT_EQ(player->proximity_radius, 120);
    forget();
    step(1.0);
    auto alerts = named(KTX_MESSAGE_AlertEnemiesWithinRadius);
    ASSERT_EQ(alerts.size(), 1u);
    // The radius is forwarded as text, as given.
    EXPECT_EQ(std::get<std::string>(alerts[0].at("radius")), "120");
    EXPECT_EQ(std::get<std::string>(alerts[0].at("to")), "player");
    EXPECT_EQ(log.front(), "AlertEnemiesWithinRadius");
    EXPECT_EQ(alerted_from.back(), (Pair{5, 0}));  // where the player stood, not where it went

    bus.post(KTX_MESSAGE_ApplyProximityRadiusToPlayer, Params{{"value", 12.5}});
    // 999 + 5 = 1004 is refused, yet the alert still goes out first, with 12.5 written as text.
    player->move_player_to_position(999, 0);
    forget();
    EXPECT_FALSE(step(2.0));
    alerts = named(KTX_MESSAGE_AlertEnemiesWithinRadius);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(param_text(alerts[0], "radius"), "12.5");

    // A radius of 0 turns the alerts off.
    bus.post(KTX_MESSAGE_ApplyProximityRadiusToPlayer, Params{{"value", std::string("0")}});
    forget();
    step(3.0);
    EXPECT_EQ(count(KTX_MESSAGE_AlertEnemiesWithinRadius), 0u);
}

// --- Turning and moving -------------------------------------------------------------------

TEST_F(PlayerTest, RelativeTurnsCorrectOnceAndAnnounceTheFacing) {
    struct Case {
        double start, delta, angle, bearing;
    };
    // One correction by 2π: 3π becomes π, −3π becomes −π, −0.1 becomes 2π − 0.1 and 2π + 0.1
    // becomes 0.1; the bearing for −π reads 180.
    const Case cases[] = {
        {0, 3 * PI, PI, 180},
        {0, -3 * PI, -PI, 180},
        {0.1, -0.2, 2 * PI - 0.1, 360 - 0.1 * 180 / PI},
        {2 * PI - 0.1, 0.2, 0.1, 0.1 * 180 / PI},
        {0, PI / 2, PI / 2, 90},
        {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        player->player_angle = c.start;
        forget();
        bus.post(KTX_ACTION_RotatePlayerFromAngle, Params{{"angle", c.delta}});
        EXPECT_NEAR(player->player_angle, c.angle, 1e-12) << c.start << " + " << c.delta;
        EXPECT_NEAR(player->bearing_degrees(), c.bearing, 1e-9) << c.start << " + " << c.delta;
        auto turns = named(KTX_MESSAGE_PlayerDidRotateToFixedAngle);
        ASSERT_EQ(turns.size(), 1u);
        EXPECT_NEAR(param_number(turns[0], "orientation"), c.angle, 1e-12);
        Pair facing = *param_pair(turns[0], "orientationVector");
        EXPECT_NEAR(facing.x, std::cos(c.angle), 1e-12);
        EXPECT_NEAR(facing.y, std::sin(c.angle), 1e-12);
    }
}

TEST_F(PlayerTest, AbsoluteTurnsAreNotWrapped) {
    // 7 radians is kept as it is; about 401.07 degrees, whose bearing reads about 41.07.
    bus.post(KTX_ACTION_RotatePlayerToFixedAngle, Params{{"angle", 7.0}});
    EXPECT_EQ(player->player_angle, 7.0);
    EXPECT_NEAR(player->bearing_degrees(), 7.0 * 180 / PI - 360, 1e-9);
    EXPECT_EQ(count(KTX_MESSAGE_PlayerDidRotateToFixedAngle), 1u);
    bus.post(KTX_ACTION_RotatePlayerToFixedAngle);  // no angle: 0
    EXPECT_EQ(player->player_angle, 0.0);
    EXPECT_EQ(player->orientation_vector, (Pair{1, 0}));
    EXPECT_EQ(count(KTX_MESSAGE_PlayerDidRotateToFixedAngle), 2u);
}

TEST_F(PlayerTest, TheStartAngleIsInDegrees) {
    // −90 degrees becomes −π/2, bearing 270 and facing (0, −1), so the next step goes to y = −5.
    player->set_start_angle(-90);
    EXPECT_DOUBLE_EQ(player->player_angle, -PI / 2);
    EXPECT_DOUBLE_EQ(player->bearing_degrees(), 270);
    EXPECT_NEAR(player->orientation_vector.x, 0, 1e-12);
    EXPECT_NEAR(player->orientation_vector.y, -1, 1e-12);
    EXPECT_EQ(count(KTX_MESSAGE_PlayerDidRotateToFixedAngle), 1u);
    step(0.0);
    EXPECT_NEAR(player->position.y, -5, 1e-12);
}

TEST_F(PlayerTest, MapValuesThatDoNotReadGiveEachKeysDefault) {
    // An unreadable step length is no step length: the default, so the player still walks.
    struct Case {
        Value value;
        double step_length;
        double start_angle;
    };
    const Case cases[] = {
        {std::string("far"), Player::DEFAULT_PIXELS_PER_STEP, 0.0},
        {std::string(""), Player::DEFAULT_PIXELS_PER_STEP, 0.0},
        {std::string("nan"), Player::DEFAULT_PIXELS_PER_STEP, 0.0},
        {std::numeric_limits<double>::quiet_NaN(), Player::DEFAULT_PIXELS_PER_STEP, 0.0},
        {std::string(" 40 "), 40.0, 40.0},
    };
    for (const Case& c : cases) {
        player->pixels_per_step = 1.0;
        player->start_angle = 99.0;
        // Both keys get the same value; unreadable text, empty text and NaN all give the
        // step-length default and a start angle of 0, while " 40 " reads as 40.
        player->apply_properties({{"pixelsPerStep", c.value}, {"startAngle", c.value}});
        EXPECT_EQ(player->pixels_per_step, c.step_length) << value_text(c.value);
        EXPECT_EQ(player->start_angle, c.start_angle) << value_text(c.value);
    }
    // A key the map lacks leaves what was set before; other keys are passed over.
    player->apply_properties({{"speed", std::string("9")}, {"OnTrip", std::string("Fall")}});
    EXPECT_EQ(player->pixels_per_step, 40.0);
    EXPECT_EQ(player->start_angle, 40.0);
    EXPECT_EQ(player->speed, "");
}

TEST_F(PlayerTest, MovingThePlayerNeedsAPairAndSkipsTheWallTest) {
    // 5000 is outside the room, yet the move is made and announced.
    bus.post(KTX_MESSAGE_MovePlayerToPosition, Params{{"position", Pair{5000, -30}}});
    EXPECT_EQ(player->position, (Pair{5000, -30}));
    auto moves = named(KTX_MESSAGE_PlayerMovedToPosition);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(*param_pair(moves[0], "position"), (Pair{5000, -30}));

    forget();
    // Text, a plain number and a missing position are all ignored without a move message.
    bus.post(KTX_MESSAGE_MovePlayerToPosition, Params{{"position", std::string("nowhere")}});
    bus.post(KTX_MESSAGE_MovePlayerToPosition, Params{{"position", 3.0}});
    bus.post(KTX_MESSAGE_MovePlayerToPosition);
    EXPECT_EQ(player->position, (Pair{5000, -30}));
    EXPECT_EQ(count(KTX_MESSAGE_PlayerMovedToPosition), 0u);
}

// --- Shuffle, pause, readouts ---------------------------------------------------------------

TEST_F(PlayerTest, TheShuffleIsSilentWhilePaused) {
    bus.post(KTX_ACTION_Shuffle);
    EXPECT_EQ(player->shuffles, 1);
    player->pause();
    bus.post(KTX_ACTION_Shuffle);
    EXPECT_EQ(player->shuffles, 1);
    player->resume();
    bus.post(KTX_ACTION_Shuffle);
    EXPECT_EQ(player->shuffles, 2);
}

TEST_F(PlayerTest, ReadoutsDescribeTheWalkingMachine) {
    // 123.4 is written as 123; with no step taken, the run threshold reads 180.
    player->walk_bpm = 123.4;
    player->state = Player::STATE_RUNNING;
    player->speed = "s3";
    player->set_trip_bpm(280);
    EXPECT_EQ(player->describe_movement(),
              "123 beats per minute, running, running footsteps, you fall above 280, "
              "you break into a run above 180.");
    // With a threshold of 10000 the readout says the level cannot trip the player, and an infinite
    // reading is written as infinite.
    player->set_trip_bpm(10000);
    player->walk_bpm = std::numeric_limits<double>::infinity();
    player->speed = "s1";
    player->state = Player::STATE_WALKING;
    EXPECT_EQ(player->describe_movement(),
              "infinite beats per minute, walking, walking footsteps, "
              "this level cannot trip you, you break into a run above 180.");

    player->rotate_to_fixed_rotation(PI / 2);
    // The position is rounded to 12, −4.
    player->position = {12.4, -3.6};
    EXPECT_EQ(player->describe(), "walking, facing 90 degrees, at 12, -4");
}

TEST_F(PlayerTest, ADestroyedPlayerHearsNothingMore) {
    MessageBus fresh_bus;
    std::vector<std::string> sounds;
    // The trip at 0.5 schedules a recovery; after the player is destroyed, later steps and turns
    // must reach nothing, and passing 2.5 must leave no scheduled entry.
    auto walker = std::make_unique<RecordingPlayer>(fresh_bus, room, random, sounds);
    fresh_bus.update(0.5);
    walker->trip();
    walker.reset();
    fresh_bus.post(KTX_ACTION_OneStep);
    fresh_bus.post(KTX_ACTION_RotatePlayerFromAngle, Params{{"angle", 1.0}});
    fresh_bus.update(3.0);  // the pending recovery finds nobody
    EXPECT_EQ(fresh_bus.scheduled(), 0u);
}

// --- With the move interpreter --------------------------------------------------------------

class WalkingTest : public ::testing::Test {
  protected:
    WalkingTest() {
        // Every move sets the trip threshold to 280, as a default ground would.
        bus.subscribe(KTX_MESSAGE_PlayerMovedToPosition, [this](const std::string&, Params&) {
            if (player) player->set_trip_bpm(280);
        });
        player = std::make_unique<RecordingPlayer>(bus, room, random, log);
        // Records the bus time of every shuffle action, from whichever sender.
        bus.subscribe(KTX_ACTION_Shuffle,
                      [this](const std::string&, Params&) { shuffle_times.push_back(bus.now); });
        // Puts the interpreter's controls at their defaults before any press.
        bus.post(KTX_MESSAGE_SetControlSettingsToDefault);
    }

    bool press(const std::string& foot, double time) {
        bus.update(time);
        // A step needs both the press and the release; a refused press skips the release.
        return moves.foot_pressed(foot) && moves.foot_released(foot, time);
    }

    MessageBus bus;
    MoveInterpretor moves{bus};
    Room room;
    RandomSource random{1};
    std::vector<std::string> log;
    std::unique_ptr<RecordingPlayer> player;
    std::vector<double> shuffle_times;
};

TEST_F(WalkingTest, WalkingTooFastTripsLocksTheFeetAndRecovers) {
    // Presses 0.2 s apart: the fourth is at 300 a minute and trips, with each step moving one
    // unit, so x ends at 4.
    EXPECT_TRUE(press("L", 0.0));
    EXPECT_TRUE(press("R", 0.2));
    EXPECT_TRUE(press("L", 0.4));
    EXPECT_TRUE(press("R", 0.6));
    EXPECT_EQ(player->state, Player::STATE_TRIPPED);
    EXPECT_EQ(moves.player_state, 3);
    EXPECT_EQ(player->position.x, 4.0);  // the tripping step still moved
    // The trip locks both feet off in the interpreter.
    EXPECT_EQ(moves.feet, (TextMap{{"L", "off"}, {"R", "off"}}));

    // Fallen: no step, but the head still turns.
    EXPECT_FALSE(press("L", 1.0));
    EXPECT_TRUE(moves.rotate_by(0.5));
    EXPECT_DOUBLE_EQ(player->player_angle, 0.5);
    EXPECT_FALSE(press("L", 2.5));

    // The recovery and the tripping foot's rest end together: one shuffle, both feet free.
    bus.update(2.7);
    EXPECT_EQ(player->state, Player::STATE_STILL);
    EXPECT_EQ(moves.feet, (TextMap{{"L", "on"}, {"R", "on"}}));
    EXPECT_EQ(shuffle_times, (std::vector<double>{2.7}));
    EXPECT_EQ(player->shuffles, 1);

    // Three free steps again after the history was cleared.
    EXPECT_TRUE(press("L", 3.0));
    EXPECT_TRUE(press("R", 3.2));
    EXPECT_TRUE(press("L", 3.4));
    EXPECT_EQ(player->state, Player::STATE_WALKING);
    EXPECT_TRUE(press("R", 3.6));
    EXPECT_EQ(player->state, Player::STATE_TRIPPED);
}

TEST_F(WalkingTest, ASteadyWalkNeverTripsAndRestingShuffles) {
    double time = 0.0;
    // Twelve presses 0.5 s apart, 120 a minute; the last is at 5.5.
    for (int i = 0; i < 12; ++i, time += 0.5) EXPECT_TRUE(press(i % 2 ? "R" : "L", time));
    EXPECT_EQ(player->state, Player::STATE_WALKING);
    EXPECT_EQ(player->footsteps.size(), 12u);
    EXPECT_TRUE(shuffle_times.empty());
    // No shuffle comes while walking; one is expected at 7.5, two seconds after the last press.
    bus.update(7.5);
    EXPECT_EQ(shuffle_times, (std::vector<double>{7.5}));
    EXPECT_EQ(player->shuffles, 1);
}

}  // namespace
}  // namespace moravel
