// The driver running a real fixture level (tests/fixtures/gamedata, level "hall") on a
// virtual clock with the loopback engine: load order, start order, frames, the ground under
// the player, the nag, pause, and reloading.
#include "game/game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>

#include "audio/bank.h"
#include "audio/engine.h"
#include "entities/agent.h"
#include "input/interpreter.h"
#include "save/progress.h"
#include "support/loopback.h"
#include "support/made_up_language.h"
#include "util/paths.h"
#include "world/level.h"

namespace moravel {
namespace {

const std::filesystem::path DATA = std::filesystem::path(MORAVEL_FIXTURES) / "gamedata";

// One delivered message, as the bus observer saw it.
struct Delivery {
    double t;
    std::string name;
    std::string tag;  // the Marker statements' "tag", else empty
};

struct GameTest : ::testing::Test {
    test::LoopbackEngine engine;
    std::unique_ptr<GameProgress> progress;
    RandomSource random{7};
    std::unique_ptr<Game> game;
    std::vector<Delivery> log;

    void SetUp() override {
        progress = std::make_unique<GameProgress>(engine.root() / "config");
        progress->load();
        game = std::make_unique<Game>(*engine, DATA, progress.get(), &random);
    }
    void TearDown() override { game.reset(); }

    // Loads with an observer on the new bus from its first message on.
    Level& load(const std::string& stem) {
        Level& level = game->load(stem, 0.0);
        return level;
    }
    void watch() {
        game->bus()->observer = [this](double t, const std::string& name, const Params& p) {
            log.push_back({t, name, param_text(p, "tag")});
        };
    }
    std::vector<std::string> tags() const {
        std::vector<std::string> out;
        for (const auto& d : log) {
            if (!d.tag.empty()) out.push_back(d.tag);
        }
        return out;
    }
    // Runs frames at 120 per second from `from` up to `to`.
    void run(double from, double to) {
        for (int k = static_cast<int>(std::lround(from * 120)) + 1; k <= std::lround(to * 120);
             ++k) {
            game->update(k / 120.0);
        }
    }
    void step(const char* foot, double t) {
        game->update(t);
        if (game->interpreter()->foot_pressed(foot)) game->interpreter()->foot_released(foot, t);
    }
};

TEST_F(GameTest, UpdateBeforeAnyLoadDoesNothing) {
    EXPECT_NO_THROW(game->update(1.0));
    EXPECT_FALSE(game->finished());
    EXPECT_FALSE(game->next_level());
    EXPECT_EQ(game->describe_controls(), "");
}

TEST_F(GameTest, LoadBuildsTheLevelInFileOrderAndStartsIt) {
    Level& level = load("hall");
    EXPECT_EQ(level.text(), "<Level 'hall' 2 agents, 2 surfaces>");
    EXPECT_EQ(game->level_name, "hall");
    EXPECT_EQ(game->history, std::vector<std::string>{"hall"});
    EXPECT_EQ(progress->get_last_playlist(), "hall");
    ASSERT_NE(level.player(), nullptr);
    EXPECT_EQ(level.player()->position, (Pair{0, -130}));
    EXPECT_NEAR(level.player()->bearing_degrees(), 90.0, 1e-9);
    // The listener follows the player at once.
    EXPECT_EQ(engine->head_position(), (Point3{0, -130, 0}));
    EXPECT_EQ(level.reverb_profile(), "indoor");
    const auto* loop = level.path_with_name("loop");
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->size(), 3u);
    // Active agents are running: the narration plays in the head, the brook on its route.
    GameAgent* narrator = level.agent("narrator");
    GameAgent* brook = level.agent("brook");
    ASSERT_TRUE(narrator && brook);
    EXPECT_TRUE(narrator->active && brook->active);
    ASSERT_TRUE(narrator->sound && brook->sound);
    EXPECT_TRUE(narrator->sound->playing());
    EXPECT_FALSE(narrator->sound->spatialized());
    EXPECT_TRUE(brook->sound->looping());
    EXPECT_TRUE(brook->sound->spatialized());
    EXPECT_EQ(brook->state, AGENT_STATE_FOLLOWING_PATH);
}

TEST_F(GameTest, StartDeliversOnLoadThenRoomEnterThenActivations) {
    // The driver's bus exists only once its load has run, so build the level by hand in the
    // driver's order with an observer on the bus from the start.
    MessageBus bus;
    std::vector<std::string> seen;
    bus.observer = [&](double, const std::string& name, const Params& p) {
        std::string tag = param_text(p, "tag");
        seen.push_back(tag.empty() ? name : tag);
    };
    MoveInterpretor interpreter(bus);
    SoundBank bank(*engine, DATA, std::nullopt, &random);
    bank.load_playlist("hall");
    Level level(bus, bank, progress.get(), &random);
    level.load(game->level_path("hall"), "hall");
    level.start(0.0);
    auto at = [&](const std::string& what) {
        return std::find(seen.begin(), seen.end(), what) - seen.begin();
    };
    ASSERT_LT(at("KTX_MESSAGE_LevelInited"), static_cast<long>(seen.size()));
    EXPECT_LT(at("KTX_MESSAGE_PlayerDidRotateToFixedAngle"), at("KTX_MESSAGE_LevelInited"));
    EXPECT_LT(at("KTX_MESSAGE_LevelInited"), at("narrator_load"));
    EXPECT_LT(at("narrator_load"), at("KTX_MESSAGE_FollowPathWithName"));
    EXPECT_LT(at("KTX_MESSAGE_FollowPathWithName"), at("room_enter"));
    EXPECT_LT(at("room_enter"), at("narrator_on"));
    EXPECT_LT(at("narrator_on"), at("brook_on"));
    level.shutdown();
}

TEST_F(GameTest, TheGroundUnderThePlayerFollowsOverlappingSurfaces) {
    Level& level = load("hall");
    game->bus()->post(KTX_MESSAGE_EnableWalk);
    watch();
    Player& player = *level.player();
    // Steps of 10 units north from y = -130, slow enough to walk: 0.5 s apart.
    const char* feet[] = {"L", "R"};
    double t = 0.0;
    auto walk_to = [&](double y) {
        for (int guard = 0; player.position.y < y - 1e-9; ++guard) {
            ASSERT_LT(guard, 50) << "the player does not move: " << player.describe();
            t += 0.5;
            step(feet[static_cast<int>(std::lround(t * 2)) % 2], t);
            game->update(t);
        }
    };
    walk_to(-120);
    EXPECT_TRUE(tags().empty()) << "bare floor: the Room's OnEnter already fired at start";
    EXPECT_EQ(player.footsteps_prefix, "foot_racetrack");
    walk_to(-100);  // onto the carpet (z 1)
    EXPECT_EQ(tags(), std::vector<std::string>{"carpet_enter"});
    EXPECT_EQ(player.footsteps_prefix, "foot_wood");
    EXPECT_DOUBLE_EQ(player.trip_bpm(), 240.0);
    walk_to(-90);
    EXPECT_EQ(tags().back(), "carpet_step");
    walk_to(-50);  // the rug (z 2) lies on the carpet: it wins, and the carpet is left
    auto all = tags();
    EXPECT_EQ(std::vector<std::string>(all.end() - 3, all.end()),
              (std::vector<std::string>{"carpet_step", "carpet_exit", "rug_enter"}));
    EXPECT_EQ(player.footsteps_prefix, "foot_racetrack") << "the rug names no ground";
    EXPECT_DOUBLE_EQ(player.trip_bpm(), Surface(*game->bus(), {}).trip_bpm);
    walk_to(0);  // off the rug and the carpet onto bare floor
    all = tags();
    EXPECT_EQ(all.back(), "rug_exit");
    // Walking back over the carpet is silent: its latches hold for the life of the level.
    log.clear();
    player.rotate_to_fixed_rotation(-M_PI / 2);
    for (int i = 0; i < 6; ++i) {
        t += 0.5;
        step(feet[i % 2], t);
    }
    for (const auto& tag : tags()) {
        EXPECT_TRUE(tag == "carpet_step" || tag == "rug_exit" || tag == "narration_end") << tag;
    }
}

TEST_F(GameTest, NarrationEndsOnTheLevelClockAndTheNagComesWhenIdle) {
    Level& level = load("hall");
    watch();
    Sound* narration = level.agent("narrator")->sound;
    run(0.0, 1.9);
    EXPECT_TRUE(tags().empty());
    engine.render_seconds(2.1);  // the narration is 2.0 s long: let the device play it out
    run(1.9, 2.2);
    EXPECT_EQ(tags(), std::vector<std::string>{"narration_end"});
    EXPECT_FALSE(narration->playing());
    // inactivityTime 5 with a 0.5 s nag: first at 5 s, the next 5 s after it ended.
    Sound* nag = game->bank()->sound("nag");
    ASSERT_NE(nag, nullptr);
    run(2.2, 4.99);
    EXPECT_FALSE(nag->playing());
    run(4.99, 5.0);
    EXPECT_TRUE(nag->playing());
    EXPECT_DOUBLE_EQ(level.last_activity(), 5.5);
    EXPECT_EQ(level.current_inactivity_sound(), 0u);  // one sound: the list wraps
}

TEST_F(GameTest, APausedLevelHoldsItsAgentsAndDoesNotNagOnResume) {
    Level& level = load("hall");
    Sound* narration = level.agent("narrator")->sound;
    run(0.0, 1.0);
    level.pause();
    EXPECT_TRUE(narration->paused());
    Pair brook = level.agent("brook")->position;
    run(1.0, 31.0);  // thirty seconds of paused frames
    EXPECT_EQ(level.agent("brook")->position, brook);
    level.resume(31.0);
    EXPECT_TRUE(narration->playing());
    Sound* nag = game->bank()->sound("nag");
    run(31.0, 32.0);
    EXPECT_FALSE(nag->playing());
}

TEST_F(GameTest, AWallPlaysTheDefaultWallSoundWithItsWetGain) {
    Level& level = load("hall");
    game->bus()->post(KTX_MESSAGE_EnableWalk);
    level.player()->rotate_to_fixed_rotation(-M_PI / 2);  // facing south, 20 units from the wall
    double t = 0.0;
    const char* feet[] = {"L", "R"};
    for (int i = 0; i < 3; ++i) step(feet[i % 2], t += 0.6);
    Sound* wall = game->bank()->sound("hitwall");
    ASSERT_NE(wall, nullptr);
    EXPECT_TRUE(wall->playing());
    EXPECT_DOUBLE_EQ(wall->wet_gain(), Level::HIT_WALL_WET_GAIN);
    EXPECT_TRUE(wall->send_to_reverb());
    EXPECT_NEAR(level.player()->position.x, 0.0, 1e-9);
    EXPECT_NEAR(level.player()->position.y, -150.0, 1e-9) << "the step into the wall is refused";
}

// "Anew" is what the player can tell: agents back as the level data sets them, a bank that holds
// only what the level's playlist declares, narration from its start, and nothing that the old
// level scheduled arriving in the new one. (Addresses prove nothing: the allocator may hand the
// old level's memory to the new one.)
TEST_F(GameTest, ReloadingBuildsEverythingAnewAndHistoryKeepsRepeats) {
    Level& first = load("hall");
    run(0.0, 1.0);
    // Leave marks on everything the old level owned.
    game->bus()->post(KTX_MESSAGE_DeactivateAgentWithName, Params{{"name", std::string("brook")}});
    ASSERT_FALSE(first.agent("brook")->active);
    const std::size_t declared = game->bank()->count();
    ASSERT_TRUE(game->bank()->ensure("left_behind", "sfx/narration.wav"));
    game->bus()->post_after(0.0, "KTX_MESSAGE_Marker", Params{{"tag", std::string("stale")}});
    const Sound* old_narration = first.agent("narrator")->sound;
    ASSERT_NE(old_narration, nullptr);
    engine.render_seconds(1.0);
    ASSERT_GT(old_narration->offset(), 0.9) << "the narration should be a second in";

    Level& second = load("hall");
    watch();
    EXPECT_EQ(game->history, (std::vector<std::string>{"hall", "hall"}));
    EXPECT_TRUE(second.agent("brook")->active) << "the agent kept the old level's state";
    EXPECT_FALSE(game->bank()->has("left_behind")) << "the bank kept the old level's sounds";
    EXPECT_EQ(game->bank()->count(), declared);
    Sound* again = second.agent("narrator")->sound;
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->playing());
    engine.render_seconds(0.25);
    EXPECT_NEAR(again->offset(), 0.25, 0.06) << "the narration did not start over";
    run(0.0, 1.0);
    const std::vector<std::string> delivered = tags();
    EXPECT_EQ(std::count(delivered.begin(), delivered.end(), "stale"), 0)
        << "a message the old level scheduled reached the new one";
}

