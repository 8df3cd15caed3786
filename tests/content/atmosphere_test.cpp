// Every level of the campaign has an atmosphere, and the menu at its end plays it: each attempt
// of the campaign list is played by the whole program (moravel-sim --program, on the loopback
// engine) from start-up through its walkthrough into the level-end menu, which is left open for a
// while before the window is closed. The trace must show the atmosphere revived after the level
// finished, and the binaural mix of those seconds must not be silence.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "audio/analysis.h"
#include "audio/loader.h"
#include "support/loopback.h"
#include "support/sim_trace.h"
#include "support/temp_dir.h"
#include "support/walkthroughs.h"

namespace moravel {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

const fs::path DATA = fs::path(MORAVEL_SOURCE_DIR) / "gamedata";
const fs::path HRTF = fs::path(MORAVEL_BUILD_DIR) / "hrtf";
constexpr int FPS = test::WALKTHROUGH_FPS;
// How long the menu stays open before the window is closed, from the walkthrough's last event:
// long enough for every closing narration to end and the menu to be heard on its own.
constexpr double MENU_WAIT = 60.0;
// The stretch of the menu that is listened to, from the level's end.
constexpr double LISTEN_FROM = 0.5;
constexpr double LISTEN_TO = 4.0;

struct ProgramRun {
    test::SimTrace trace;
    fs::path wav;
};

struct AtmosphereTest : ::testing::Test {
    static void SetUpTestSuite() { test::isolate_audio_process(); }
    test::TempDir dir;
    int runs = 0;

    ProgramRun run(const std::string& level, const std::string& script) {
        const std::string n = std::to_string(runs++);
        const fs::path script_file = dir.path() / ("script" + n + ".txt");
        std::ofstream(script_file) << script;
        ProgramRun result;
        result.wav = dir.path() / ("mix" + n + ".wav");
        result.trace =
            test::run_sim({"--program", "--data", DATA.string(), "--hrtf-dir", HRTF.string(),
                           "--script", script_file.string(), "--wav", result.wav.string(), level});
        return result;
    }
};

const Json* first_record(const test::SimTrace& trace, const std::string& event) {
    for (const Json& record : trace.records)
        if (record.value("level", "") == event) return &record;
    return nullptr;
}

TEST_F(AtmosphereTest, EveryLevelEndMenuPlaysTheLevelsAtmosphere) {
    if (!fs::is_directory(DATA / "mv1")) GTEST_SKIP() << "the campaign's sounds are not built";
    const std::vector<test::Attempt> attempts = test::read_campaign();
    ASSERT_GE(attempts.size(), 9u);
    for (const test::Attempt& attempt : attempts) {
        SCOPED_TRACE(attempt.walkthrough);
        // Where the level starts in run time, after the program's start-up.
        ProgramRun probe = run(attempt.level, "8 quit\n");
        const Json* loaded = first_record(probe.trace, "loaded");
        ASSERT_NE(loaded, nullptr) << probe.trace.err;
        const double start = (*loaded)["at"].get<double>();

        // The walkthrough moved from level time to run time, on the frame grid.
        const std::vector<test::Event> events = test::read_walkthrough(attempt.walkthrough);
        ASSERT_FALSE(events.empty());
        const long long offset = std::llround(start * FPS);
        std::ostringstream script;
        test::write_events(script, events, offset);
        const double quit_at = static_cast<double>(events.back().frame + offset) / FPS + MENU_WAIT;
        script.precision(17);
        script << quit_at << " quit\n";
        ProgramRun r = run(attempt.level, script.str());
        ASSERT_EQ(r.trace.code, 0) << r.trace.err;

        // The atmospheres revived after the level finished: flat and looping.
        double finished_at = -1.0;
        std::vector<std::string> revived;
        for (const Json& record : r.trace.records) {
            if (record.value("level", "") == "finished" && finished_at < 0)
                finished_at = record["run"].get<double>();
            if (finished_at >= 0 && record.value("sound", "") == "play" &&
                record.value("loop", false) && !record.value("spatial", true))
                revived.push_back(record["name"].get<std::string>());
        }
        ASSERT_GE(finished_at, 0.0) << "the walkthrough did not end the level";
        ASSERT_LT(finished_at + LISTEN_TO, quit_at);
        EXPECT_FALSE(revived.empty()) << "no atmosphere was played under the menu";

        // What the player hears in the menu's first seconds: the atmosphere, not silence. The
        // mix ends when the window is closed.
        Pcm mix = decode(r.wav);
        ASSERT_EQ(mix.channels(), 2u);
        const auto end = static_cast<double>(mix.frames());
        const auto from = static_cast<std::size_t>(
            std::max(0.0, end - (quit_at - finished_at - LISTEN_FROM) * mix.sample_rate));
        const auto to = static_cast<std::size_t>(
            std::max(0.0, end - (quit_at - finished_at - LISTEN_TO) * mix.sample_rate));
        ASSERT_LT(from, to);
        std::vector<float> menu = mono_samples(mix);
        menu = std::vector<float>(menu.begin() + static_cast<long>(from),
                                  menu.begin() + static_cast<long>(to));
        EXPECT_GT(gated_level_dbfs(menu, mix.sample_rate), -50.0)
            << "the menu after " << attempt.level << " is silent";
    }
}

}  // namespace
}  // namespace moravel
