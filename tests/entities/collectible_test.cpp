/*
 * Tests collectibles end to end in the agent world: an intro that hands over to a looping beacon,
 * collection when the player walks in, the collect sound whose end activates the next collectible,
 * fallbacks for missing sounds, and the ending the level works out for a dilemma outcome. Each
 * `step` first renders the mix and then runs one level frame at the new time, so sound ends are
 * found in the frame that follows their rendering. The bus observer logs probe events and script
 * messages as they are delivered, which lets tests compare exact timed sequences. Tests declare
 * sounds, build collectibles, activate them by message, move the player, step, and check sounds,
 * phase and log.
 */
#include "entities/collectible.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "audio/sound.h"
#include "entities/agent_world.h"
#include "entities/dilemma.h"

namespace moravel {
namespace {

using test::Heard;

// The level clock advances in steps of 1/8 s, exact in binary, so times compare exactly.
constexpr double STEP = 0.125;

class CollectibleTest : public test::AgentWorld {
  protected:
    void SetUp() override {
        AgentWorld::SetUp();
        // Seen as each message is delivered, before its handlers run (and post anything).
        bus.observer = [this](double time, const std::string& message, const Params& params) {
            if (message == test::PROBE) {
                log.push_back({time, param_text(params, "event")});
            } else if (message.rfind(SCRIPT_PREFIX, 0) == 0 &&
                       message != KTX_MESSAGE_PlayerMovedToPosition) {
                // A named target is appended: ActivateAgentWithName for "note" logs
                // "KTX_MESSAGE_ActivateAgentWithName note", while ShutDownLevel, which names no
                // agent, stays bare.
                std::string target = param_text(params, "name");
                log.push_back({time, message + (target.empty() ? "" : " " + target)});
            }
        };
    }

    // A collectible whose every trigger reports itself as "<name> <event>".
    Collectible& collectible(const std::string& name, Pair position, const Params& props) {
        Collectible& made = make<Collectible>(name, position, props);
        // Each event comes from the trigger type: "OnActivate" loses "On" and is lowercased to
        // "activate", giving "note activate" for a collectible named "note".
        for (const char* type : {"OnActivate", "OnCollide", "OnDeactivate", "OnSoundEnd"}) {
            std::string event = std::string(type).substr(2);
            for (char& c : event) c = static_cast<char>(std::tolower(c));
            on(made, type, name + " " + event);
        }
        return made;
    }
    void activate(const std::string& name) {
        // Setting the bus clock first makes a message sent between frames carry the test's time in
        // the log; `send` drains at once, so activation runs before any frame.
        bus.now = now;
        send(KTX_MESSAGE_ActivateAgentWithName, {{"name", name}});
    }
    void deactivate(const std::string& name) {
        bus.now = now;
        send(KTX_MESSAGE_DeactivateAgentWithName, {{"name", name}});
    }
    // One step of the clock: the mix is rendered up to the new time, then the level updates.
    test::Hearing step() {
        // Rendering before the frame means a 0.2 s intro started at 0 has 0.25 s rendered when the
        // frame at 0.25 runs, and that frame sees it ended.
        test::Hearing heard = hear(STEP);
        now += STEP;
        frame(now);
        return heard;
    }
    // `now` moves only in whole steps, so an `until` that is not a multiple of 0.125 is overshot
    // to the next multiple.
    void step_until(double until) {
        while (now < until) step();
    }
    // No sound of the bank is playing (reverb tails of stopped ones may still ring).
    bool nothing_playing() const {
        // Checks each sound's playing flag rather than the rendered output, so reverb tails don't
        // count as playing.
        for (Sound* sound : bank->live_sounds()) {
            if (sound->playing()) return false;
        }
        return true;
    }
    // The move is delivered at the test clock; the collectible's move handler tests the position
    // announced before this one.
    void player_to(double x, double y) {
        bus.now = now;
        player_at(x, y);
    }