// One sentence of the catalogue, its list joined as the language joins lists.
TEST_F(GameTest, ControlsAreSaidInThePlayersLanguage) {
    const test::MadeUpLanguage language;
    load("hall");
    EXPECT_EQ(game->describe_controls(), "Immobile ✓");
    game->bus()->post(KTX_MESSAGE_EnableWalk);
    game->bus()->post(KTX_MESSAGE_EnableRotation);
    game->bus()->post(KTX_MESSAGE_EnableHands);
    game->bus()->post(KTX_MESSAGE_EnableJump);
    EXPECT_EQ(game->describe_controls(), "Ici : marcher + tourner + use your hands et jump ✓");
}

TEST_F(GameTest, ScriptEndsAndControlsAsTheDriverReportsThem) {
    load("hall");
    EXPECT_EQ(game->describe_controls(), "You cannot move yet.");
    game->bus()->post(KTX_MESSAGE_EnableWalk);
    EXPECT_EQ(game->describe_controls(), "In this level you can walk.");
    game->bus()->post(KTX_MESSAGE_EnableRotation);
    game->bus()->post(KTX_MESSAGE_EnableHands);
    EXPECT_EQ(game->describe_controls(), "In this level you can walk, turn and use your hands.");
    // Jumping is named after the hands; swimming never is.
    game->bus()->post(KTX_MESSAGE_EnableSwim);
    game->bus()->post(KTX_MESSAGE_EnableJump);
    EXPECT_EQ(game->describe_controls(),
              "In this level you can walk, turn, use your hands and jump.");
    game->bus()->post(KTX_MESSAGE_LoadLevelWithName, Params{{"name", std::string("hall")}});
    EXPECT_TRUE(game->finished());
    EXPECT_EQ(game->next_level(), "hall");
    game->bus()->post(KTX_MESSAGE_PresentAdiosVC);
    EXPECT_TRUE(game->game_complete());
    EXPECT_FALSE(game->next_level());
    EXPECT_FALSE(game->advance(0.0));
}

