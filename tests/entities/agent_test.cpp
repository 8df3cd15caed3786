/*
 * Exercises GameAgent and its kinds, SoundAgent, Collectible, Monster and Dilemma, through the
 * test::AgentWorld fixture. The fixture supplies a message bus, a sound bank, a level holding
 * named routes, and helpers that place or turn the player, advance frames and record fired trigger
 * events. Each test builds agents with make or active_agent, wires trigger events with on or
 * on_send, then drives them by sending bus messages, moving the player and calling frame with
 * increasing absolute times. Each frame moves an agent by its speed times the time since the
 * previous frame, and posted or enqueued messages only take effect once bus.drain runs. The
 * assertions pin down property parsing, activation rules, the collision and facing tests, route
 * following and how an agent's voice is handled.
 */
#include "entities/agent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "audio/sound.h"
#include "entities/agent_world.h"
#include "entities/collectible.h"
#include "entities/dilemma.h"
#include "entities/monster.h"
#include "entities/sound_agent.h"

namespace moravel {
namespace {

using test::Fired;

class GameAgentTest : public test::AgentWorld {
  protected:
    // Places an agent and activates it through the bus message rather than by calling activate, so
    // a test that starts from an active agent also goes through name matching and OnActivate; the
    // EXPECT catches a name that failed to match.
    GameAgent& active_agent(const std::string& name, Pair position, const Params& props = {}) {
        GameAgent& agent = make(name, position, props);
        send(KTX_MESSAGE_ActivateAgentWithName, {{"name", name}});
        EXPECT_TRUE(agent.active);
        return agent;
    }
};

// --- Properties ----------------------------------------------------------------------------

TEST_F(GameAgentTest, FreshAgentHasTheBaseDefaults) {
    // Pins the defaults that properties and messages later change: infinite shoot range and goal
    // distance, and a zero orientation, which is why the unrouted agents in the collision tests
    // stay where they were placed.
    GameAgent& agent = make("a", {3.0, 4.0});
    EXPECT_EQ(agent.name, "a");
    EXPECT_EQ(agent.position, (Pair{3.0, 4.0}));
    EXPECT_FALSE(agent.active);
    EXPECT_EQ(agent.collide_radius, 20.0);
    EXPECT_EQ(agent.speed, 10.0);
    EXPECT_EQ(agent.gain, 1.0);
    EXPECT_EQ(agent.shoot_range, std::numeric_limits<double>::infinity());
    EXPECT_EQ(agent.squared_distance_from_goal, std::numeric_limits<double>::infinity());
    EXPECT_EQ(agent.orientation_vector, (Pair{0.0, 0.0}));
    EXPECT_EQ(agent.player_position, (Pair{0.0, 0.0}));
    EXPECT_EQ(agent.player_orientation_vector, (Pair{1.0, 0.0}));
    EXPECT_EQ(agent.state, 0);
    EXPECT_FALSE(agent.path.has_value());
    EXPECT_FALSE(agent.has_path);
    EXPECT_EQ(agent.sound, nullptr);
}

// Every key any kind reads, with values that show the conversions.
const Params EVERY_KEY = {{"active", " YES "},
                          {"collideRadius", "35.5"},
                          {"speed", "fast"},  // unreadable: 0
                          {"shootRange", 120.0},
                          {"gain", "0.5"},
                          {"soundList", " wind&&rain"},
                          {"spatialized", true},
                          {"looping", "1"},
                          {"skippable", "no"},
                          {"onXrail", "True"},
                          {"onYrail", "2"},
                          {"introSound", "intro"},
                          {"loopSound", "beacon"},
                          {"collectSound", "dilemmaOutcome"},
                          {"nextCollectible", "note2"},
                          {"spokenName", "Bell"},
                          {"defaultSound", "idle"},
                          {"awareSound", "snarl"},
                          {"chaseSound", "chase"},
                          {"notThereSound", "gone"},
                          {"attackSound", "bite"},
                          {"walkingSpeed", "7"},
                          {"chaseSpeed", std::int64_t{15}},
                          {"distractedTime", "2.5"},
                          {"restSound", "rest"},
                          {"alertSound", "help"},
                          {"thanksSound", "thanks"},
                          {"abandonSound", "why"},
                          {"dilemmaID", "dilemma_2"},
                          {"alertDistance", "nan"},  // not a usable number: 0
                          {"walkingPauseSound", "pause"},
                          {"chasingRadius", "40"},
                          {"bpmMalus", "-3"},
                          {"OnCollide", "ActivateAgentWithName(name=b)"},
                          {"strangeKey", "x"}};

// The order in which the base kind reports its keys from property_fields; each subclass list is
// expected to be this list followed by its own keys.
const std::vector<std::string> SHARED_KEYS = {
    "active",      "collideRadius",     "speed",         "shootRange", "gain", "soundList",
    "spatialized", "walkingPauseSound", "chasingRadius", "bpmMalus"};

// Reduces property_fields to just the key names, in order, so a whole list can be compared with
// one EXPECT_EQ.
std::vector<std::string> keys_of(const std::vector<PropertyField>& fields) {
    std::vector<std::string> keys;
    for (const PropertyField& field : fields) keys.push_back(field.key);
    return keys;
}

// Builds the expected key list of a subclass: the shared keys first, then own appended; own is
// taken by value so the argument can be a brace-initialized temporary.
std::vector<std::string> shared_then(std::vector<std::string> own) {
    std::vector<std::string> keys = SHARED_KEYS;
    keys.insert(keys.end(), own.begin(), own.end());
    return keys;
}

TEST_F(GameAgentTest, EveryAgentReadsTheSharedKeysAndPassesOverTheRest) {
    // Parsing as traced from EVERY_KEY: " YES " reads as true despite its spaces and case, "fast"
    // cannot be read as a number and gives 0, a double and the text "0.5" convert alike, and keys
    // outside SHARED_KEYS, such as strangeKey, are passed over without error.
    GameAgent& agent = make("a", {0.0, 0.0}, EVERY_KEY);
    EXPECT_TRUE(agent.active);
    EXPECT_EQ(agent.collide_radius, 35.5);
    EXPECT_EQ(agent.speed, 0.0);
    EXPECT_EQ(agent.shoot_range, 120.0);
    EXPECT_EQ(agent.gain, 0.5);
    EXPECT_EQ(agent.sound_list, " wind&&rain");  // text is taken verbatim
    EXPECT_TRUE(agent.spatialized);
    EXPECT_EQ(agent.walking_pause_sound, "pause");
    EXPECT_EQ(agent.chasing_radius, 40.0);
    EXPECT_EQ(agent.bpm_malus, -3.0);
    EXPECT_EQ(keys_of(agent.property_fields()), SHARED_KEYS);
    EXPECT_TRUE(agent.triggers.empty());  // trigger keys belong to the map reader
    // Properties only set fields: the agent was not started by its "active" key.
    EXPECT_TRUE(fired.empty());
    // Properties alone take no voice from the bank, even with a soundList given.
    EXPECT_EQ(agent.sound, nullptr);
}

TEST_F(GameAgentTest, EachKindReadsItsOwnKeysAfterTheSharedOnes) {
    // The same table feeds every kind, so the boolean cases compare: "1" and "True" read as true,
    // while "no" and "2" read as false, so a number other than 1 is not taken as true.
    SoundAgent& placed = make<SoundAgent>("s", {0.0, 0.0}, EVERY_KEY);
    EXPECT_TRUE(placed.looping);
    EXPECT_FALSE(placed.skippable);
    EXPECT_TRUE(placed.on_x_rail);
    EXPECT_FALSE(placed.on_y_rail);
    EXPECT_EQ(keys_of(placed.property_fields()),
              shared_then({"looping", "skippable", "onXrail", "onYrail"}));

    Collectible& collectible = make<Collectible>("c", {0.0, 0.0}, EVERY_KEY);
    EXPECT_EQ(collectible.intro_sound, "intro");
    EXPECT_EQ(collectible.loop_sound, "beacon");
    EXPECT_EQ(collectible.collect_sound, "dilemmaOutcome");
    EXPECT_EQ(collectible.next_collectible, "note2");
    EXPECT_EQ(collectible.spoken_name, "Bell");
    EXPECT_EQ(
        keys_of(collectible.property_fields()),
        shared_then({"introSound", "loopSound", "collectSound", "nextCollectible", "spokenName"}));

    // chaseSpeed is given as an integer and walkingSpeed as text, and both arrive as doubles.
    Monster& monster = make<Monster>("m", {0.0, 0.0}, EVERY_KEY);
    EXPECT_EQ(monster.default_sound, "idle");
    EXPECT_EQ(monster.aware_sound, "snarl");
    EXPECT_EQ(monster.chase_sound, "chase");
    EXPECT_EQ(monster.not_there_sound, "gone");
    EXPECT_EQ(monster.attack_sound, "bite");
    EXPECT_EQ(monster.walking_speed, 7.0);
    EXPECT_EQ(monster.chase_speed, 15.0);
    EXPECT_EQ(monster.distracted_time, 2.5);
    EXPECT_EQ(keys_of(monster.property_fields()),
              shared_then({"defaultSound", "awareSound", "chaseSound", "notThereSound",
                           "attackSound", "walkingSpeed", "chaseSpeed", "distractedTime"}));

    // "nan" for alertDistance gives 0, the same as unreadable text; Dilemma also reads spokenName,
    // and its place last in the list shows each kind keeps its own key order.
    Dilemma& dilemma = make<Dilemma>("d", {0.0, 0.0}, EVERY_KEY);
    EXPECT_EQ(dilemma.rest_sound, "rest");
    EXPECT_EQ(dilemma.alert_sound, "help");
    EXPECT_EQ(dilemma.thanks_sound, "thanks");
    EXPECT_EQ(dilemma.abandon_sound, "why");
    EXPECT_EQ(dilemma.dilemma_id, "dilemma_2");
    EXPECT_EQ(dilemma.alert_distance, 0.0);
    EXPECT_EQ(dilemma.spoken_name, "Bell");
    EXPECT_EQ(keys_of(dilemma.property_fields()),
              shared_then({"restSound", "alertSound", "thanksSound", "abandonSound", "dilemmaID",
                           "alertDistance", "spokenName"}));

    // The shared keys land in every kind too.
    for (const GameAgent* agent :
         std::vector<const GameAgent*>{&placed, &collectible, &monster, &dilemma}) {
        EXPECT_EQ(agent->collide_radius, 35.5) << agent->name;
        EXPECT_EQ(agent->bpm_malus, -3.0) << agent->name;
    }
    // Building any of the kinds with active set runs no activation events either.
    EXPECT_TRUE(fired.empty());
}

// --- Activation ----------------------------------------------------------------------------

TEST_F(GameAgentTest, ActivationByNameIsIdempotentAndDeactivationOnlyActsOnActiveAgents) {
    // door starts inactive; on records a label in fired whenever the named trigger event runs, and
    // events() lists those labels in order.
    GameAgent& agent = make("door", {0.0, 0.0});
    on(agent, "OnActivate", "activate");
    on(agent, "OnDeactivate", "deactivate");

    send(KTX_MESSAGE_DeactivateAgentWithName, {{"name", "door"}});
    EXPECT_TRUE(fired.empty());  // inactive: the message does nothing

    // Two queued activations delivered in one drain, plus a third sent directly, still yield a
    // single OnActivate: activation only acts on an inactive agent.
    bus.enqueue(KTX_MESSAGE_ActivateAgentWithName, {{"name", "door"}});
    bus.enqueue(KTX_MESSAGE_ActivateAgentWithName, {{"name", "door"}});
    bus.drain();
    send(KTX_MESSAGE_ActivateAgentWithName, {{"name", "door"}});
    EXPECT_TRUE(agent.active);
    EXPECT_EQ(events(), (std::vector<std::string>{"activate"}));

    // The second deactivation finds the agent already inactive and fires nothing more.
    send(KTX_MESSAGE_DeactivateAgentWithName, {{"name", "door"}});
    send(KTX_MESSAGE_DeactivateAgentWithName, {{"name", "door"}});
    EXPECT_FALSE(agent.active);
    EXPECT_EQ(events(), (std::vector<std::string>{"activate", "deactivate"}));

    // A level shutting down deactivates every agent directly: OnDeactivate fires even now.
    agent.deactivate();
    // The count goes from 1 to 2 although the agent was already inactive, unlike the message path
    // above, which ignored an inactive agent.
    bus.drain();
    EXPECT_EQ(count("deactivate"), 2);
    // Tearing down fires nothing.
    agent.activate();
    // deactivate_no_callback clears active without running OnDeactivate, so the count stays at 2
    // even after draining.
    agent.deactivate_no_callback();
    bus.drain();
    EXPECT_FALSE(agent.active);
    EXPECT_EQ(count("deactivate"), 2);
}

TEST_F(GameAgentTest, MessagesNamingSomebodyElseOrNobodyAreIgnored) {
    GameAgent& agent = make("door", {0.0, 0.0});
    // A nameless agent is included to show that an empty name in a message does not select it.
    GameAgent& nameless = make("", {0.0, 0.0});
    for (const Params& params :
         {Params{{"name", "Door"}}, Params{{"name", "door "}}, Params{{"name", ""}}, Params{},
          Params{{"agentName", "door"}}, Params{{"senderName", "door"}}}) {
        // Every variant fails to match: names compare exactly, so a different case or a trailing
        // space misses, a missing name key matches nobody, and agentName or senderName are not
        // read in place of name.
        send(KTX_MESSAGE_ActivateAgentWithName, params);
    }
    EXPECT_FALSE(agent.active);
    EXPECT_FALSE(nameless.active);
}

TEST_F(GameAgentTest, LevelInitedFiresOnLoadOfEveryAgentActiveOrNot) {
    // Both agents stay inactive and still get OnLoad, in the order they were made; the level name
    // carried by the message need not match anything.
    GameAgent& first = make("first", {0.0, 0.0});
    GameAgent& second = make("second", {0.0, 0.0});
    on(first, "onload", "first loaded");  // event types match in any case
    on(second, "OnLoad", "second loaded");
    bus.post(KTX_MESSAGE_LevelInited, Params{{"name", "some other level"}});
    EXPECT_TRUE(fired.empty());  // queued, not delivered inside the announcement
    bus.drain();
    EXPECT_EQ(events(), (std::vector<std::string>{"first loaded", "second loaded"}));
}

// --- Collision -----------------------------------------------------------------------------

TEST_F(GameAgentTest, PlayerStandingInsideFiresOnCollideEveryFrameUntilStopped) {
    // All three sit at (100, 100) with the default collide radius of 20, so a player at (105, 100)
    // is 5 units away, inside each one.
    GameAgent& plain = active_agent("plain", {100.0, 100.0});
    GameAgent& counted = active_agent("counted", {100.0, 100.0});
    GameAgent& closing = active_agent("closing", {100.0, 100.0});
    on(plain, "OnCollide", "plain");
    // counted is wired with a trailing 2, and the expectations below show it firing only twice
    // however many frames pass.
    on(counted, "OnCollide", "counted", 2);
    on(closing, "OnCollide", "closing");
    // Level content stops a proximity trigger from inside its own OnCollide.
    on_send(closing, "OnCollide", KTX_MESSAGE_DeactivateAgentWithName, {{"name", "closing"}});

    player_at(105.0, 100.0);  // the first announcement: the move handler skips its test
    EXPECT_TRUE(fired.empty());
    // Three frames give three tests for plain; closing deactivates itself during the first and is
    // never tested again.
    for (double now : {0.25, 0.5, 0.75}) frame(now);
    EXPECT_EQ(count("plain"), 3);
    EXPECT_EQ(count("counted"), 2);
    EXPECT_EQ(count("closing"), 1);
    EXPECT_FALSE(closing.active);
    // Each recorded event carries the time of the frame whose test produced it.
    EXPECT_EQ(fired.front().time, 0.25);
    EXPECT_EQ(fired.back().time, 0.75);

    // Every move inside tests again, against where the player stood before it.
    player_at(106.0, 100.0);
    // The move to (106, 100) tests against (105, 100), still inside, so the fourth hit comes from
    // the move, with no frame.
    EXPECT_EQ(count("plain"), 4);
    // Outside the radius (strictly: distance 20 is outside) nothing fires.
    player_at(120.0, 100.0);
    EXPECT_EQ(count("plain"), 5);  // the test saw (106, 100)
    // Now the player really is at (120, 100), exactly 20 away, and the frame test does not fire;
    // the move to (130, 100) then tests (120, 100), also outside.
    frame(1.0);
    player_at(130.0, 100.0);
    frame(1.25);
    EXPECT_EQ(count("plain"), 5);
}

TEST_F(GameAgentTest, AtSpeedZeroOnlyMovesTestAndTheHitLagsOneStep) {
    // Speed 0 turns off the per-frame test, so only player moves test, each one against the
    // previous player position.
    GameAgent& agent = active_agent("trap", {100.0, 0.0}, {{"speed", "0"}});
    on(agent, "OnCollide", "hit");
    player_at(50.0, 0.0);
    player_at(75.0, 0.0);  // tested at 50
    player_at(85.0, 0.0);  // tested at 75; now 15 units away, inside
    for (double now : {0.1, 0.2, 0.3}) frame(now);
    EXPECT_EQ(count("hit"), 0);  // no per-frame test at speed 0
    player_at(90.0, 0.0);        // tested at 85: the hit registers one step late
    EXPECT_EQ(count("hit"), 1);
    // With speed 0 and zero orientation the agent never leaves its starting point.
    EXPECT_EQ(agent.position, (Pair{100.0, 0.0}));
}

TEST_F(GameAgentTest, PlayerAtTheOriginIsSkippedByTheMoveHandlerButNotByTheFrame) {
    // The agent sits 10 units from the origin, well inside the radius of 20.
    GameAgent& agent = active_agent("origin", {10.0, 0.0}, {{"speed", "0"}});
    on(agent, "OnCollide", "hit");
    // The move handler skips a player at (0, 0), so neither announcement tests, and the frame at
    // speed 0 does not test either.
    player_at(0.0, 0.0);
    player_at(0.0, 0.0);
    frame(0.5);
    EXPECT_EQ(count("hit"), 0);
    // Raising speed alone turns the per-frame test back on; the frame tests the player at the
    // origin, 10 away, and fires, while zero orientation keeps the agent in place.
    agent.speed = 10.0;
    frame(1.0);
    EXPECT_EQ(count("hit"), 1);
}

TEST_F(GameAgentTest, InactiveAgentsNeitherMoveNorCollide) {
    // Made but never activated: the agent stays inactive although it has a direction and the
    // player comes within 5, then 6, units.
    GameAgent& agent = make("sleeper", {100.0, 0.0});
    on(agent, "OnCollide", "hit");
    agent.orientation_vector = {1.0, 0.0};
    player_at(100.0, 5.0);
    player_at(100.0, 6.0);
    frame(1.0);
    EXPECT_TRUE(fired.empty());
    EXPECT_EQ(agent.position, (Pair{100.0, 0.0}));
    // Called directly, the collision check also reports false for an inactive agent, not only
    // inside the frame loop.
    EXPECT_FALSE(agent.check_collisions_with_player());
}

// --- Facing test ---------------------------------------------------------------------------

TEST_F(GameAgentTest, FacingTheAgentWithinRangeFiresOnceUntilThePlayerTurnsAway) {
    // The agent is 100 units ahead of a player facing +x, within its shoot range of 150.
    GameAgent& agent = active_agent("target", {200.0, 0.0}, {{"shootRange", "150"}});
    on(agent, "OnEnteringShootRange", "in range");
    player_at(100.0, 0.0, 0.0);
    // The facing test already runs on this move announcement, before any frame.
    EXPECT_TRUE(agent.is_in_shooting_range);
    frame(0.25);
    // Still facing it after a frame and another move, OnEnteringShootRange has fired once: it
    // fires on entering range, not while staying there.
    player_at(101.0, 0.0, 0.0);
    EXPECT_EQ(count("in range"), 1);

    // Turning 0.5 radians away puts the cosine near 0.88, below the limit, which clears the flag;
    // turning back to 0 enters again and fires a second time.
    player_turns(0.5, {101.0, 0.0});
    EXPECT_FALSE(agent.is_in_shooting_range);
    EXPECT_EQ(agent.player_orientation, 0.5);
    player_turns(0.0, {101.0, 0.0});
    EXPECT_EQ(count("in range"), 2);
}

TEST_F(GameAgentTest, FacingTestNeedsTheAngleWithinAboutElevenDegreesAndTheRange) {
    // The cases bracket the angle limit between 11 and 12 degrees, and the range limit at exactly
    // 150 units, which counts as outside.
    const double degree = M_PI / 180.0;
    struct Case {
        Pair player;
        double facing;
        bool in_range;
    } cases[] = {
        {{100.0, 0.0}, 11.0 * degree, true},  // cos 11 = 0.9816
        {{100.0, 0.0}, -11.0 * degree, true},
        {{100.0, 0.0}, 12.0 * degree, false},  // cos 12 = 0.9781
        {{100.0, 0.0}, M_PI, false},           // back turned
        {{50.1, 0.0}, 0.0, true},              // 149.9 away
        {{50.0, 0.0}, 0.0, false},             // exactly at the range: outside
        {{200.0, 0.0}, 0.0, false},            // on the agent
    };
    for (const Case& c : cases) {
        // A fresh agent for each case, built directly instead of through make, so no state carries
        // over between cases; update_spatialized_sound is the call whose result is checked.
        GameAgent agent(bus, "target", {200.0, 0.0}, bank.get(), level.get());
        agent.apply_properties({{"shootRange", "150"}});
        agent.activate();
        agent.player_position = c.player;
        // The player's facing is set directly as a unit vector from the angle, bypassing the
        // player messages.
        agent.player_orientation_vector = {std::cos(c.facing), std::sin(c.facing)};
        agent.update_spatialized_sound();
        EXPECT_EQ(agent.is_in_shooting_range, c.in_range)
            << c.player.x << " facing " << c.facing / degree;
    }
}

TEST_F(GameAgentTest, InactiveAgentRunsNoFacingTestUntilActivated) {
    // Inactive: neither the move nor the frame sets is_in_shooting_range.
    GameAgent& agent = make("target", {200.0, 0.0});
    on(agent, "OnEnteringShootRange", "in range");
    player_at(100.0, 0.0, 0.0);
    frame(0.25);
    EXPECT_FALSE(agent.is_in_shooting_range);
    send(KTX_MESSAGE_ActivateAgentWithName, {{"name", "target"}});
    frame(0.5);  // the first test after activation finds the player facing it
    EXPECT_EQ(count("in range"), 1);
}

// --- Routes --------------------------------------------------------------------------------

class GameAgentRouteTest : public GameAgentTest {
  protected:
    // A patroller whose own OnLoad starts its route, as level content does it.
    GameAgent& patroller(Pair start, const std::string& route, double agent_speed = 40.0) {
        // At the default speed of 40, each 0.25 s frame moves 10 units; the route is started from
        // the agent's own OnLoad so the message's senderName is the agent, and LevelInited is
        // posted and drained to fire it.
        GameAgent& agent = active_agent("guard", start, {{"speed", agent_speed}});
        on_send(agent, "OnLoad", KTX_MESSAGE_FollowPathWithName, {{"name", route}});
        on(agent, "OnPathEnd", "path end");
        bus.post(KTX_MESSAGE_LevelInited, Params{{"name", "level"}});
        bus.drain();
        return agent;
    }
    // Frames every 0.25 s from `from` (exclusive) to `to` (inclusive).
    void run(double from, double to) {
        // Times grow in steps of 0.25, which are exact in binary, so the loop lands on to without
        // rounding drift.
        for (double now = from + 0.25; now <= to; now += 0.25) frame(now);
    }
};

TEST_F(GameAgentRouteTest, WalksTheRouteAsALoopAnnouncingTheEndWhenSettingOffToTheLastPoint) {
    // A square route of three points; the agent starts at (0, 0), 100 units short of the first.
    level->add_path("square", {{100.0, 0.0}, {100.0, 100.0}, {0.0, 100.0}});
    GameAgent& agent = patroller({0.0, 0.0}, "square");
    // Following a route sets state to 1, and path_current_point already indexes the point after
    // the one being aimed at.
    EXPECT_EQ(agent.state, 1);
    EXPECT_TRUE(agent.has_path);
    EXPECT_EQ(agent.wanted_patrol_point, (Pair{100.0, 0.0}));
    EXPECT_EQ(agent.orientation_vector, (Pair{1.0, 0.0}));
    // 10000 is 100 squared, the distance from (0, 0) to (100, 0).
    EXPECT_EQ(agent.squared_distance_from_next_patrol_point, 10000.0);
    EXPECT_EQ(agent.path_current_point, 1u);

    // Nine frames of 10 units each reach (90, 0).
    run(0.0, 2.25);
    EXPECT_EQ(agent.position, (Pair{90.0, 0.0}));
    frame(2.5);  // exactly on the point: the next one is taken in the same frame
    EXPECT_EQ(agent.wanted_patrol_point, (Pair{100.0, 100.0}));
    EXPECT_EQ(agent.orientation_vector, (Pair{0.0, 1.0}));
    EXPECT_EQ(count("path end"), 0);

    // Ten frames climb to (100, 100), where the agent retargets to (0, 100), the last point;
    // OnPathEnd fires in that frame, at 5.0, and the index wraps to 0.
    run(2.5, 5.0);  // on (100, 100): sets off to the last point
    ASSERT_EQ(count("path end"), 1);
    EXPECT_EQ(fired.back().time, 5.0);
    EXPECT_EQ(agent.wanted_patrol_point, (Pair{0.0, 100.0}));
    EXPECT_EQ(agent.path_current_point, 0u);

    // Ten frames along y = 100 reach (0, 100); the new aim at (100, 0) is the diagonal (100, -100)
    // divided by its length of about 141.4, giving components of plus and minus the square root of
    // one half.
    run(5.0, 7.5);  // on the last point: back to the first
    EXPECT_EQ(agent.position, (Pair{0.0, 100.0}));
    EXPECT_EQ(agent.wanted_patrol_point, (Pair{100.0, 0.0}));
    EXPECT_NEAR(agent.orientation_vector.x, std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(agent.orientation_vector.y, -std::sqrt(0.5), 1e-12);
    EXPECT_EQ(count("path end"), 1);
}

TEST_F(GameAgentRouteTest, ArrivalIsStoppingGettingCloserSoTheAgentOvershootsOneFrame) {
    // The point (95, 0) falls between frame positions: at 90 the agent is 5 short, at 100 it is 5
    // past, the same squared distance of 25, so it keeps the target.
    level->add_path("line", {{95.0, 0.0}, {95.0, 100.0}});
    GameAgent& agent = patroller({0.0, 0.0}, "line");
    run(0.0, 2.5);  // at 100 it is as far past the point as it was short at 90: not farther
    EXPECT_EQ(agent.position, (Pair{100.0, 0.0}));
    EXPECT_EQ(agent.wanted_patrol_point, (Pair{95.0, 0.0}));
    frame(2.75);  // at 110, farther than before: retargets
    EXPECT_EQ(agent.wanted_patrol_point, (Pair{95.0, 100.0}));
}

TEST_F(GameAgentRouteTest, OnePointRouteAnnouncesItsEndAtEveryRetarget) {
    // A one-point route both starts and ends its loop, so every retarget, the first one included,
    // fires OnPathEnd.
    level->add_path("post", {{50.0, 0.0}});
    GameAgent& agent = patroller({0.0, 0.0}, "post");
    EXPECT_EQ(count("path end"), 1);  // setting off towards the only point
    run(0.0, 1.0);                    // 10, 20, 30, 40
    EXPECT_EQ(count("path end"), 1);
    frame(1.25);  // on the point: retarget, standing on it
    EXPECT_EQ(count("path end"), 2);
    EXPECT_EQ(agent.orientation_vector, (Pair{0.0, 0.0}));
    // Frames at 1.5, 1.75 and 2.0 add three retargets, taking the count from 2 to 5, and zero
    // orientation keeps the agent on the point.
    run(1.25, 2.0);  // standing on it, every frame retargets
    EXPECT_EQ(count("path end"), 5);
    EXPECT_EQ(agent.position, (Pair{50.0, 0.0}));
}

TEST_F(GameAgentRouteTest, RouteThatDoesNotExistChangesNothing) {
    // An unknown route name leaves every route field as it was and fires nothing.
    GameAgent& agent = patroller({0.0, 0.0}, "nowhere");
    EXPECT_EQ(agent.state, 0);
    EXPECT_FALSE(agent.has_path);
    EXPECT_FALSE(agent.path.has_value());
    EXPECT_EQ(agent.orientation_vector, (Pair{0.0, 0.0}));

    level->add_path("empty", {});
    // An empty route is treated like a missing one; senderName names the guard, so the message
    // does reach it.
    send(KTX_MESSAGE_FollowPathWithName, {{"senderName", "guard"}, {"name", "empty"}});
    EXPECT_EQ(agent.state, 0);
    EXPECT_FALSE(agent.has_path);
    EXPECT_TRUE(fired.empty());
}

TEST_F(GameAgentRouteTest, RouteMessagesActOnlyOnTheAgentThatSentThem) {
    level->add_path("line", {{100.0, 0.0}, {100.0, 100.0}});
    GameAgent& agent = patroller({0.0, 0.0}, "line");
    GameAgent& other = active_agent("other", {0.0, 0.0});
    // Another object's trigger cannot stop or reroute the guard (senderName is its own).
    on_send(other, "OnActivate", KTX_MESSAGE_StopFollowingPath, {});
    // Deactivating and reactivating other runs its OnActivate again, and the stop it sends carries
    // other's own name as sender, so the guard is untouched.
    other.deactivate();
    other.activate();
    bus.drain();
    // Addressed by name rather than senderName, this stop reaches no agent.
    send(KTX_MESSAGE_StopFollowingPath, {{"name", "guard"}});
    EXPECT_EQ(agent.state, 1);
    EXPECT_FALSE(other.has_path);
    // Two frames of 10 units show the guard still walking.
    run(0.0, 0.5);
    EXPECT_EQ(agent.position, (Pair{20.0, 0.0}));

    // Its own stop holds it still; the route tail goes on with nothing to aim at.
    send(KTX_MESSAGE_StopFollowingPath, {{"senderName", "guard"}});
    EXPECT_EQ(agent.state, 0);
    EXPECT_FALSE(agent.path.has_value());
    EXPECT_TRUE(agent.has_path);
    // After its own stop the route is gone but has_path stays true; ten more frames leave the
    // guard at (20, 0) and fire no OnPathEnd.
    run(0.5, 3.0);
    EXPECT_EQ(agent.position, (Pair{20.0, 0.0}));
    EXPECT_EQ(count("path end"), 0);

    // A follow message without a route name drops the route and changes nothing else.
    send(KTX_MESSAGE_FollowPathWithName, {{"senderName", "guard"}, {"name", "line"}});
    EXPECT_EQ(agent.state, 1);
    send(KTX_MESSAGE_FollowPathWithName, {{"senderName", "guard"}});
    EXPECT_FALSE(agent.path.has_value());
    EXPECT_EQ(agent.state, 1);
}

TEST_F(GameAgentRouteTest, WithoutALevelNoRouteExists) {
    // Built directly with a null level, so a follow message addressed to it by senderName finds no
    // route at all.
    GameAgent agent(bus, "loner", {0.0, 0.0}, bank.get(), nullptr);
    agent.activate();
    send(KTX_MESSAGE_FollowPathWithName, {{"senderName", "loner"}, {"name", "square"}});
    EXPECT_FALSE(agent.has_path);
    EXPECT_EQ(agent.state, 0);
}

TEST_F(GameAgentTest, AimingSetsAUnitDirectionOrZeroOnTheGoal) {
    GameAgent& agent = make("a", {10.0, 10.0});
    // The goal offset (3, 4) has length 5, so the unit direction is (0.6, 0.8) and the squared
    // distance is 25.
    agent.find_direction_to(13.0, 14.0);
    EXPECT_EQ(agent.orientation_vector, (Pair{0.6, 0.8}));
    EXPECT_EQ(agent.squared_distance_from_goal, 25.0);
    // On the goal the length is 0, and the direction becomes zero instead of dividing by it.
    agent.find_direction_to(10.0, 10.0);
    EXPECT_EQ(agent.orientation_vector, (Pair{0.0, 0.0}));
    EXPECT_EQ(agent.squared_distance_from_goal, 0.0);
    agent.player_position = {10.0, 0.0};
    // The player at (10, 0) is straight below the agent at (10, 10): offset (0, -10), direction
    // (0, -1).
    agent.find_direction_to_player();
    EXPECT_EQ(agent.orientation_vector, (Pair{0.0, -1.0}));
}

// --- Sounds and moves ----------------------------------------------------------------------

TEST_F(GameAgentTest, SpatialSoundOnAgentIsHeardFromTheAgentAndOutlivesItsDeactivation) {
    // bell is declared unspatialized; the message below plays it spatialized at the agent's
    // position.
    declare("bell", 2.0, /*spatialized=*/false);
    GameAgent& agent = active_agent("chime", {0.0, 100.0});  // on the listener's left
    send(KTX_MESSAGE_PlaySpatialSoundOnAgentWithName, {{"name", "chime"}, {"soundName", "bell"}});
    Sound* bell = bank->sound("bell");
    EXPECT_FALSE(bell->playing());  // addressed by agentName, not name

    send(KTX_MESSAGE_PlaySpatialSoundOnAgentWithName,
         {{"agentName", "chime"}, {"soundName", "bell"}});
    // Played once, not looping, placed at the agent's position with height 0, and kept apart from
    // agent.sound.
    EXPECT_TRUE(bell->playing());
    EXPECT_TRUE(bell->spatialized());
    EXPECT_FALSE(bell->looping());
    EXPECT_EQ(bell->planar(), (Point3{0.0, 100.0, 0.0}));
    EXPECT_EQ(agent.sound, nullptr);  // not the voice
    test::Hearing heard = hear(0.2);
    // Over 0.2 s of output the left channel is more than 3 dB louder than the right.
    EXPECT_GT(heard.left_over_right_db(), 3.0);

    // The bell is not the agent's voice, so deactivation neither stops it nor silences the output.
    agent.deactivate();
    EXPECT_TRUE(bell->playing());
    EXPECT_FALSE(hear(0.1).silent());

    // A name the bank lacks does nothing at all.
    send(KTX_MESSAGE_PlaySpatialSoundOnAgentWithName,
         {{"agentName", "chime"}, {"soundName", "nothing"}});
    // live_sounds still holds only the bell.
    EXPECT_EQ(bank->live_sounds().size(), 1u);
}

TEST_F(GameAgentTest, MoveObjectToPositionTakesTheSenderPositionAndTheVoiceFollows) {
    declare("hum", 1.0);
    GameAgent& agent = make("ghost", {0.0, 0.0});
    // The voice is attached while the agent is still inactive, and the move below still carries it
    // along.
    agent.sound = bank->sound("hum");
    GameAgent& marker = make("marker", {300.0, -50.0});
    // marker's OnActivate sends the move with only a name, so ghost takes the sender's position,
    // (300, -50).
    on_send(marker, "OnActivate", KTX_MESSAGE_MoveObjectToPositionWithName, {{"name", "ghost"}});
    send(KTX_MESSAGE_ActivateAgentWithName, {{"name", "marker"}});
    EXPECT_EQ(agent.position, (Pair{300.0, -50.0}));
    EXPECT_EQ(agent.sound->planar(), (Point3{300.0, -50.0, 0.0}));

    // Sent from the fixture, an unreadable position and a missing one both leave ghost where it
    // was.
    send(KTX_MESSAGE_MoveObjectToPositionWithName, {{"name", "ghost"}, {"position", "nowhere"}});
    send(KTX_MESSAGE_MoveObjectToPositionWithName, {{"name", "ghost"}});
    EXPECT_EQ(agent.position, (Pair{300.0, -50.0}));
}

TEST_F(GameAgentTest, ChangeSoundListReplacesTheListOnlyWhenOneIsGiven) {
    GameAgent& agent = make("radio", {0.0, 0.0}, {{"soundList", "a&b"}});
    // Without a soundList key the old list stays; an empty string still counts as a given list and
    // replaces it.
    send(KTX_MESSAGE_ChangeSoundListOnAgentWithName, {{"name", "radio"}});
    EXPECT_EQ(agent.sound_list, "a&b");
    send(KTX_MESSAGE_ChangeSoundListOnAgentWithName, {{"name", "radio"}, {"soundList", "c"}});
    EXPECT_EQ(agent.sound_list, "c");
    send(KTX_MESSAGE_ChangeSoundListOnAgentWithName, {{"name", "radio"}, {"soundList", ""}});
    EXPECT_EQ(agent.sound_list, "");
}

TEST_F(GameAgentTest, PauseHoldsOnlyPlayingVoicesAndResumeRestartsOnlyThose) {
    declare("hum", 1.0);
    declare("drone", 1.0);
    GameAgent& humming = active_agent("humming", {100.0, 0.0});
    GameAgent& quiet = active_agent("quiet", {100.0, 0.0});
    humming.sound = bank->sound("hum");
    humming.sound->set_looping(true);
    humming.sound->play();
    quiet.sound = bank->sound("drone");  // held but not playing

    // pause records in sound_was_paused whether the voice was playing, and pauses it only in that
    // case.
    humming.pause();
    quiet.pause();
    EXPECT_TRUE(humming.sound->paused());
    EXPECT_TRUE(humming.sound_was_paused);
    EXPECT_FALSE(quiet.sound_was_paused);
    EXPECT_TRUE(silent_now());

    // resume restarts only what pause held and clears the flag; quiet's voice was never playing,
    // so it stays stopped.
    humming.resume();
    quiet.resume();
    EXPECT_TRUE(humming.sound->playing());
    EXPECT_FALSE(quiet.sound->playing());
    EXPECT_FALSE(humming.sound_was_paused);
    EXPECT_FALSE(hear(0.1).silent());

    // Resuming twice restarts nothing the agent did not hold.
    humming.sound->pause();
    humming.resume();
    EXPECT_TRUE(humming.sound->paused());
}

TEST_F(GameAgentTest, DeactivationStopsAndDropsTheVoice) {
    declare("hum", 1.0);
    GameAgent& agent = active_agent("humming", {100.0, 0.0});
    Sound* hum = bank->sound("hum");
    agent.sound = hum;
    hum->set_looping(true);
    hum->play();
    EXPECT_FALSE(hear(0.1).silent());
    // Deactivation stops the voice, releases its source and sets agent.sound to null, so the agent
    // no longer holds it.
    send(KTX_MESSAGE_DeactivateAgentWithName, {{"name", "humming"}});
    EXPECT_EQ(agent.sound, nullptr);
    EXPECT_FALSE(hum->playing());
    EXPECT_FALSE(hum->source().has_value());
    EXPECT_TRUE(silent_now());
}

TEST_F(GameAgentTest, VoiceFollowsTheMovingAgentEachFrame) {
    declare("hum", 1.0);
    // Speed 8 upward: each frame moves 8 times the time since the last one, so 4 units at 0.5 and
    // 4 more at 1.0.
    GameAgent& agent = active_agent("walker", {0.0, 0.0}, {{"speed", "8"}});
    agent.sound = bank->sound("hum");
    agent.orientation_vector = {0.0, 1.0};
    frame(0.5);
    frame(1.0);
    EXPECT_EQ(agent.position, (Pair{0.0, 8.0}));
    EXPECT_EQ(agent.sound->planar(), (Point3{0.0, 8.0, 0.0}));
    // An unpositioned voice is left where it is.
    agent.sound->set_spatialized(false);
    // The frame moves the agent on to (0, 12), but the unspatialized voice stays at (0, 8).
    frame(1.5);
    EXPECT_EQ(agent.sound->planar(), (Point3{0.0, 8.0, 0.0}));
}

}  // namespace
}  // namespace moravel