    // Level-clock seconds, always a multiple of STEP, so logged times compare with ==.
    double now = 0.0;
    std::vector<Heard> log;
};

// --- Intro and beacon ----------------------------------------------------------------------

TEST_F(CollectibleTest, IntroPlaysOnceAtTheCollectibleThenTheBeaconLoopsInTheNextUpdate) {
    declare("intro", 0.2, /*spatialized=*/true, /*gain=*/0.8);
    declare("beacon", 0.1);
    // With the listener at the origin, a point at (0, 100) is heard from the left: the left ear is
    // more than 3 dB louder.
    Collectible& note = collectible("note", {0.0, 100.0},  // on the listener's left
                                    {{"introSound", "intro"}, {"loopSound", "beacon"}});
    activate("note");
    Sound* intro = bank->sound("intro");
    Sound* beacon = bank->sound("beacon");
    // Activation starts the intro inside the message handler, before any frame has run.
    ASSERT_EQ(note.sound, intro);
    EXPECT_EQ(note.phase, CollectiblePhase::intro);
    EXPECT_TRUE(intro->playing());
    EXPECT_FALSE(intro->looping());
    EXPECT_TRUE(intro->spatialized());
    EXPECT_EQ(intro->planar(), (Point3{0.0, 100.0, 0.0}));
    EXPECT_TRUE(intro->send_to_reverb());
    EXPECT_EQ(intro->wet_gain(), 0.05);
    EXPECT_EQ(intro->gain(), 0.8);  // as the playlist has it
    EXPECT_FALSE(beacon->playing());

    EXPECT_GT(step().left_over_right_db(), 3.0);  // 0.125: the intro, from the left
    EXPECT_EQ(note.sound, intro);
    // Two steps have rendered 0.25 s, past the intro's 0.2 s, so this frame switches to the
    // beacon.
    step();  // 0.25: the intro (0.2 s) has run out; the beacon takes over in this update
    ASSERT_EQ(note.sound, beacon);
    EXPECT_EQ(note.phase, CollectiblePhase::loop);
    EXPECT_FALSE(intro->playing());
    EXPECT_TRUE(beacon->playing());
    EXPECT_TRUE(beacon->looping());
    EXPECT_EQ(beacon->gain(), Collectible::BEACON_GAIN);
    EXPECT_TRUE(beacon->spatialized());
    EXPECT_EQ(beacon->planar(), (Point3{0.0, 100.0, 0.0}));
    EXPECT_TRUE(beacon->send_to_reverb());
    EXPECT_EQ(beacon->wet_gain(), 0.05);

    // Each 0.125 s step outlasts the 0.1 s beacon, so it is still heard from the left only because
    // it loops.
    for (int i = 0; i < 8; ++i) {
        test::Hearing heard = step();  // each step is longer than the beacon: it loops
        EXPECT_GT(heard.left_over_right_db(), 3.0) << now;
        EXPECT_EQ(note.sound, beacon) << now;
        EXPECT_FALSE(intro->playing()) << now;
    }
    // The intro's end fires no OnSoundEnd probe: only the activation message and its trigger are
    // logged.
    EXPECT_EQ(log, (std::vector<Heard>{{0.0, "KTX_MESSAGE_ActivateAgentWithName note"},
                                       {0.0, "note activate"}}));
}

// Names the sound expected on the collectible right after activation and again after two steps; an
// empty name expects a null sound and the idle phase.
struct SoundSetUp {
    const char* intro;
    const char* loop;
    const char* first_voice;  // right after activation ("" for none)
    const char* later_voice;  // once the intro has had time to end
};

TEST_F(CollectibleTest, MissingOrShortNamesFallBackWithoutStoppingTheMechanism) {
    declare("intro", 0.1);
    declare("beacon", 0.1);
    const SoundSetUp cases[] = {
        {"intro", "beacon", "intro", "beacon"},
        {"x", "beacon", "beacon", "beacon"},  // one character: no intro
        {"", "beacon", "beacon", "beacon"},
        {"missing", "beacon", "beacon", "beacon"},  // an intro the bank lacks
        {"intro", "", "", ""},                      // never an intro without a beacon
        {"intro", "missing", "intro", ""},          // the intro, then silence
        {"", "missing", "", ""},
    };
    int index = 0;
    for (const SoundSetUp& c : cases) {
        SCOPED_TRACE(std::string("intro '") + c.intro + "', loop '" + c.loop + "'");
        // Earlier cases' collectibles stay in the world, so each case gets its own name for
        // activation and for the logged events.
        std::string name = "c" + std::to_string(index++);
        Collectible& item = collectible(
            name, {0.0, 100.0},
            {{"introSound", c.intro}, {"loopSound", c.loop}, {"collectSound", "missing"}});
        activate(name);
        // An empty name (first character '\0') means no sound is expected, i.e. nullptr.
        Sound* first = *c.first_voice ? bank->sound(c.first_voice) : nullptr;
        EXPECT_EQ(item.sound, first);
        // Two steps render 0.25 s, well past the 0.1 s intro, so any intro has handed over by now.
        step();
        step();
        Sound* later = *c.later_voice ? bank->sound(c.later_voice) : nullptr;
        EXPECT_EQ(item.sound, later);
        EXPECT_EQ(item.phase, later ? CollectiblePhase::loop : CollectiblePhase::idle);
        if (!later) {
            EXPECT_TRUE(nothing_playing());
        }
        EXPECT_TRUE(item.active);

        // Silent or not, it is collectable; a missing collect sound finishes at once.
        log.clear();
        // Five units from the collectible; the per-frame test in the next step collects it.
        player_to(0.0, 95.0);
        step();
        // The collect sound is missing, so collide, deactivate and soundend all come in that one
        // frame.
        EXPECT_EQ(log, (std::vector<Heard>{{now, name + " collide"},
                                           {now, name + " deactivate"},
                                           {now, name + " soundend"}}));
        EXPECT_FALSE(item.active);
        EXPECT_EQ(item.sound, nullptr);
        // Moves the player off before the next case, whose collectible stands at the same place,
        // is activated.
        player_to(0.0, -500.0);
        step();
    }
}

// --- Collection ----------------------------------------------------------------------------

TEST_F(CollectibleTest, WalkingInCollectsItAndTheNextIsActivatedWhenTheCollectSoundEnds) {
    declare("beacon", 0.1);
    declare("next beacon", 0.1);
    declare("chime", 0.3);
    Collectible& note = collectible(
        "note1", {0.0, 100.0},
        {{"loopSound", "beacon"}, {"collectSound", "chime"}, {"nextCollectible", "note2"}});
    // The next note at (0, -100) is on the listener's right, checked at the end.
    Collectible& next = collectible("note2", {0.0, -100.0}, {{"loopSound", "next beacon"}});
    Sound* beacon = bank->sound("beacon");
    Sound* chime = bank->sound("chime");
    activate("note1");
    ASSERT_EQ(note.sound, beacon);

    // At 40 and 60 the player is not yet collected; at 85 the move handler still tests 60, so
    // collection waits for the frame at 0.375.
    player_to(0.0, 40.0);
    step();  // 0.125
    player_to(0.0, 60.0);
    step();                // 0.25
    player_to(0.0, 85.0);  // inside now, but the move handler tests the previous position
    EXPECT_FALSE(note.collected);
    step();  // 0.375: the per-frame test finds the player inside
    EXPECT_TRUE(note.collected);
    EXPECT_TRUE(note.active);
    EXPECT_EQ(note.phase, CollectiblePhase::collect);
    ASSERT_EQ(note.sound, chime);
    EXPECT_FALSE(beacon->playing());
    EXPECT_TRUE(chime->playing());
    EXPECT_FALSE(chime->spatialized());  // in the head, though declared positioned
    EXPECT_FALSE(chime->looping());

    // The player stays inside; no second collide is logged below.
    test::Hearing heard = step();  // 0.5: standing inside fires nothing more
    EXPECT_FALSE(heard.silent());
    EXPECT_LT(std::abs(heard.left_over_right_db()), 1.0);  // centred: inside the head
    // Started at 0.375, the 0.3 s chime has 0.25 s rendered at 0.625 and 0.375 s at 0.75, when its
    // end is found.
    step();  // 0.625: 0.25 s of the chime rendered, still playing
    EXPECT_EQ(note.sound, chime);
    EXPECT_FALSE(next.active);
    step();  // 0.75: the chime has ended
    // Finishing re-arms the collectible: inactive, not collected, no sound, idle.
    EXPECT_FALSE(note.active);
    EXPECT_FALSE(note.collected);  // re-armed
    EXPECT_EQ(note.sound, nullptr);
    EXPECT_EQ(note.phase, CollectiblePhase::idle);
    EXPECT_TRUE(next.active);
    EXPECT_EQ(next.sound, bank->sound("next beacon"));

    // At 0.75 the order is note1's deactivate, the activation message for note2, note1's soundend,
    // then note2's activate from the activation handler.
    EXPECT_EQ(log, (std::vector<Heard>{
                       {0.0, "KTX_MESSAGE_ActivateAgentWithName note1"},
                       {0.0, "note1 activate"},
                       {0.375, "note1 collide"},
                       {0.75, "note1 deactivate"},
                       {0.75, "KTX_MESSAGE_ActivateAgentWithName note2"},
                       {0.75, "note1 soundend"},
                       {0.75, "note2 activate"},
                   }));
    // The next beacon is heard from its own place, on the right.
    EXPECT_LT(step().left_over_right_db(), -3.0);
}

TEST_F(CollectibleTest, ThreeNotesCollectedOneAfterAnotherOpenTheExitDoor) {
    declare("note beacon", 0.1);
    declare("door beacon", 0.1);
    declare("chime", 0.3, /*spatialized=*/false);
    declare("closing", 0.3, /*spatialized=*/false);
    struct Place {
        const char* name;
        Pair at;
        const char* next;
    };
    // Each note names the next; the last names the door, which has no successor.
    const Place places[] = {{"note1", {0.0, 100.0}, "note2"},
                            {"note2", {100.0, 0.0}, "note3"},
                            {"note3", {0.0, -100.0}, "door"}};
    // All three notes use the one "note beacon" sound, so that single voice moves to whichever
    // note is active.
    for (const Place& place : places) {
        collectible(place.name, place.at,
                    {{"loopSound", "note beacon"},
                     {"collectSound", "chime"},
                     {"nextCollectible", place.next}});
    }
    Collectible& door = collectible("door", {-100.0, 0.0},
                                    {{"loopSound", "door beacon"}, {"collectSound", "closing"}});
    // The door's collision shuts the level down and the end of its closing sound loads "mv1_2".
    on_send(door, "OnCollide", KTX_MESSAGE_ShutDownLevel, {});
    on_send(door, "OnSoundEnd", KTX_MESSAGE_LoadLevelWithName, {{"name", "mv1_2"}});
    Sound* note_beacon = bank->sound("note beacon");

    activate("note1");
    // The player starts far from every note so none is collected before its turn.
    player_to(0.0, -300.0);
    step();  // 0.125
    std::vector<Heard> expected{{0.0, "KTX_MESSAGE_ActivateAgentWithName note1"},
                                {0.0, "note1 activate"}};
    // Time of the step before the player enters the current note.
    double t = now;
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        // Only the active note sounds: the one shared beacon sits at its place.
        EXPECT_EQ(note_beacon->planar(), (Point3{place.at.x, place.at.y, 0.0}));
        EXPECT_TRUE(note_beacon->playing());
        player_to(place.at.x + 5.0, place.at.y);
        // Collided at t + STEP; the 0.3 s chime has 0.375 s rendered after three more steps, so it
        // ends at t + 4 * STEP.
        step();  // the player is found inside: collected
        step();
        step();  // 0.25 s of the chime
        step();  // 0.375 s: the chime has ended, the next one is activated
        expected.push_back({t + STEP, std::string(place.name) + " collide"});
        expected.push_back({t + 4 * STEP, std::string(place.name) + " deactivate"});
        expected.push_back(
            {t + 4 * STEP, std::string("KTX_MESSAGE_ActivateAgentWithName ") + place.next});
        expected.push_back({t + 4 * STEP, std::string(place.name) + " soundend"});
        expected.push_back({t + 4 * STEP, std::string(place.next) + " activate"});
        t = now;
    }
    EXPECT_EQ(log, expected);
    EXPECT_TRUE(door.active);
    EXPECT_EQ(door.sound, bank->sound("door beacon"));
    EXPECT_FALSE(note_beacon->playing());
    EXPECT_EQ(bank->sound("door beacon")->planar(), (Point3{-100.0, 0.0, 0.0}));
    EXPECT_FALSE(step().silent());