struct StemCase {
    std::string name;
    bool level;
};

TEST(LevelStems, APathIsNoLevelName) {
    const std::vector<StemCase> cases = {
        {"mv1_1", true},
        {"mv1_1b", true},
        {"hall", true},
        {"a.b", true},
        {"", false},
        {"../../Exports/Moravel/mv1_1", false},
        {"Moravel/mv1_1", false},
        {"/tmp/mv1_1", false},
        {"..\\Moravel\\mv1_1", false},
        {"mv1_1\\", false},
        {"..", false},
        {"mv1..1", false},
        {"C:mv1_1", false},
        {std::string("mv1_1\0.json", 11), false},
    };
    for (const StemCase& c : cases) EXPECT_EQ(is_level_stem(c.name), c.level) << c.name;
}

// The exports folder is Exports/Moravel, so "../Moravel/hall" reaches the very map of "hall":
// still no level, whichever way the name arrives.
TEST_F(GameTest, ANameWithAPathIsALevelThatDoesNotExist) {
    const std::vector<std::string> names = {"../Moravel/hall", "..\\Moravel\\hall",
                                            (DATA / "Exports" / "Moravel" / "hall").string()};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(game->has_level(name));
        EXPECT_THROW(game->load(name), std::invalid_argument);
    }
    EXPECT_TRUE(game->has_level("hall"));
    load("hall");
    for (const std::string& name : names) {
        // As a trigger statement names it.
        game->bus()->post(KTX_MESSAGE_LoadLevelWithName, Params{{"name", name}});
        EXPECT_FALSE(game->advance(0.0)) << name;
        EXPECT_EQ(game->level_name, "hall");
    }
    EXPECT_EQ(game->history, std::vector<std::string>{"hall"});
    EXPECT_EQ(progress->get_last_playlist(), "hall");
}

