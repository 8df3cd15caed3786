// What the driver does for the audio of every level it loads: the player's audio.json read again
// for each level (and written when missing), and the voices kept every frame whether or not the
// level has a player.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "audio/audio_test_support.h"
#include "audio/engine.h"
#include "game/game.h"
#include "save/progress.h"
#include "support/loopback.h"
#include "support/temp_dir.h"
#include "world/level.h"

namespace moravel {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

const fs::path DATA = fs::path(MORAVEL_FIXTURES) / "gamedata";

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The fixture level "hall", whose grounds are indoor, and "field" beside it: the same level on
// outdoor ground only.
struct AudioFileTest : ::testing::Test {
    // The fixtures are copied here for each test, so the derived level and every rewrite of the
    // audio file stay inside this folder.
    test::TempDir data;
    test::LoopbackEngine engine;
    // Both are built in SetUp only after the copy exists; the driver is handed the data folder and
    // the progress object.
    std::unique_ptr<GameProgress> progress;
    std::unique_ptr<Game> game;

    void SetUp() override {
        // The copy runs before anything else, because the "field" files below are derived from the
        // copied "hall" files.
        fs::copy(DATA, data.path(), fs::copy_options::recursive);
        const fs::path exports = data.path() / "Exports" / "Moravel";
        // Each object of "hall" whose properties carry a footsteps prefix gets "foot_snow"
        // instead; nothing else changes. The result becomes "field.json", whose default reverb
        // then comes out "outdoor" while "hall" stays "indoor".
        Json map = Json::parse(read_text(exports / "hall.json"));
        for (Json& layer : map["layers"]) {
            for (Json& object : layer["objects"]) {
                Json& properties = object["properties"];
                if (properties.contains("footstepsPrefix"))
                    properties["footstepsPrefix"] = "foot_snow";
            }
        }
        std::ofstream(exports / "field.json") << map.dump(1);
        const fs::path meta = data.path() / "meta" / "OrbPlayListModel";
        // The playlist is copied under the new stem so that loading "field" finds the same sounds
        // as "hall".
        fs::copy_file(meta / "hall.OrbPlayListModel#0.sexp",
                      meta / "field.OrbPlayListModel#0.sexp");
        // The progress lives under the engine's root, beside the audio file the engine names.
        progress = std::make_unique<GameProgress>(engine.root() / "config");
        game = std::make_unique<Game>(*engine, data.path(), progress.get());
    }
    // The engine's audio file, which the tests write, delete and compare after each load.
    fs::path file() { return engine->audio_config(); }
    // Each call is a fresh load of "field" at time zero, so each call reads the audio file again.
    std::string field_reverb() { return game->load("field", 0.0).reverb_profile(); }
};

TEST_F(AudioFileTest, EveryLevelReadsThePlayersChoiceAgainAndWritesTheFileWhenItIsMissing) {
    EXPECT_FALSE(fs::exists(file())) << "the engine alone writes nothing";
    struct Step {
        const char* before;  // the file's text before the load; null: deleted
        const char* reverb;
        bool default_file_after;
    };
    // A null text deletes the file, and the load must then write the default text. "dry" and
    // "indoor" are taken as given. A capitalised "Outdoor" and a JSON array both fall back to
    // "outdoor" but leave the file as it was. The last step checks that a second deletion is
    // rewritten too.
    const Step steps[] = {
        {nullptr, "outdoor", true},
        {R"({"outdoorReverb": "dry"})", "dry", false},
        {R"({"outdoorReverb": "indoor"})", "indoor", false},
        {R"({"outdoorReverb": "Outdoor"})", "outdoor", false},
        {"[1, 2]", "outdoor", false},
        {nullptr, "outdoor", true},
    };
    for (const Step& step : steps) {
        if (step.before != nullptr) {
            std::ofstream(file(), std::ios::binary) << step.before;
        } else {
            fs::remove(file());
        }
        EXPECT_EQ(field_reverb(), step.reverb) << (step.before ? step.before : "(no file)");
        // "hall" stays "indoor" whatever the file chooses for outdoor ground, and loading it
        // second must not alter the file either.
        EXPECT_EQ(game->load("hall", 0.0).reverb_profile(), "indoor");
        // Read only after both loads, so neither level may have changed what the first one left.
        const std::string after = read_text(file());
        if (step.default_file_after) {
            EXPECT_EQ(after, default_audio_config_text());
        } else {
            EXPECT_EQ(after, step.before) << "a file that is there is only read";
        }
    }
}

TEST_F(AudioFileTest, AVolumeSavedBeforeAnyLevelLeavesAFileOfTheVolumeAlone) {
    // Saving a volume before any level writes a file holding only that key, as the next check
    // shows.
    engine->set_master_volume(2.0);
    const std::string saved = read_text(file());
    EXPECT_EQ(Json::parse(saved), Json::parse(R"({"master_volume": 2.0})"));
    // The file lacks an outdoor reverb key, so "field" falls back to "outdoor".
    EXPECT_EQ(field_reverb(), "outdoor");
    EXPECT_EQ(read_text(file()), saved)
        << "the level's reader adds nothing to a file that is there";
}

// A level of `loops` far looping sounds and `shots` near one-shots of one second, with or without
// a player. With as many voices as one-shots, the loops wait for the one-shots to end.
void write_crowded_level(const fs::path& root, bool with_player, int loops, int shots) {
    // Each directory is created first, because the copies and streams below expect their folders
    // to exist.
    const fs::path sfx = root / "sfx";
    fs::create_directories(sfx);
    fs::create_directories(root / "Exports" / "Moravel");
    fs::create_directories(root / "meta" / "OrbPlayListModel");
    test::write_wav(sfx / "shot.wav", test::noise(test::RATE, 0.2, 1));
    test::write_wav(sfx / "loop.wav", test::noise(test::RATE / 2, 0.2, 2));
    // The Room comes first and spans the whole 2000 by 2000 map, so every sound placed below lies
    // inside it.
    Json objects = Json::array();
    objects.push_back({{"id", 1},
                       {"name", "crowd"},
                       {"type", "Room"},
                       {"x", 0},
                       {"y", 0},
                       {"width", 2000},
                       {"height", 2000}});
    std::string playlist = "(playlist\n  (name \"crowd\")\n";
    for (int i = 0; i < loops + shots; ++i) {
        // The first `loops` indices are looping sounds and the rest are one-shots, so names run
        // loop0 to loop5 and then shot6 to shot9 for 6 and 4.
        const bool loop = i < loops;
        const std::string name = (loop ? "loop" : "shot") + std::to_string(i);
        // One file per name, so that every agent drives a voice of its own.
        fs::copy_file(sfx / (loop ? "loop.wav" : "shot.wav"), sfx / (name + ".wav"));
        playlist += "  (sound (spatialized true) (bundle (path \"sfx\") (name \"" + name +
                    "\") (extension \"wav\")))\n";
        // The sounds are spaced on a line from the centre at (1000, 1000). With 6 loops, the loops
        // sit at 400 to 450 units and the shots at 26 to 29, so every one-shot is nearer than any
        // loop.
        const double distance = loop ? 400.0 + 10.0 * i : 20.0 + i;
        // Ids start at 2 because the Room holds id 1.
        objects.push_back({{"id", i + 2},
                           {"name", name},
                           {"type", "Sound"},
                           {"x", 1000.0 + distance},
                           {"y", 1000.0},
                           {"width", 0},
                           {"height", 0},
                           {"properties",
                            {{"soundList", name},
                             {"spatialized", "yes"},
                             {"looping", loop ? "yes" : "no"},
                             {"active", "yes"}}}});
    }
    if (with_player) {
        // The player's id follows the last sound's and it stands at the centre the distances are
        // measured from.
        objects.push_back({{"id", loops + shots + 2},
                           {"name", "player"},
                           {"type", "Player"},
                           {"x", 1000},
                           {"y", 1000},
                           {"width", 0},
                           {"height", 0}});
    }
    const Json map = {
        {"type", "map"},
        {"width", 2000},
        {"height", 2000},
        {"tilewidth", 1},
        {"tileheight", 1},
        {"layers",
         Json::array({{{"type", "objectgroup"}, {"name", "Objects"}, {"objects", objects}}})}};
    std::ofstream(root / "Exports" / "Moravel" / "crowd.json") << map.dump(1);
    std::ofstream(root / "meta" / "OrbPlayListModel" / "crowd.OrbPlayListModel#0.sexp")
        << playlist << ")\n";
}

// Once the near one-shots have ended, the loops they kept waiting are heard, with a player or
// without one.
TEST(LevelVoices, FreedVoicesGoToTheWaitingSoundsWithOrWithoutAPlayer) {
    for (const bool with_player : {true, false}) {
        test::TempDir data;
        write_crowded_level(data.path(), with_player, 6, 4);
        test::LoopbackEngine engine;
        // Four voices, as many as the one-shots, so the loops start out waiting.
        engine->voices().set_limit(4);
        GameProgress progress(engine.root() / "config");
        Game game(*engine, data.path(), &progress);
        game.load("crowd", 0.0);
        std::vector<float> last;
        // 180 frames at 120 per second make 1.5 s. The one-shots last one second, so they end well
        // before the listening window. Each frame renders audio before the game updates.
        for (int frame = 1; frame <= 180; ++frame) {
            last = engine.render_seconds(1.0 / 120.0);
            game.update(frame / 120.0);
        }
        std::vector<float> heard;
        // The next 30 frames, a quarter second, are kept to be measured.
        for (int frame = 181; frame <= 210; ++frame) {
            const std::vector<float> block = engine.render_seconds(1.0 / 120.0);
            heard.insert(heard.end(), block.begin(), block.end());
            game.update(frame / 120.0);
        }
        // By now all four voices belong to the loops that were waiting.
        EXPECT_EQ(engine->voices().real_count(), 4u) << "player: " << with_player;
        // A level RMS on the first channel shows the freed voices are actually heard.
        EXPECT_GT(test::rms(test::channel(heard, 0)), 0.005) << "player: " << with_player;
        // Unloaded on each pass, before this pass's engine and data folder go out of scope.
        game.unload();
    }
}

}  // namespace
}  // namespace moravel
