/*
 * Tests the monster's alert state machine, its steering and its voices by driving monsters through
 * a simulated level. MonsterTest extends test::AgentWorld: it routes the level's scheduled state
 * switch to the named monster, declares the voice sounds with their lengths, and advances one
 * shared clock a frame at a time. Each tick renders the audio up to the new time before running
 * the level frame, then samples every watched monster's voice into a timeline of changes. Tests
 * send alert, path and activation messages between ticks, then check state, speed, position and
 * what was heard at exact clock times.
 */
#include "entities/monster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "audio/sound.h"
#include "entities/agent_world.h"
#include "entities/player.h"

namespace moravel {
namespace {

// Exactness matters because the tests compare times with EXPECT_EQ: nine frames from 0 give
// exactly 1.125, and 0.25 + 1.0 gives exactly 1.25.
constexpr double DT = 0.125;  // one frame; a binary fraction, so clock sums stay exact

// What a monster's voice was doing from a frame on: its name ("" for silence), looping or not.
struct Heard {
    // Level-clock time of the frame at which this voice state was first sampled.
    double t;
    std::string voice;
    bool looping;
    // The defaulted equality lets whole timelines be compared with EXPECT_EQ, time included.
    bool operator==(const Heard&) const = default;
};

// Lets gtest print a mismatched timeline entry as {time, "voice", looping|once}.
std::ostream& operator<<(std::ostream& out, const Heard& heard) {
    return out << "{" << heard.t << ", \"" << heard.voice << "\", "
               << (heard.looping ? "looping" : "once") << "}";
}

// Fixture shared by every test below; clock_ and watched_ carry state between ticks, so each test
// must advance time only through tick or run_until.
class MonsterTest : public test::AgentWorld {
  protected:
    void SetUp() override {
        // The base set-up runs first because the subscription and declarations below use its bus
        // and sound bank.
        AgentWorld::SetUp();
        // The level's part: a scheduled switch sets the state of the first monster so named.
        bus.subscribe(KTX_INTERNAL_EnemyState, [this](const std::string&, Params& params) {
            // The return after the first match means only one monster takes the state, even if
            // several share the addressed name.
            for (auto& agent : agents) {
                auto* monster = dynamic_cast<Monster*>(agent.get());
                if (monster && addressed_to(params, monster->name)) {
                    monster->change_state_to(param_integer(params, "state"));
                    return;
                }
            }
        });
        // Sound lengths matter: "gone" at 0.75 is the search length expected in the trip test, and
        // the others are 0.5.
        declare("idle", 0.5);
        declare("snarl", 0.5);
        declare("chase", 0.5);
        declare("gone", 0.75);
        declare("bite", 0.5);
    }

    // Maps the monster's voice properties to the sounds declared in SetUp; tests copy this and
    // erase or replace single entries.
    static Params voices() {
        return {{"defaultSound", "idle"},
                {"awareSound", "snarl"},
                {"chaseSound", "chase"},
                {"notThereSound", "gone"},
                {"attackSound", "bite"}};
    }

    // Unlike a bare make<Monster>, which leaves the monster inactive, this activates it by message
    // and records each OnCollide as "<name> collide" for count().
    Monster& monster(const std::string& name, Pair position, Params props = voices()) {
        Monster& made = make<Monster>(name, position, props);
        on(made, "OnCollide", name + " collide");
        send(KTX_MESSAGE_ActivateAgentWithName, {{"name", name}});
        return made;
    }

    // Renders the audio up to `now`, then runs the level frame there, so the mix and the level
    // clock stay together and a one-shot voice ends on the clock.
    void tick(double now) {
        // Only a forward step renders audio, so a second tick at the same time, or the first
        // tick(0.0), mixes nothing.
        if (now > clock_) hear(now - clock_);
        clock_ = now;
        frame(now);
        // Sampled after the frame, so a voice started during frame t is stamped t.
        for (auto& [who, timeline] : watched_) note(*who, *timeline, now);
    }
    // Ticks in DT steps from the current clock without passing end; e.g. from 0.25 to 1.125 it
    // runs seven ticks, 0.375 through 1.125. The 1e-9 slack keeps the last step when end is
    // reached exactly.
    void run_until(double end) {
        while (clock_ + DT <= end + 1e-9) tick(clock_ + DT);
    }

    // Stores raw pointers, so the monster and the vector must live until the test's last tick.
    void watch(Monster& who, std::vector<Heard>& timeline) {
        watched_.push_back({&who, &timeline});
    }

    // A voice counts only while the monster has a sound and it is playing; anything else is
    // recorded as silence ("" and not looping). A new entry is pushed only when the name or
    // looping flag differs from the last one, so the timeline holds changes, not frames.
    static void note(const Monster& who, std::vector<Heard>& timeline, double now) {
        Heard heard{now, "", false};
        if (who.sound && who.sound->playing()) {
            heard.voice = who.sound->name();
            heard.looping = who.sound->looping();
        }
        if (timeline.empty() || timeline.back().voice != heard.voice ||
            timeline.back().looping != heard.looping) {
            timeline.push_back(heard);
        }
    }

    void alert_all(Params params) { send(KTX_MESSAGE_AlertAllEnemies, std::move(params)); }

    // Counts switches scheduled on the bus; tests use it to show that a re-snarl replaces the
    // pending switch rather than adding a second one.
    std::size_t pending_switches() const { return bus.scheduled(); }