TEST_F(GameTest, AdvanceLoadsTheNamedLevelOnlyWhenItExists) {
    load("hall");
    game->bus()->post(KTX_MESSAGE_LoadLevelWithName, Params{{"name", std::string("nowhere")}});
    EXPECT_FALSE(game->advance(0.0));
    EXPECT_EQ(game->level_name, "hall");
    game->bus()->post(KTX_MESSAGE_LoadLevelWithName, Params{{"name", std::string("hall")}});
    EXPECT_EQ(game->advance(0.0), "hall");
    EXPECT_FALSE(game->finished());
}

TEST_F(GameTest, MissingContentCountsOnlyUnhandledTypes) {
    auto missing = game->missing_content("extras");
    // NPC is a type of the format that no level builds anything for.
    EXPECT_EQ(missing, (std::map<std::string, int>{{"Beatable", 1}, {"NPC", 1}, {"Summoner", 2}}));
    EXPECT_THROW(game->missing_content("nowhere"), LevelLoadError);
    EXPECT_THROW(game->load("nowhere"), LevelLoadError);
    EXPECT_EQ(game->level(), nullptr);
}

// A level that fails to load leaves the driver as unload() does, ready for the next load: the
// half-built level's handlers go with its bus, its sounds with its bank, and the last level
// named in the progress stays the last one that loaded. Run under the sanitizers too.
TEST_F(GameTest, AFailedLoadLeavesTheDriverUnloadedAndReadyForTheNext) {
    const std::filesystem::path bundle = engine.root() / "bundle";
    std::filesystem::copy(DATA, bundle, std::filesystem::copy_options::recursive);
    const std::filesystem::path exports = bundle / "Exports" / "Moravel";
    std::ofstream(exports / "broken_map.json") << R"({"layers": [ {"objects": )";
    std::filesystem::copy_file(exports / "hall.json", exports / "broken_playlist.json");
    std::ofstream(bundle / "meta" / "OrbPlayListModel" / "broken_playlist.OrbPlayListModel#0.sexp")
        << "(playlist (name \"broken_playlist\") (sound (bundle";
    game = std::make_unique<Game>(*engine, bundle, progress.get(), &random);

    load("hall");
    run(0.0, 0.5);
    for (const char* stem : {"broken_map", "broken_playlist"}) {
        EXPECT_ANY_THROW(game->load(stem, 1.0)) << stem;
        EXPECT_EQ(game->level(), nullptr) << stem;
        EXPECT_EQ(game->bus(), nullptr) << stem;
        EXPECT_EQ(game->bank(), nullptr) << stem;
        EXPECT_EQ(game->interpreter(), nullptr) << stem;
        EXPECT_EQ(engine->free_source_count(), engine->source_count()) << "every sound stopped";
        EXPECT_EQ(game->history, std::vector<std::string>{"hall"}) << stem;
        EXPECT_EQ(progress->get_last_playlist(), "hall") << stem;
        EXPECT_NO_THROW(game->update(1.5)) << stem;
        EXPECT_FALSE(game->finished());
        EXPECT_EQ(game->describe_controls(), "");
    }

    Level& again = load("hall");
    watch();
    EXPECT_EQ(again.text(), "<Level 'hall' 2 agents, 2 surfaces>");
    EXPECT_EQ(game->history, (std::vector<std::string>{"hall", "hall"}));
    ASSERT_NE(again.agent("narrator")->sound, nullptr);
    EXPECT_TRUE(again.agent("narrator")->sound->playing());
    game->bus()->post(KTX_MESSAGE_EnableWalk);
    game->bus()->post(KTX_MESSAGE_PlaySpatialSound, Params{{"soundName", std::string("chime")}});
    run(0.0, 1.0);
    EXPECT_EQ(game->describe_controls(), "In this level you can walk.");
}

}  // namespace
}  // namespace moravel
