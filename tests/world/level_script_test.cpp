// The level's script handlers in real levels (tests/fixtures/gamedata) run through the game
// driver on a virtual clock, with the loopback device rendering every frame's audio so that
// sounds end on the same clock as the game.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "audio/bank.h"
#include "entities/collectible.h"
#include "entities/dilemma.h"
#include "entities/monster.h"
#include "game/game.h"
#include "input/interpreter.h"
#include "save/progress.h"
#include "support/loopback.h"
#include "world/level.h"

namespace moravel {
namespace {

const std::filesystem::path DATA = std::filesystem::path(MORAVEL_FIXTURES) / "gamedata";
constexpr int FPS = 120;

struct LevelScriptTest : ::testing::Test {
    test::LoopbackEngine engine;
    std::unique_ptr<GameProgress> progress;
    RandomSource random{3};
    std::unique_ptr<Game> game;
    std::vector<std::string> tags;  // "tag" of every delivered marker, and other messages named
    int frame = 0;

    void SetUp() override {
        progress = std::make_unique<GameProgress>(engine.root() / "config");
        game = std::make_unique<Game>(*engine, DATA, progress.get(), &random);
    }
    void TearDown() override { game.reset(); }

    Level& load(const std::string& stem) {
        Level& level = game->load(stem, 0.0);
        frame = 0;
        game->bus()->observer = [this](double, const std::string& name, const Params& p) {
            std::string tag = param_text(p, "tag");
            if (!tag.empty()) tags.push_back(tag);
            if (name == KTX_MESSAGE_ShutDownLevel || name == KTX_MESSAGE_LoadLevelWithName ||
                name == KTX_MESSAGE_DisableWalk) {
                tags.push_back(name);
            }
        };
        return level;
    }
    double now() const { return static_cast<double>(frame) / FPS; }
    // One frame: the device plays the frame's interval, then the driver updates.
    void tick() {
        engine->render(engine->sample_rate() / FPS);
        ++frame;
        game->update(now());
    }
    void run_until(double t) {
        while (now() < t - 1e-9) tick();
    }
    bool step(const std::string& foot) {
        MoveInterpretor& feet = *game->interpreter();
        return feet.foot_pressed(foot) && feet.foot_released(foot, now());
    }
    // Walks north one step every `interval` seconds until the player reaches `y`.
    void walk_north_to(double y, double interval = 0.5) {
        const std::string feet[] = {"L", "R"};
        int n = 0;
        for (int guard = 0; game->level()->player()->position.y < y - 1e-9; ++guard) {
            ASSERT_LT(guard, 100) << game->level()->player()->describe();
            run_until(now() + interval);
            step(feet[n++ % 2]);
        }
    }
    std::size_t index(const std::string& tag) const {
        return std::find(tags.begin(), tags.end(), tag) - tags.begin();
    }
};

TEST_F(LevelScriptTest, ThreeNotesChainToTheDoorWhichShutsTheLevelAroundItsNarration) {
    Level& level = load("notes");
    auto* note1 = dynamic_cast<Collectible*>(level.agent("note1"));
    auto* door = dynamic_cast<Collectible*>(level.agent("door"));
    ASSERT_TRUE(note1 && door);
    EXPECT_TRUE(note1->active);
    EXPECT_FALSE(door->active);
    Sound* beacon = game->bank()->sound("beacon");
    Sound* wind = game->bank()->sound("wind");
    ASSERT_TRUE(beacon && wind);
    EXPECT_TRUE(beacon->playing() && beacon->looping());
    EXPECT_EQ(beacon->planar(), (Point3{0, -100, 0}));  // the first note calls from its place
    EXPECT_NEAR(beacon->gain(), 0.63, 1e-9);

    walk_north_to(-110);  // into the first note's radius
    run_until(now() + 0.1);
    EXPECT_LT(index("note1_collected"), tags.size());
    EXPECT_TRUE(game->bank()->sound("chime")->playing());

    walk_north_to(-20);  // past the second and third notes
    EXPECT_LT(index("note1_collected"), index("note2_on"));
    EXPECT_LT(index("note2_on"), index("note2_collected"));
    EXPECT_LT(index("note2_collected"), index("note3_on"));
    EXPECT_LT(index("note3_on"), index("note3_collected"));
    run_until(now() + 0.6);  // the third chime ends: the door activates and calls
    EXPECT_TRUE(door->active);
    EXPECT_LT(index("note3_collected"), index("door_on"));
    EXPECT_EQ(beacon->planar(), (Point3{0, 20, 0}));
    EXPECT_TRUE(wind->playing());

    walk_north_to(10);  // into the door
    run_until(now() + 0.1);
    EXPECT_TRUE(level.shutting_down());
    EXPECT_LT(index(std::string(KTX_MESSAGE_ShutDownLevel)), index("wind_off"));
    EXPECT_FALSE(wind->playing()) << "every other agent falls silent";
    for (const auto& agent : level.agents()) {
        if (agent.get() != door) {
            EXPECT_FALSE(agent->active) << agent->name;
        }
    }
    Sound* closing = game->bank()->sound("narration");
    EXPECT_TRUE(closing->playing()) << "the door's narration keeps playing";
    EXPECT_FALSE(game->interpreter()->player_can_walk);
    EXPECT_FALSE(game->interpreter()->player_can_rotate);
    EXPECT_FALSE(game->interpreter()->player_can_use_hands);
    EXPECT_FALSE(step("L") || step("R")) << "the controls are locked";
    EXPECT_EQ(level.inactivity_time(), 0.0);
    EXPECT_FALSE(game->finished());

    double closing_started = now();
    run_until(closing_started + 1.9);
    EXPECT_FALSE(game->finished()) << "the level ends only when the narration has ended";
    run_until(closing_started + 2.2);
    EXPECT_TRUE(game->finished());
    EXPECT_EQ(game->next_level(), "hall");
    EXPECT_FALSE(game->game_complete());
}

TEST_F(LevelScriptTest, TheFourthQuickStepTripsAndTheFallBringsTheGuard) {
    Level& level = load("trip");
    auto* guard = dynamic_cast<Monster*>(level.agent("guard"));
    ASSERT_NE(guard, nullptr);
    EXPECT_EQ(guard->state, Monster::IDLE);
    Player& player = *level.player();
    const std::string feet[] = {"L", "R"};
    for (int i = 0; i < 3; ++i) {  // 0.2 s a step on the default ground: three free steps
        run_until(0.2 * (i + 1));
        ASSERT_TRUE(step(feet[i % 2]));
        EXPECT_NE(player.state, Player::STATE_TRIPPED) << "step " << i + 1;
    }
    run_until(0.8);
    ASSERT_TRUE(step("R"));
    Pair fell_at = player.position;  // the tripping step still moves the player
    EXPECT_EQ(player.state, Player::STATE_TRIPPED);
    EXPECT_TRUE(game->bank()->sound("foot_racetrack_trip")->playing()) << "the fall is heard";
    EXPECT_EQ(guard->state, Monster::ALERT_POSITION);
    tick();  // the alerted guard takes its aim in its next update
    EXPECT_EQ(guard->wanted_position, fell_at) << "the guard comes to where the player fell";
    EXPECT_TRUE(game->bank()->sound("snarl")->playing());
    run_until(0.9);
    EXPECT_FALSE(step("L")) << "the feet are locked while the player is down";
    run_until(1.9);
    EXPECT_EQ(guard->state, Monster::GO_TO_POSITION) << "after its one-second snarl it runs";
    run_until(2.9);
    EXPECT_NE(player.state, Player::STATE_TRIPPED) << "up again two seconds after the fall";
}

TEST_F(LevelScriptTest, DilemmaLevelsResolveTheirEndingFromTheSavedChoices) {
    progress->save_dilemma_status(false, "dilemma_1");
    Level& level = load("ending");
    auto* exit = dynamic_cast<Collectible*>(level.agent("exit"));
    auto* child = dynamic_cast<Dilemma*>(level.agent("child"));
    ASSERT_TRUE(exit && child);
    // A dilemma level's exit door rings the telephone when its data gives it no such beacon.
    EXPECT_EQ(exit->loop_sound, Level::TELEPHONE_DOOR);
    child->collected = true;  // carried out of the dark
    EXPECT_EQ(level.solve_dilemmas(), "dilemmaOutcome_0_1");
    EXPECT_TRUE(progress->get_dilemma_status("dilemma_2"));
    // Collecting the exit plays the ending the choices select.
    exit->activate();
    walk_north_to(-110);  // inside its radius: collected, and the level shuts down around it
    run_until(now() + 0.1);
    EXPECT_EQ(exit->collect_sound, "dilemmaOutcome_0_1");
    Sound* ending = game->bank()->sound("dilemmaOutcome_0_1");
    ASSERT_NE(ending, nullptr);
    EXPECT_TRUE(ending->playing());
}

TEST_F(LevelScriptTest, LevelsWithoutDilemmasKeepTheirDoorAndHaveThePlainOutcome) {
    Level& level = load("notes");
    EXPECT_EQ(dynamic_cast<Collectible*>(level.agent("door"))->loop_sound, "beacon");
    EXPECT_EQ(level.solve_dilemmas(), "dilemmaOutcome");
    EXPECT_EQ(level.apply_missing_third_note(), "");
}

TEST_F(LevelScriptTest, EndsAndNagChangesAsScriptsSendThem) {
    Level& level = load("notes");
    game->bus()->post(KTX_MESSAGE_LoadLevelWithName, Params{{"name", std::string("notes")}});
    EXPECT_TRUE(game->finished());
    EXPECT_EQ(game->next_level(), game->level_name) << "a level asking for itself has failed";
    game->bus()->post(KTX_MESSAGE_PresentAdiosVC);
    EXPECT_TRUE(level.game_complete());
    EXPECT_FALSE(level.next_level());
    game->bus()->post(KTX_MESSAGE_LoadLevelWithName);
    EXPECT_FALSE(level.next_level()) << "no name: nothing to go to";

    EXPECT_DOUBLE_EQ(level.inactivity_time(), 3.0);
    run_until(1.0);
    game->bus()->post(KTX_MESSAGE_ChangeInactivityTime, Params{{"value", std::string("abc")}});
    EXPECT_DOUBLE_EQ(level.inactivity_time(), 0.0);
    EXPECT_DOUBLE_EQ(level.last_activity(), 1.0);
    game->bus()->post(KTX_MESSAGE_ChangeInactivitySoundList,
                      Params{{"soundList", std::string("&chime&&nag")}});
    EXPECT_EQ(level.inactivity_sounds(), (std::vector<std::string>{"chime", "nag"}));
    EXPECT_EQ(level.current_inactivity_sound(), 0u);
}

// Statements to agents the level lacks pass quietly for the player; the designer is told of each,
// and nothing is told for the agents that are there.
TEST_F(LevelScriptTest, StatementsToAgentsTheLevelLacksAreNoted) {
    std::vector<std::string> notes;
    engine->note_observer = [&](const std::string& text) { notes.push_back(text); };
    load("hall");
    notes.clear();
    game->bus()->post(KTX_MESSAGE_ActivateAgentWithName, Params{{"name", std::string("ghost")}});
    game->bus()->post(KTX_MESSAGE_PlaySpatialSoundOnAgentWithName,
                      Params{{"agentName", std::string("ghost")}});
    game->bus()->post(KTX_MESSAGE_DeactivateAgentWithName, Params{{"name", std::string("brook")}});
    game->bus()->post(KTX_MESSAGE_AlertEnemyWithName, Params{{"name", std::string("")}});
    EXPECT_EQ(
        notes,
        (std::vector<std::string>{
            "no agent named 'ghost' in the level 'hall' for KTX_MESSAGE_ActivateAgentWithName",
            "no agent named 'ghost' in the level 'hall' for "
            "KTX_MESSAGE_PlaySpatialSoundOnAgentWithName"}));
    engine->note_observer = nullptr;
}

TEST_F(LevelScriptTest, PositionedSoundsPlayWhereTheirSenderIs) {
    load("notes");
    Sound* chime = game->bank()->sound("chime");
    game->bus()->post(KTX_MESSAGE_PlaySpatialSound,
                      Params{{"soundName", std::string("chime")}, {"position", Pair{30, -40}}});
    EXPECT_TRUE(chime->playing());
    EXPECT_TRUE(chime->spatialized());
    EXPECT_EQ(chime->planar(), (Point3{30, -40, 0}));
    EXPECT_NO_THROW(game->bus()->post(KTX_MESSAGE_PlaySpatialSound,
                                      Params{{"soundName", std::string("nothing")}}));
}

}  // namespace
}  // namespace moravel