    // Time of the last tick; it starts at 0, so a first tick(0.0) renders no audio.
    double clock_ = 0.0;
    // Monsters whose voices are sampled after every tick, each with the timeline it feeds.
    std::vector<std::pair<Monster*, std::vector<Heard>*>> watched_;
};

// --- Set-up --------------------------------------------------------------------------------

TEST_F(MonsterTest, FreshMonsterHasItsOwnDefaultsAndTakesItsProperties) {
    // Made without the activation message, so only construction defaults are checked here.
    Monster& fresh = make<Monster>("m", {1.0, 2.0});
    EXPECT_EQ(fresh.state, Monster::IDLE);
    EXPECT_EQ(fresh.state_at_previous_frame, 0);
    EXPECT_EQ(fresh.speed, 10.0);
    EXPECT_EQ(fresh.walking_speed, 10.0);
    EXPECT_EQ(fresh.chase_speed, 15.0);
    EXPECT_EQ(fresh.distracted_time, 10.0);
    EXPECT_EQ(fresh.distracted_timer, -1.0);
    EXPECT_EQ(fresh.collide_radius, 20.0);
    // No destination is marked both by the flag and by an x of minus infinity.
    EXPECT_EQ(fresh.wanted_position.x, -std::numeric_limits<double>::infinity());
    EXPECT_FALSE(fresh.has_wanted_position);
    EXPECT_FALSE(fresh.within_radius);
    EXPECT_EQ(fresh.sound, nullptr);

    // Properties arrive as text and are read as numbers.
    Monster& set = make<Monster>(
        "n", {0.0, 0.0},
        {{"walkingSpeed", "7"}, {"chaseSpeed", "30"}, {"distractedTime", "2"}, {"speed", "4"}});
    EXPECT_EQ(set.walking_speed, 7.0);
    EXPECT_EQ(set.chase_speed, 30.0);
    EXPECT_EQ(set.distracted_time, 2.0);
    EXPECT_EQ(set.speed, 4.0);
}

// --- Idle and contact ------------------------------------------------------------------------

TEST_F(MonsterTest, NeverAlertedMonsterIdlesPastThePlayerAndAttacksOnlyOnContact) {
    Monster& m = monster("m", {0.0, 100.0}, voices());
    // The distance is 21 against a collide radius of 20.
    player_at(21.0, 100.0);  // just outside the collide radius
    tick(0.0);
    ASSERT_NE(m.sound, nullptr);
    EXPECT_EQ(m.sound->name(), "idle");
    EXPECT_TRUE(m.sound->looping());
    EXPECT_TRUE(m.sound->spatialized());
    EXPECT_EQ(m.sound->planar(), (Point3{0.0, 100.0, 0.0}));
    // Eight frames with the player at x = 21, 26, ... 56: always outside the radius, and the
    // monster never leaves idle.
    for (double x = 21.0; x <= 60.0; x += 5.0) {
        player_at(x, 100.0);
        tick(clock_ + DT);
    }
    EXPECT_EQ(m.state, Monster::IDLE);
    EXPECT_EQ(m.position, (Pair{0.0, 100.0}));  // no route: the zero direction holds it
    EXPECT_EQ(count("m collide"), 0);

    // The distance is now 19, under the radius of 20.
    player_at(0.0, 81.0);  // inside the radius: the next update's own test finds it
    tick(clock_ + DT);
    EXPECT_EQ(m.state, Monster::ATTACK);
    EXPECT_EQ(m.state_at_previous_frame, Monster::ATTACK);  // found at the start: entered at once
    EXPECT_EQ(m.speed, 0.0);
    ASSERT_NE(m.sound, nullptr);
    EXPECT_EQ(m.sound->name(), "bite");
    EXPECT_TRUE(m.sound->looping());
    run_until(clock_ + 1.0);
    // Still inside the radius at distance 10, yet no second collide follows.
    player_at(0.0, 90.0);
    run_until(clock_ + 0.5);
    EXPECT_EQ(count("m collide"), 1);  // the attack lands once
    // Renders 0.1 s beyond the clock: the looping bite is still audible.
    EXPECT_FALSE(hear(0.1).silent());
}

TEST_F(MonsterTest, StandingSearchStillCatchesAPlayerWhoWalksIntoIt) {
    Monster& m = monster("m", {50.0, 50.0});
    // Set directly, skipping any state entry, to stand in the search with speed 0.
    m.state = Monster::AT_POSITION;  // searching, speed 0
    player_at(200.0, 0.0);
    tick(0.0);
    EXPECT_EQ(m.speed, 0.0);
    tick(DT);
    player_at(60.0, 50.0);  // the move handler tests the old position: no hit yet
    EXPECT_EQ(count("m collide"), 0);
    // The frame's own contact test finds the player at distance 10 and turns to attack.
    tick(2 * DT);
    EXPECT_EQ(m.state, Monster::ATTACK);
    EXPECT_EQ(count("m collide"), 1);
}

// --- Player alert ------------------------------------------------------------------------------

TEST_F(MonsterTest, PlayerAlertSnarlsOneSecondThenChasesUntilContact) {
    Monster& m = monster("m", {0.0, 0.0});
    std::vector<Heard> heard;
    watch(m, heard);
    player_at(200.0, 0.0);
    tick(0.0);
    tick(DT);
    // Sent between the frames at 0.125 and 0.25; the snarl voice starts in the 0.25 frame, as
    // heard[1] shows.
    alert_all({{"to", "player"}});
    EXPECT_EQ(m.state, Monster::ALERT_PLAYER);
    tick(2 * DT);
    EXPECT_EQ(m.speed, 15.0);
    // The snarl frame has scheduled exactly one switch on the bus.
    EXPECT_EQ(pending_switches(), 1u);
    run_until(1.125);
    EXPECT_EQ(m.state, Monster::ALERT_PLAYER);
    tick(1.25);  // 0.25 + 1.0: the switch arrives before the monster's update
    EXPECT_EQ(m.state, Monster::CHASE_PLAYER);
    // Aimed along +x at the player standing on (200, 0).
    EXPECT_EQ(m.orientation_vector, (Pair{1.0, 0.0}));

    // Chases the stored player position, never "arriving".
    player_at(200.0, 100.0);
    tick(1.375);
    EXPECT_GT(m.orientation_vector.y, 0.0);
    run_until(30.0);
    EXPECT_EQ(m.state, Monster::ATTACK);
    EXPECT_EQ(count("m collide"), 1);
    // The chase ends within the collide radius of the player's last position.
    EXPECT_LT(squared_distance(m.position, {200.0, 100.0}), 20.0 * 20.0);
    std::vector<std::string> voices_heard;
    for (const Heard& h : heard) voices_heard.push_back(h.voice);
    // Only names are compared here; looping and times are checked separately.
    EXPECT_EQ(voices_heard, (std::vector<std::string>{"idle", "snarl", "chase", "bite"}));
    EXPECT_EQ(heard[1].t, 0.25);
    EXPECT_EQ(heard[2].t, 1.25);
}

TEST_F(MonsterTest, ContactDuringTheSnarlIsUndoneByThePendingSwitch) {
    // The alert below has no "to", so it uses the player default.
    Monster& m = monster("m", {0.0, 0.0}, voices());
    player_at(300.0, 0.0);
    tick(0.0);
    alert_all({});  // "to" defaults to the player
    tick(DT);
    EXPECT_EQ(m.speed, 15.0);
    player_at(5.0, 0.0);
    player_at(6.0, 0.0);  // the move handler sees the previous position inside the radius
    EXPECT_EQ(m.state, Monster::ATTACK);
    // Contact is handled at once by the move handler, not at the next frame.
    EXPECT_EQ(count("m collide"), 1);
    tick(2 * DT);
    EXPECT_EQ(m.sound->name(), "bite");
    player_at(300.0, 0.0);
    run_until(1.125);  // 0.125 + 1.0: the snarl's switch arrives
    EXPECT_EQ(m.state, Monster::CHASE_PLAYER);
    EXPECT_EQ(m.sound->name(), "chase");
    EXPECT_TRUE(m.sound->playing());
    EXPECT_EQ(m.speed, 15.0);
    run_until(60.0);
    // The restored chase catches the returned player a second time.
    EXPECT_EQ(count("m collide"), 2);
}

// --- Refusals ----------------------------------------------------------------------------------

TEST_F(MonsterTest, AlertRulesRefuseWhatTheStateForbids) {
    // One row per refusal rule: the monster's starting state, search timer and object-attack flag,
    // whether it is active, the alert's target, and the state the alert should leave.
    struct Case {
        const char* what;
        std::int64_t state;
        double timer;
        bool attack_flag;
        bool active;
        const char* to;
        std::int64_t expected;
    };
    // Read from the rows: inactive monsters and unknown targets change nothing; a chase refuses
    // position and agent alerts; a running timer (0.5) refuses a position alert but not a player
    // one; the object-attack flag blocks every alert in the hunt and attack, and blocks all but
    // the player during its snarl; attacking still accepts a position alert.
    const Case cases[] = {
        {"idle, player", Monster::IDLE, -1.0, false, true, "player", Monster::ALERT_PLAYER},
        {"idle, position", Monster::IDLE, -1.0, false, true, "position", Monster::ALERT_POSITION},
        {"idle, agent", Monster::IDLE, -1.0, false, true, "agent", Monster::ALERT_AGENT},
        {"idle, unknown", Monster::IDLE, -1.0, false, true, "somewhere", Monster::IDLE},
        {"inactive", Monster::IDLE, -1.0, false, false, "player", Monster::IDLE},
        {"alerted, player", Monster::ALERT_PLAYER, -1.0, false, true, "player",
         Monster::ALERT_PLAYER},
        {"chasing, position", Monster::CHASE_PLAYER, -1.0, false, true, "position",
         Monster::CHASE_PLAYER},
        {"chasing, agent", Monster::CHASE_PLAYER, -1.0, false, true, "agent",
         Monster::CHASE_PLAYER},
        {"searching, position", Monster::AT_POSITION, 0.5, false, true, "position",
         Monster::AT_POSITION},
        {"searching, player", Monster::AT_POSITION, 0.5, false, true, "player",
         Monster::ALERT_PLAYER},
        {"kept timer, position", Monster::IDLE, 0.5, false, true, "position", Monster::IDLE},
        {"object hunt, player", Monster::GO_TO_POSITION, 0.0, true, true, "player",
         Monster::GO_TO_POSITION},
        {"object attack, agent", Monster::AT_POSITION, 0.0, true, true, "agent",
         Monster::AT_POSITION},
        {"object snarl, position", Monster::ALERT_AGENT, 0.0, true, true, "position",
         Monster::ALERT_AGENT},
        {"object snarl, player", Monster::ALERT_AGENT, 0.0, true, true, "player",
         Monster::ALERT_PLAYER},
        {"position hunt, player", Monster::GO_TO_POSITION, -1.0, false, true, "player",
         Monster::ALERT_PLAYER},
        {"attacking, position", Monster::ATTACK, -1.0, false, true, "position",
         Monster::ALERT_POSITION},
    };
    for (const Case& c : cases) {
        // Each row gets a fresh monster named by its own description, so the addressed message
        // reaches only that one.
        Monster& m = make<Monster>(c.what, {0.0, 0.0});
        m.active = c.active;
        m.state = c.state;
        m.distracted_timer = c.timer;
        m.should_attack_on_wanted_position = c.attack_flag;
        send(KTX_MESSAGE_AlertEnemyWithName,
             {{"name", std::string(c.what)}, {"to", std::string(c.to)}, {"position", Pair{5, 5}}});
        EXPECT_EQ(m.state, c.expected) << c.what;
    }
}

TEST_F(MonsterTest, AlertMessagesAreAddressedAndReadTheirParameters) {
    Monster& a = monster("a", {0.0, 0.0});
    Monster& b = monster("b", {0.0, 0.0});
    send(KTX_MESSAGE_AlertEnemyWithName, {{"name", "b"}, {"to", "player"}});
    EXPECT_EQ(a.state, Monster::IDLE);
    EXPECT_EQ(b.state, Monster::ALERT_PLAYER);
    // Without a "name", the addressed alert reaches neither monster.
    send(KTX_MESSAGE_AlertEnemyWithName, {{"to", "player"}});  // names nobody
    EXPECT_EQ(a.state, Monster::IDLE);

    // The snarl flag: any non-empty value, or a true truth value.
    struct Snarl {
        const char* what;
        std::optional<Value> value;
        bool expected;
    };
    const Snarl snarls[] = {{"absent", std::nullopt, false},
                            {"empty", Value{std::string()}, false},
                            {"text yes", Value{std::string("yes")}, true},
                            {"text no", Value{std::string("no")}, true},
                            {"true", Value{true}, true},
                            {"false", Value{false}, false},
                            {"number", Value{1.0}, true}};
    // The flag and state are reset each round so every row starts from an idle monster without a
    // forced snarl.
    for (const Snarl& s : snarls) {
        a.force_snarl = false;
        a.state = Monster::IDLE;
        // chaseTime is only passed along; nothing here checks its effect.
        Params params{{"to", "position"}, {"chaseTime", "5"}};
        if (s.value) params["snarl"] = *s.value;
        alert_all(params);
        EXPECT_EQ(a.state, Monster::ALERT_POSITION) << s.what;
        EXPECT_EQ(a.force_snarl, s.expected) << s.what;
    }
}

// --- Position alert and the search ---------------------------------------------------------------

TEST_F(MonsterTest, PositionAlertWithoutSnarlReaimsAHuntAtOnceAndWithSnarlSnarlsAgain) {
    Monster& m = monster("m", {0.0, 0.0});
    player_at(100.0, 0.0);
    tick(0.0);
    alert_all({{"to", "position"}});  // a fresh hunt always snarls
    tick(DT);
    // 1.125 = the alert frame at 0.125 plus the one-second snarl.
    EXPECT_EQ(m.snarl_deadline, 1.125);
    EXPECT_EQ(m.sound->name(), "snarl");
    player_at(100.0, 50.0);  // the destination follows the player while it snarls
    tick(2 * DT);
    // The destination was re-aimed at the player's position read in the 0.25 frame.
    EXPECT_EQ(m.wanted_position, (Pair{100.0, 50.0}));
    run_until(1.125);
    EXPECT_EQ(m.state, Monster::GO_TO_POSITION);
    EXPECT_EQ(m.sound->name(), "chase");
    EXPECT_EQ(m.speed, 15.0);

    // Without snarl: straight back to the hunt, aimed at where the player is now.
    player_at(0.0, -100.0);
    alert_all({{"to", "position"}});
    tick(1.25);
    EXPECT_EQ(m.state, Monster::GO_TO_POSITION);  // set during the work; 5 runs next frame
    // No snarl is pending, marked by -1.
    EXPECT_EQ(m.snarl_deadline, -1.0);
    EXPECT_EQ(m.wanted_position, (Pair{0.0, -100.0}));
    EXPECT_EQ(m.sound->name(), "chase");
    tick(1.375);
    EXPECT_EQ(m.state, Monster::GO_TO_POSITION);

    // With snarl: a new snarl, the pending switch replaced by its own.
    alert_all({{"to", "position"}, {"snarl", "yes"}});
    tick(1.5);
    EXPECT_EQ(m.sound->name(), "snarl");
    // 2.5 = the 1.5 frame plus one second.
    EXPECT_EQ(m.snarl_deadline, 2.5);
    EXPECT_EQ(pending_switches(), 1u);
    alert_all({{"to", "position"}, {"snarl", true}});  // again, mid-snarl
    tick(1.625);
    // The mid-snarl alert moves the deadline to 2.625 yet leaves a single pending switch, so the
    // old 2.5 switch is gone, as the check at 2.5 shows.
    EXPECT_EQ(m.snarl_deadline, 2.625);
    EXPECT_EQ(pending_switches(), 1u);
    run_until(2.5);
    EXPECT_EQ(m.state, Monster::ALERT_POSITION);
    tick(2.625);
    EXPECT_EQ(m.state, Monster::GO_TO_POSITION);
}

TEST_F(MonsterTest, MissingNotThereSoundMakesTheSearchEndless) {
    Params props = voices();
    // A sound name that was never declared.
    props["notThereSound"] = "nothing_here";
    Monster& m = monster("m", {0.0, 0.0}, props);
    player_at(40.0, 0.0);
    tick(0.0);
    alert_all({{"to", "position"}, {"snarl", true}});
    run_until(1.125);
    player_at(40.0, 300.0);  // gone before the monster reaches the spot
    run_until(8.0);
    EXPECT_EQ(m.state, Monster::AT_POSITION);
    // With no not-there sound, the search length is 0 and the monster stays searching: its timer
    // keeps growing past 20 by 30 s.
    EXPECT_EQ(m.distracted_time, 0.0);
    EXPECT_EQ(m.sound, nullptr);  // silent
    run_until(30.0);
    EXPECT_EQ(m.state, Monster::AT_POSITION);
    EXPECT_GT(m.distracted_timer, 20.0);
    alert_all({{"to", "position"}, {"snarl", true}});
    // A position alert is refused by the running search timer, while a player alert is still
    // accepted.
    EXPECT_EQ(m.state, Monster::AT_POSITION);
    alert_all({{"to", "player"}});
    EXPECT_EQ(m.state, Monster::ALERT_PLAYER);
    tick(clock_ + DT);
    EXPECT_EQ(m.sound->name(), "snarl");  // silence ended by the next voice
}

// --- Object alert ------------------------------------------------------------------------------

TEST_F(MonsterTest, ObjectAlertRunsThereAttacksForItsTimeAndIgnoresEveryAlert) {
    Params props = voices();
    // Without an attack sound, the object attack uses the chase voice, as the check at 4.25 shows.
    props.erase("attackSound");
    props["distractedTime"] = "1.5";
    Monster& m = monster("m", {0.0, 0.0}, props);
    player_at(0.0, 300.0);
    tick(0.0);
    send(KTX_MESSAGE_AlertEnemyWithName,
         {{"name", "m"}, {"to", "agent"}, {"position", Pair{-60.0, 0.0}}});
    // An agent alert starts the timer at 0 and at once faces the monster toward the object at
    // (-60, 0).
    EXPECT_EQ(m.state, Monster::ALERT_AGENT);
    EXPECT_EQ(m.distracted_timer, 0.0);
    EXPECT_EQ(m.orientation_vector, (Pair{-1.0, 0.0}));
    tick(DT);
    EXPECT_TRUE(m.should_attack_on_wanted_position);
    EXPECT_EQ(m.sound->name(), "snarl");
    run_until(1.125);
    EXPECT_EQ(m.state, Monster::GO_TO_POSITION);
    EXPECT_EQ(m.sound->name(), "chase");
    // Both alerts are refused by the object-attack flag during the hunt.
    alert_all({{"to", "player"}});
    alert_all({{"to", "position"}, {"snarl", true}});
    EXPECT_EQ(m.state, Monster::GO_TO_POSITION);

    // 15 units in the snarl, then 1.875 a frame: exactly on (-60, 0) at 4.125.
    run_until(4.0);
    EXPECT_EQ(m.state, Monster::GO_TO_POSITION);
    tick(4.125);
    EXPECT_EQ(m.state, Monster::AT_POSITION);
    EXPECT_EQ(m.position, (Pair{-60.0, 0.0}));
    tick(4.25);
    EXPECT_EQ(m.speed, 0.0);
    EXPECT_EQ(m.attack_sound, "chase");  // for good
    EXPECT_EQ(m.sound->name(), "chase");
    EXPECT_TRUE(m.sound->looping());
    EXPECT_EQ(m.distracted_time, 1.5);  // an attack does not take a sound's length
    // Still refused while the object attack runs.
    send(KTX_MESSAGE_AlertEnemyWithName, {{"name", "m"}, {"to", "player"}});
    EXPECT_EQ(m.state, Monster::AT_POSITION);
    // 1.5 s of search: the timer passes it in the 13th frame counted from the entry.
    run_until(5.625);
    EXPECT_EQ(m.state, Monster::AT_POSITION);
    tick(5.75);
    EXPECT_EQ(m.state, Monster::IDLE);
    // The timer is back to -1, its unset value, once the search ends.
    EXPECT_EQ(m.distracted_timer, -1.0);
    EXPECT_EQ(m.speed, 0.0);  // no route: it stays where it searched
    tick(5.875);
    EXPECT_EQ(m.position, (Pair{-60.0, 0.0}));
    EXPECT_EQ(m.sound->name(), "idle");
    // With the flag and timer cleared, a position alert is accepted again.
    alert_all({{"to", "position"}});
    EXPECT_EQ(m.state, Monster::ALERT_POSITION);
}

TEST_F(MonsterTest, ObjectAlertWithoutAPositionSearchesWhereItStands) {
    Monster& m = monster("m", {10.0, 20.0});
    player_at(0.0, 300.0);
    tick(0.0);
    // No "position" is given, so the monster has no object spot to run to.
    send(KTX_MESSAGE_AlertEnemyWithName, {{"name", "m"}, {"to", "agent"}});
    run_until(1.125);  // the switch to the hunt, which has nowhere to go
    EXPECT_EQ(m.state, Monster::AT_POSITION);
    tick(1.25);
    // The missing position must not leave non-finite coordinates behind.
    EXPECT_TRUE(std::isfinite(m.position.x) && std::isfinite(m.position.y));
    EXPECT_EQ(m.speed, 0.0);
    // The search standing in place plays the attack voice.
    EXPECT_EQ(m.sound->name(), "bite");
}

TEST_F(MonsterTest, StoppedRouteAndForeignStateNumbersDoNothingUntilAnAlert) {
    // A two-point route starting at (100, 0), followed by "m" below.
    level->add_path("beat", {{100.0, 0.0}, {0.0, 0.0}});
    Monster& m = monster("m", {0.0, 0.0});
    player_at(0.0, 300.0);
    send(KTX_MESSAGE_FollowPathWithName, {{"senderName", "m"}, {"name", "beat"}});
    tick(0.0);
    run_until(1.0);
    // After one second on the route at walking speed 10, it has gone 10 units toward (100, 0).
    EXPECT_EQ(m.position, (Pair{10.0, 0.0}));
    send(KTX_MESSAGE_StopFollowingPath, {{"senderName", "m"}});
    // Stopping the route leaves state 0, under which the monster does not move.
    EXPECT_EQ(m.state, 0);
    run_until(2.0);
    EXPECT_EQ(m.position, (Pair{10.0, 0.0}));
    EXPECT_EQ(m.sound->name(), "idle");  // state 0 has no voice of its own
    EXPECT_TRUE(m.sound->playing());

    // A state number outside the monster's own set: it neither moves nor changes voice.
    m.change_state_to(9);  // a dilemma's number: nothing in the switch
    run_until(2.5);
    EXPECT_EQ(m.state, 9);
    EXPECT_EQ(m.sound->name(), "idle");
    alert_all({{"to", "position"}, {"snarl", true}});
    tick(2.625);
    // Any such state still accepts a position alert.
    EXPECT_EQ(m.state, Monster::ALERT_POSITION);
    EXPECT_EQ(m.sound->name(), "snarl");
}

// --- Steering ----------------------------------------------------------------------------------

TEST_F(MonsterTest, SteeringArrivesWhenItStopsGettingCloserOrStandsOnTheGoal) {
    // Judged from the expectations: steer_towards reports arrival when standing exactly on the
    // goal or when it is no closer than at the last aiming; on arrival the stored squared distance
    // returns to INFINITE, and on the goal the direction is zero.
    Monster& m = make<Monster>("m", {0.0, 0.0});
    m.squared_distance_from_goal = GameAgent::INFINITE;
    EXPECT_FALSE(m.steer_towards({10.0, 0.0}));
    EXPECT_EQ(m.squared_distance_from_goal, 100.0);
    m.position = {4.0, 0.0};
    EXPECT_FALSE(m.steer_towards({10.0, 0.0}));  // closer
    EXPECT_EQ(m.squared_distance_from_goal, 36.0);
    m.position = {10.0, 0.0};
    EXPECT_TRUE(m.steer_towards({10.0, 0.0}));  // exactly on it
    EXPECT_EQ(m.orientation_vector, (Pair{0.0, 0.0}));
    EXPECT_EQ(m.squared_distance_from_goal, GameAgent::INFINITE);

    m.position = {2.5, 4.0};
    EXPECT_FALSE(m.steer_towards({3.0, 4.0}));
    // Worked: at 2.5 the stored squared distance is 0.25; at 3.75 it is 0.5625, larger, so it
    // counts as arrived and points back along -x.
    m.position = {3.75, 4.0};  // overshot: farther than at the last aiming
    EXPECT_TRUE(m.steer_towards({3.0, 4.0}));
    EXPECT_EQ(m.orientation_vector, (Pair{-1.0, 0.0}));

    // Aiming at another point stores that point's distance, so the far goal reads as no closer.
    m.find_direction_to(1.0, 0.0);               // aimed elsewhere, nearer
    EXPECT_TRUE(m.steer_towards({100.0, 0.0}));  // a farther goal reports arrival at once
}

// --- Proximity scream ----------------------------------------------------------------------------

TEST_F(MonsterTest, ProximityScreamIsLatchedPerMonster) {
    // The scream sound is declared with a length of 2 s.
    declare(std::string(Monster::PROXIMITY_SCREAM), 2.0);
    Monster& near = monster("near", {100.0, 0.0});
    Monster& far = monster("far", {0.0, 100.0});
    // Made without activation, so it stays inactive.
    Monster& asleep = make<Monster>("asleep", {300.0, 0.0});
    Sound* scream = bank->sound(std::string(Monster::PROXIMITY_SCREAM));
    // Each step moves the player, then sends the radius alert aimed at the player.
    auto step = [&](Pair at, Params radius) {
        player_at(at.x, at.y);
        radius["to"] = "player";
        send(KTX_MESSAGE_AlertEnemiesWithinRadius, radius);
    };
    tick(0.0);
    // Both monsters are 100 away, outside the radius of 50.
    step({0.0, 0.0}, {{"radius", "50"}});
    EXPECT_FALSE(scream->playing());
    EXPECT_FALSE(near.within_radius);

    // Both are about 72.1 away, inside 80: each monster latches within_radius and screams once.
    step({60.0, 60.0}, {{"radius", "80"}});  // both inside: each screams once
    EXPECT_TRUE(near.within_radius);
    EXPECT_TRUE(far.within_radius);
    EXPECT_TRUE(scream->playing());
    EXPECT_FALSE(scream->spatialized());
    EXPECT_FALSE(scream->looping());
    EXPECT_EQ(near.state, Monster::ALERT_PLAYER);
    EXPECT_EQ(far.state, Monster::ALERT_PLAYER);
    hear(0.5);
    double played = scream->offset();
    // After 0.5 s rendered, the one scream has played past 0.3 s.
    EXPECT_GT(played, 0.3);

    // An integer radius works like text; the offset keeps growing, so the scream was not
    // restarted.
    step({60.0, 61.0}, {{"radius", std::int64_t{80}}});  // still inside: no second scream
    hear(0.1);
    EXPECT_GT(scream->offset(), played);

    // "near" is now about 170 away, outside; "far" is about 53.9 away, still inside.
    step({20.0, 150.0}, {{"radius", "80"}});  // "near" left, "far" stayed inside
    EXPECT_FALSE(near.within_radius);
    EXPECT_TRUE(far.within_radius);
    hear(0.1);
    EXPECT_GT(scream->offset(), played);

    step({60.0, 60.0}, {{"radius", "80"}});  // "near" back inside: screams again
    // Re-entering clears the latch and restarts the scream from its start.
    EXPECT_LT(scream->offset(), 0.1);

    // Inactive monsters scream too, but are not alerted; an unreadable radius is 0.
    hear(0.5);
    // The inactive monster is 50 away, inside 60.
    step({300.0, 50.0}, {{"radius", "60"}});
    EXPECT_TRUE(asleep.within_radius);
    EXPECT_LT(scream->offset(), 0.1);
    EXPECT_EQ(asleep.state, Monster::IDLE);
    // "wide" reads as radius 0, so the monster 10 away falls outside and its latch clears.
    step({300.0, 10.0}, {{"radius", "wide"}});
    EXPECT_FALSE(asleep.within_radius);
}

// --- Voice
// -----------------------------------------------------------------------------------------

TEST_F(MonsterTest, VoiceSwapKeepsTheSameVoiceAndFallsSilentOnAMissingSound) {
    Monster& m = monster("m", {0.0, 50.0});
    // play_sound returns the started sound's length, 0.5 for "chase".
    EXPECT_EQ(m.play_sound("chase"), 0.5);
    Sound* chase = m.sound;
    ASSERT_NE(chase, nullptr);
    EXPECT_TRUE(chase->playing());
    EXPECT_TRUE(chase->looping());
    EXPECT_TRUE(chase->spatialized());
    EXPECT_EQ(chase->planar(), (Point3{0.0, 50.0, 0.0}));
    hear(0.3);
    double offset = chase->offset();
    EXPECT_GT(offset, 0.2);
    EXPECT_EQ(m.play_sound("chase"), 0.5);  // not restarted
    EXPECT_GE(chase->offset(), offset);
    // An empty name returns 0 and leaves the current voice playing.
    EXPECT_EQ(m.play_sound(""), 0.0);  // nothing changes
    EXPECT_EQ(m.sound, chase);
    EXPECT_TRUE(chase->playing());

    // The second argument turns looping off; the previous voice stops.
    EXPECT_EQ(m.play_sound("gone", false), 0.75);
    EXPECT_FALSE(chase->playing());
    EXPECT_FALSE(m.sound->looping());
    EXPECT_EQ(m.current_voice_name, "gone");

    // A missing sound returns 0, drops the voice and leaves the mix silent.
    EXPECT_EQ(m.play_sound("no_such_sound"), 0.0);
    EXPECT_EQ(m.sound, nullptr);
    EXPECT_TRUE(silent_now());
    EXPECT_EQ(m.play_sound("gone", false), 0.75);  // the old voice starts again
    EXPECT_TRUE(m.sound->playing());

    // Built directly with no sound bank: play_sound then finds nothing and returns 0.
    Monster bankless(bus, "b", {0.0, 0.0}, nullptr, level.get());
    EXPECT_EQ(bankless.play_sound("chase"), 0.0);
}

TEST_F(MonsterTest, UnnamedDefaultVoiceKeepsWhateverItHad) {
    Params props = voices();
    // With no default voice, returning to idle starts nothing new.
    props.erase("defaultSound");
    props["distractedTime"] = "0.25";
    Monster& m = monster("m", {0.0, 0.0}, props);
    player_at(0.0, 300.0);
    tick(0.0);
    // No voice at all before the first alert.
    EXPECT_EQ(m.sound, nullptr);
    send(KTX_MESSAGE_AlertEnemyWithName,
         {{"name", "m"}, {"to", "agent"}, {"position", Pair{8, 0}}});
    run_until(3.0);
    EXPECT_EQ(m.state, Monster::IDLE);
    ASSERT_NE(m.sound, nullptr);
    // The search's bite is still playing after the monster went back to idle.
    EXPECT_EQ(m.sound->name(), "bite");
    EXPECT_TRUE(m.sound->playing());
}

TEST_F(MonsterTest, DeactivationSilencesAndKeepsTheStateUntilItNextChanges) {
    Monster& m = monster("m", {0.0, 0.0});
    player_at(200.0, 0.0);
    tick(0.0);
    alert_all({{"to", "player"}});
    tick(DT);
    send(KTX_MESSAGE_DeactivateAgentWithName, {{"name", "m"}});
    // Deactivation drops the voice at once but leaves the state as it was.
    EXPECT_EQ(m.sound, nullptr);
    EXPECT_EQ(m.state, Monster::ALERT_PLAYER);
    EXPECT_TRUE(silent_now());
    send(KTX_MESSAGE_ActivateAgentWithName, {{"name", "m"}});
    tick(2 * DT);
    // Reactivation by itself starts no voice.
    EXPECT_EQ(m.sound, nullptr);  // same state: no entry, no voice
    run_until(1.125);             // the pending switch still comes
    EXPECT_EQ(m.state, Monster::CHASE_PLAYER);
    ASSERT_NE(m.sound, nullptr);
    EXPECT_EQ(m.sound->name(), "chase");
}

// --- The trip, as the player hears it ------------------------------------------------------------

TEST_F(MonsterTest, TripBringsEveryDistractableMonsterToWhereThePlayerFell) {
    // Separate voices for "b" so its timeline is told apart from "a"'s; "gone2" is 0.5 long,
    // against 0.75 for "gone".
    declare("idle2", 0.5);
    declare("snarl2", 0.5);
    declare("chase2", 0.5);
    declare("gone2", 0.5);
    level->add_path("beat", {{-200.0, 0.0}, {200.0, 0.0}});
    Params props = voices();
    props["walkingSpeed"] = "8";
    Monster& a = monster("a", {0.0, 0.0}, props);  // on a route
    Monster& b = monster("b", {-100.0, 60.0},      // no route
                         {{"defaultSound", "idle2"},
                          {"awareSound", "snarl2"},
                          {"chaseSound", "chase2"},
                          {"notThereSound", "gone2"}});
    // Inactive, so the trip must leave it idle.
    Monster& asleep = make<Monster>("asleep", {-50.0, 0.0}, {});  // inactive
    // Given an object alert below, so the trip finds it with its timer running.
    Monster& hunter = monster("hunter", {300.0, 0.0}, {});        // after an object
    on(a, "OnPathEnd", "a path end");
    std::vector<Heard> heard_a, heard_b;
    watch(a, heard_a);
    watch(b, heard_b);

    // Built after the monsters so its bus subscriptions come last.
    Player player(bus, *level, random);  // subscribes last, as in a level
    player.move_player_to_position(-100.0, 0.0);
    send(KTX_MESSAGE_FollowPathWithName, {{"senderName", "a"}, {"name", "beat"}});
    tick(0.0);
    send(KTX_MESSAGE_AlertEnemyWithName,
         {{"name", "hunter"}, {"to", "agent"}, {"position", Pair{300.0, 200.0}}});
    run_until(0.5);
    EXPECT_NEAR(a.position.x, -5.0, 1e-12);

    player.trip();  // at 0.5: the alarm reaches every monster inside the trip
    EXPECT_EQ(a.state, Monster::ALERT_POSITION);
    EXPECT_EQ(b.state, Monster::ALERT_POSITION);
    EXPECT_EQ(asleep.state, Monster::IDLE);
    EXPECT_EQ(hunter.state, Monster::ALERT_AGENT);  // its timer runs: not distracted

    tick(0.625);  // the snarl: towards the fall at chase speed
    EXPECT_EQ(a.speed, 15.0);
    // 1.625 = the 0.625 snarl frame plus one second.
    EXPECT_EQ(a.snarl_deadline, 1.625);
    EXPECT_EQ(a.wanted_position, (Pair{-100.0, 0.0}));
    ASSERT_NE(b.sound, nullptr);
    // "b"'s spatial voice follows its position.
    EXPECT_EQ(b.sound->planar().x, b.position.x);
    run_until(1.5);
    EXPECT_EQ(a.state, Monster::ALERT_POSITION);
    EXPECT_NEAR(a.position.x, -20.0, 1e-12);
    tick(1.625);
    EXPECT_EQ(a.state, Monster::GO_TO_POSITION);
    EXPECT_EQ(b.state, Monster::GO_TO_POSITION);

    run_until(2.75);  // the player is up again (2.5) and walks away; the goal stays
    // Moved far off: "a"'s destination stays at the fall point.
    player.move_player_to_position(-100.0, -300.0);
    // "a" passes -100 at 1.875 a frame and notices at 7.125 that it stopped getting closer.
    run_until(7.0);
    EXPECT_EQ(a.state, Monster::GO_TO_POSITION);
    tick(7.125);
    EXPECT_EQ(a.state, Monster::AT_POSITION);
    tick(7.25);
    EXPECT_NEAR(a.position.x, -100.625, 1e-12);
    EXPECT_EQ(a.speed, 0.0);
    // The search lasts as long as the not-there sound, 0.75 s.
    EXPECT_EQ(a.distracted_time, 0.75);  // the not-there sound's length
    EXPECT_EQ(b.state, Monster::IDLE);   // arrived earlier; its search is over
    EXPECT_EQ(b.speed, 0.0);

    run_until(7.875);
    EXPECT_EQ(a.state, Monster::AT_POSITION);
    tick(8.0);  // 0.875 of search time counted past 0.75
    EXPECT_EQ(a.state, Monster::IDLE);
    EXPECT_EQ(a.speed, 8.0);
    // Back on its route at walking speed, facing +x.
    EXPECT_EQ(a.orientation_vector, (Pair{1.0, 0.0}));  // its next route point: (200, 0)
    EXPECT_EQ(count("a path end"), 1);
    run_until(9.0);
    EXPECT_EQ(count("a collide") + count("b collide"), 0);

    // What the player heard from "a": exact level-clock times of every change.
    std::vector<Heard> expected_a{{0.0, "idle", true},    {0.625, "snarl", true},
                                  {1.625, "chase", true}, {7.25, "gone", false},
                                  {8.0, "", false},       {8.125, "idle", true}};
    EXPECT_EQ(heard_a, expected_a);
    // "b" runs straight down and lands exactly on the spot at 4.625.
    std::vector<Heard> expected_b{{0.0, "idle2", true},    {0.625, "snarl2", true},
                                  {1.625, "chase2", true}, {4.75, "gone2", false},
                                  {5.25, "", false},       {5.375, "idle2", true}};
    EXPECT_EQ(heard_b, expected_b);
    EXPECT_EQ(b.position, (Pair{-100.0, 0.0}));
    // Its voice was left at the spot where it searched.
    EXPECT_EQ(b.sound->planar(), (Point3{-100.0, 0.0, 0.0}));
}

}  // namespace
}  // namespace moravel
