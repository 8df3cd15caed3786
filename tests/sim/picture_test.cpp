// The picture of a run (moravel-sim --map): fixture levels played with scripts, the SVG read with
// a real XML parser, drawn to PNG by librsvg and decoded again by FFmpeg, and held against the
// trace of the same run: one step mark per step, one numbered mark per trigger that fired, and
// the walked path's colour in the pixels under the steps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "audio/bank.h"
#include "audio/engine.h"
#include "entities/monster.h"
#include "sim/sim.h"
#include "sim/sim_picture.h"
#include "support/file_text.h"
#include "support/loopback.h"
#include "support/sim_trace.h"
#include "support/temp_dir.h"
#include "world/level.h"

namespace moravel {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

const fs::path DATA = fs::path(MORAVEL_FIXTURES) / "sim" / "gamedata";
const fs::path CENSUS = fs::path(MORAVEL_FIXTURES) / "sim" / "svg_census.py";
const fs::path HRTF = fs::path(MORAVEL_BUILD_DIR) / "hrtf";

struct Case {
    std::string name;
    std::string level;
    std::string script;
    std::size_t trips;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class RunPictureTest : public ::testing::TestWithParam<Case> {
  protected:
    static void SetUpTestSuite() { test::isolate_audio_process(); }

    std::size_t count(const test::SimTrace& trace, const std::string& key,
                      const std::string& value = "") const {
        std::size_t found = 0;
        for (const Json& record : trace.records) {
            if (record.contains(key) && (value.empty() || record[key] == value)) ++found;
        }
        return found;
    }

    // Runs a tool; its standard output goes to `out` (the log when not given), its errors to
    // the log.
    bool run(const std::string& command, const fs::path& out = {}) const {
        const fs::path log = dir.path() / "tool.log";
        const fs::path to = out.empty() ? log : out;
        return std::system(
                   (command + " > '" + to.string() + "' 2>> '" + log.string() + "'").c_str()) == 0;
    }

    test::TempDir dir;
};

TEST_P(RunPictureTest, ShowsEveryStepAndTriggerOfTheRun) {
    const Case& c = GetParam();
    const fs::path script = dir.path() / "script.txt";
    const fs::path svg = dir.path() / "run.svg";
    test::write_text(script, c.script);
    const test::SimTrace trace =
        test::run_sim({"--data", DATA.string(), "--hrtf-dir", HRTF.string(), "--script",
                       script.string(), "--until", "5", "--map", svg.string(), c.level});
    ASSERT_EQ(trace.code, 0) << trace.err;
    ASSERT_TRUE(fs::exists(svg));

    // Parsed as XML: one step mark per step, one trigger mark per trigger record, one trip
    // cross per trip.
    const fs::path census_file = dir.path() / "census.json";
    ASSERT_TRUE(run("python3 '" + CENSUS.string() + "' '" + svg.string() + "'", census_file))
        << test::read_text(dir.path() / "tool.log");
    const Json census = Json::parse(test::read_text(census_file));
    const std::size_t steps = count(trace, "bus", "KTX_MESSAGE_PlayerMovedToPosition");
    ASSERT_GT(steps, 0u);
    EXPECT_EQ(census["steps"].size(), steps);
    const std::size_t triggers = count(trace, "trigger");
    ASSERT_GT(triggers, 0u);
    EXPECT_EQ(census["classes"].value("trigger", 0u), triggers);
    EXPECT_EQ(census["classes"].value("trigger-entry", 0u), triggers);
    EXPECT_EQ(census["classes"].value("trip", 0u), c.trips);
    EXPECT_EQ(count(trace, "bus", "KTX_MESSAGE_PlayerDidTrip"), c.trips);
    for (const char* part : {"room", "agent", "player-path", "start", "end", "scale-bar"}) {
        EXPECT_GE(census["classes"].value(part, 0u), 1u) << part;
    }

    if (std::system("command -v rsvg-convert > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "rsvg-convert is not installed (Debian package librsvg2-bin): the "
                        "picture is not drawn";
    }
    // Drawn by librsvg, decoded by FFmpeg into plain RGB.
    const fs::path png = dir.path() / "run.png";
    const fs::path rgb = dir.path() / "run.rgb";
    ASSERT_TRUE(run("rsvg-convert -o '" + png.string() + "' '" + svg.string() + "'"))
        << test::read_text(dir.path() / "tool.log");
    ASSERT_TRUE(run("ffmpeg -v error -y -i '" + png.string() + "' -f rawvideo -pix_fmt rgb24 '" +
                    rgb.string() + "'"))
        << test::read_text(dir.path() / "tool.log");
    const std::string pixels = test::read_text(rgb);
    const auto width = static_cast<std::size_t>(std::ceil(census["width"].get<double>()));
    const auto height = static_cast<std::size_t>(std::ceil(census["height"].get<double>()));
    ASSERT_EQ(pixels.size(), width * height * 3);

    // The walking blue (#0a84ff) under the steps; the last may lie under the end mark.
    std::size_t blue = 0;
    for (const Json& step : census["steps"]) {
        const auto x = static_cast<std::size_t>(step[0].get<double>());
        const auto y = static_cast<std::size_t>(step[1].get<double>());
        ASSERT_LT(x, width);
        ASSERT_LT(y, height);
        const auto* p = reinterpret_cast<const unsigned char*>(pixels.data()) + (y * width + x) * 3;
        if (std::abs(p[0] - 0x0a) < 24 && std::abs(p[1] - 0x84) < 24 && std::abs(p[2] - 0xff) < 24)
            ++blue;
    }
    EXPECT_GE(blue, (census["steps"].size() + 1) / 2);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, RunPictureTest,
    ::testing::Values(
        // Turn round, walk calmly to the beacon: its collision fires two statements.
        Case{"walk", "walk",
             "0.5 turn_left\n1.25 turn_left up\n1.5 foot_left\n2.0 foot_right\n2.5 foot_left\n"
             "3.0 foot_right\n3.5 foot_left\n",
             0},
        // Steps far too fast: the player trips, once.
        Case{"trip", "walk",
             "0.5 foot_left\n0.6 foot_right\n0.7 foot_left\n0.8 foot_right\n0.9 foot_left\n", 1}),
    [](const auto& info) { return info.param.name; });

// An agent's track grows only when it has moved, a monster's state change is marked where it
// happened, and the world's y runs up the picture.
TEST(RunPictureTracks, FollowAgentsAndMarkMonsterStates) {
    test::TempDir dir;
    test::write_text(dir.path() / "hunt.json", R"({"layers": [{"type": "objectgroup", "objects": [
        {"type": "Room", "name": "hunt", "x": 0, "y": 0, "width": 200, "height": 200},
        {"type": "Monster", "name": "ghoul", "x": 100, "y": 100},
        {"type": "Player", "name": "player", "x": 100, "y": 180}]}]})");
    AudioEngine engine;
    SoundBank bank(engine, dir.path());
    MessageBus bus;
    Level level(bus, bank);
    level.load(dir.path() / "hunt.json");
    RunPicture picture;
    picture.begin_level();
    picture.level_loaded(level);
    GameAgent* ghoul = level.agent("ghoul");
    ASSERT_NE(ghoul, nullptr);
    ghoul->position = {10, 0};
    ghoul->state = Monster::CHASE_PLAYER;
    picture.frame(1.0, level);
    ghoul->position = {10.2, 0};  // too little to count
    picture.frame(1.1, level);
    ghoul->position = {20, 50};
    picture.frame(2.0, level);

    ASSERT_EQ(picture.agents.size(), 1u);
    EXPECT_EQ(picture.agents[0].type, "Monster");
    EXPECT_EQ(picture.agents[0].track, (std::vector<Pair>{{0, 0}, {10, 0}, {20, 50}}));
    ASSERT_EQ(picture.agents[0].states.size(), 1u);
    EXPECT_EQ(picture.agents[0].states[0].text, "chase player");
    EXPECT_EQ(picture.agents[0].states[0].at, (Pair{10, 0}));

    const std::string svg = picture.svg();
    std::smatch track;
    ASSERT_TRUE(std::regex_search(svg, track, std::regex(R"re(class="track" points="([^"]*)")re")));
    std::istringstream points(track[1].str());
    std::vector<std::pair<double, double>> drawn;
    double x = 0, y = 0;
    char comma = 0;
    while (points >> x >> comma >> y) drawn.emplace_back(x, y);
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_LT(drawn[0].first, drawn[1].first);    // x to the right
    EXPECT_LT(drawn[2].second, drawn[1].second);  // y up: higher in the world, nearer the top
    EXPECT_NE(svg.find("class=\"state-change\""), std::string::npos);
    EXPECT_NE(svg.find("chase player"), std::string::npos);
}

TEST(RunPictureOptions, TheProgramModeHasNoPicture) {
    test::SimTrace trace = test::run_sim({"--program", "--map", "x.svg"});
    EXPECT_EQ(trace.code, SIM_EXIT_USAGE);
    EXPECT_NE(trace.err.find("--map is for a level run"), std::string::npos) << trace.err;
}

}  // namespace
}  // namespace moravel