    // The door: its collision shuts the level down, its closing narration's end moves on.
    log.clear();
    // Five units from the door at (-100, 0).
    player_to(-95.0, 0.0);
    step();
    EXPECT_TRUE(level->shutting_down());
    EXPECT_EQ(door.sound, bank->sound("closing"));
    step();
    step();
    EXPECT_FALSE(level->finished());
    step();
    EXPECT_TRUE(level->finished());
    EXPECT_EQ(level->next_level(), "mv1_2");
    // The door was hit three steps ago; the 0.3 s closing sound ends in the third step after that.
    double hit = now - 3 * STEP;
    // Delivering ShutDownLevel brings three Disable messages at the same time, before the door's
    // own deactivate and soundend.
    EXPECT_EQ(log, (std::vector<Heard>{{hit, "door collide"},
                                       {hit, "KTX_MESSAGE_ShutDownLevel"},
                                       {hit, "KTX_MESSAGE_DisableHands"},
                                       {hit, "KTX_MESSAGE_DisableWalk"},
                                       {hit, "KTX_MESSAGE_DisableRotation"},
                                       {now, "door deactivate"},
                                       {now, "door soundend"},
                                       {now, "KTX_MESSAGE_LoadLevelWithName mv1_2"}}));
}

TEST_F(CollectibleTest, WithoutACollectSoundTheCollectionFinishesInTheSameUpdate) {
    declare("beacon", 0.1);
    // An empty collect sound and one the bank lacks must behave alike.
    for (const char* collect : {"", "not in the bank"}) {
        SCOPED_TRACE(collect);
        log.clear();
        std::string name = std::string("item ") + (*collect ? "missing" : "none");
        std::string next = name + " next";
        Collectible& item = collectible(
            name, {0.0, 100.0},
            {{"loopSound", "beacon"}, {"collectSound", collect}, {"nextCollectible", next}});
        // A far-off next collectible with no sounds, only there to be activated.
        collectible(next, {500.0, 500.0}, {});
        activate(name);
        // Ten units below the item; the frame in the next step collects it.
        player_to(0.0, item.position.y - 10.0);
        step();
        EXPECT_EQ(log,
                  (std::vector<Heard>{{now - STEP, "KTX_MESSAGE_ActivateAgentWithName " + name},
                                      {now - STEP, name + " activate"},
                                      {now, name + " collide"},
                                      {now, name + " deactivate"},
                                      {now, "KTX_MESSAGE_ActivateAgentWithName " + next},
                                      {now, name + " soundend"},
                                      {now, next + " activate"}}));
        EXPECT_FALSE(item.active);
        EXPECT_FALSE(item.collected);

        // Re-activated while the player still stands inside: collected again at the next test.
        log.clear();
        // The player never left, so the frame after re-activation collects it again; `next` is
        // still active and logs no second activate.
        activate(name);
        EXPECT_EQ(item.sound, bank->sound("beacon"));
        step();
        EXPECT_EQ(log,
                  (std::vector<Heard>{{now - STEP, "KTX_MESSAGE_ActivateAgentWithName " + name},
                                      {now - STEP, name + " activate"},
                                      {now, name + " collide"},
                                      {now, name + " deactivate"},
                                      {now, "KTX_MESSAGE_ActivateAgentWithName " + next},
                                      {now, name + " soundend"}}));
        // Moves away so the next case's item at the same place is not collected at once.
        player_to(0.0, -5000.0);
        step();
    }
}

TEST_F(CollectibleTest, WalkingInDuringTheIntroCutsItShort) {
    // A 1 s intro, far longer than the steps before the player walks in.
    declare("intro", 1.0);
    declare("beacon", 0.1);
    declare("chime", 0.3);
    Collectible& note =
        collectible("note", {0.0, 100.0},
                    {{"introSound", "intro"}, {"loopSound", "beacon"}, {"collectSound", "chime"}});
    activate("note");
    step();
    ASSERT_EQ(note.sound, bank->sound("intro"));
    player_to(0.0, 90.0);
    // The frame finds the player inside while the intro plays: the intro stops and the chime
    // starts, with no beacon between.
    step();
    EXPECT_FALSE(bank->sound("intro")->playing());
    EXPECT_FALSE(bank->sound("beacon")->playing());
    EXPECT_EQ(note.sound, bank->sound("chime"));
    EXPECT_TRUE(bank->sound("chime")->playing());
    // Three more steps render 0.375 s of the 0.3 s chime, so it has ended.
    step_until(now + 3 * STEP);
    EXPECT_FALSE(note.active);
    EXPECT_FALSE(bank->sound("beacon")->playing());  // the intro's end did not bring it back
    EXPECT_EQ(log.back(), (Heard{now, "note soundend"}));
}

TEST_F(CollectibleTest, DeactivatedDuringTheCollectSoundItNeverFinishesAndIsReArmed) {
    declare("beacon", 0.1);
    // A 0.5 s chime, still playing when the note is deactivated one step in.
    declare("chime", 0.5);
    Collectible& note = collectible(
        "note", {0.0, 100.0},
        {{"loopSound", "beacon"}, {"collectSound", "chime"}, {"nextCollectible", "other"}});
    Collectible& other = collectible("other", {0.0, -100.0}, {});
    activate("note");
    player_to(0.0, 95.0);
    step();
    ASSERT_TRUE(note.collected);
    // Deactivating mid-collection stops the chime and clears `collected` at once.
    deactivate("note");
    EXPECT_FALSE(note.collected);
    EXPECT_EQ(note.phase, CollectiblePhase::idle);
    EXPECT_FALSE(bank->sound("chime")->playing());
    EXPECT_TRUE(nothing_playing());
    // Well past the chime's length; with no soundend the next collectible, "other", is never
    // activated.
    step_until(1.0);
    EXPECT_FALSE(other.active);
    EXPECT_EQ(log, (std::vector<Heard>{{0.0, "KTX_MESSAGE_ActivateAgentWithName note"},
                                       {0.0, "note activate"},
                                       {STEP, "note collide"},
                                       {STEP, "KTX_MESSAGE_DeactivateAgentWithName note"},
                                       {STEP, "note deactivate"}}));

    // A repeating device: activated again, it sounds and can be sprung again.
    log.clear();
    // The player is moved off first, so the re-activated note is not found inside until the walk
    // back to 95.
    player_to(0.0, -300.0);
    activate("note");
    EXPECT_EQ(note.sound, bank->sound("beacon"));
    EXPECT_TRUE(bank->sound("beacon")->playing());
    player_to(0.0, 95.0);
    step();
    EXPECT_TRUE(note.collected);
    EXPECT_EQ(log.back(), (Heard{now, "note collide"}));
}

// --- The earned ending -----------------------------------------------------------------------

TEST_F(CollectibleTest, DilemmaOutcomeIsTheEndingTheLevelWorksOutOnceAtCollection) {
    declare("door beacon", 0.1);
    // The plain "dilemmaOutcome" is the collect sound as declared; the two longer names are the
    // endings the level can answer with.
    declare("dilemmaOutcome", 0.1, false);
    declare("dilemmaOutcome_0_1", 0.2, false);
    declare("dilemmaOutcome_1_1", 0.2, false);
    // The level's own dilemma, number 2, was carried; the save says number 1 was not.
    auto carried =
        std::make_unique<Dilemma>(bus, "girl", Pair{900.0, 900.0}, bank.get(), level.get());
    carried->apply_properties({{"dilemmaID", "dilemma_2"}});
    carried->collected = true;
    // The level takes ownership of the carried dilemma so it counts in the level's answer.
    level->adopt(std::move(carried));
    progress->save_dilemma_status(false, "dilemma_1");

    Collectible& door = collectible(
        "door", {0.0, 100.0}, {{"loopSound", "door beacon"}, {"collectSound", "dilemmaOutcome"}});
    activate("door");
    player_to(0.0, 95.0);
    step();
    // Collection rewrites the collectible's collect sound to the level's answer and plays that
    // sound instead of the declared one.
    EXPECT_EQ(door.collect_sound, "dilemmaOutcome_0_1");
    EXPECT_EQ(door.sound, bank->sound("dilemmaOutcome_0_1"));
    EXPECT_TRUE(bank->sound("dilemmaOutcome_0_1")->playing());
    EXPECT_FALSE(bank->sound("dilemmaOutcome")->playing());
    // Working out the ending also saved the carried dilemma's status in the progress.
    EXPECT_TRUE(progress->get_dilemma_status("dilemma_2"));  // the level saved the choice
    step_until(now + 3 * STEP);
    EXPECT_FALSE(door.active);

    // The second time the same ending plays, though the level would now answer otherwise.
    progress->save_dilemma_status(true, "dilemma_1");
    ASSERT_EQ(level->solve_dilemmas(), "dilemmaOutcome_1_1");
    activate("door");
    step();
    EXPECT_EQ(door.sound, bank->sound("dilemmaOutcome_0_1"));
    EXPECT_TRUE(bank->sound("dilemmaOutcome_0_1")->playing());
}

}  // namespace
}  // namespace moravel
