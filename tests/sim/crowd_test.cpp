// Levels of hundreds to thousands of looping sounds with distinct names, generated at test time,
// load and play in the simulator: every sound starts, the least audible play on virtually, and
// the changes between real and virtual are traced the same way on every run.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "audio/voices.h"
#include "sim/sim.h"
#include "support/crowd_level.h"
#include "support/loopback.h"
#include "support/sim_trace.h"
#include "support/temp_dir.h"

namespace moravel {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

const fs::path SAMPLE = fs::path(MORAVEL_FIXTURES) / "sim" / "gamedata" / "sfx" / "crowd0.wav";
const fs::path HRTF = fs::path(MORAVEL_BUILD_DIR) / "hrtf";

// A step every half second, alternating feet, for as long as the run lasts.
std::string walking_script(double seconds) {
    std::ostringstream script;
    for (int step = 1; step * 0.5 < seconds; ++step) {
        script << step * 0.5 << (step % 2 ? " foot_left\n" : " foot_right\n");
    }
    return script.str();
}

struct CrowdTest : ::testing::Test {
    static void SetUpTestSuite() { test::isolate_audio_process(); }
    test::TempDir dir;

    test::SimTrace run(const std::string& stem, double seconds, const std::string& tag = "") {
        const fs::path script = dir.path() / ("walk" + tag + ".txt");
        std::ofstream(script) << walking_script(seconds);
        return test::run_sim({"--data", dir.path().string(), "--hrtf-dir", HRTF.string(),
                              "--script", script.string(), "--until", std::to_string(seconds),
                              "--config", (dir.path() / ("config" + tag)).string(), stem});
    }
};

std::size_t count(const test::SimTrace& trace, const std::string& key, const std::string& value) {
    std::size_t n = 0;
    for (const Json& r : trace.records)
        if (r.contains(key) && r[key] == value) ++n;
    return n;
}

class CrowdSizes : public CrowdTest, public ::testing::WithParamInterface<int> {};

TEST_P(CrowdSizes, EverySoundStartsAndAllButTheVoicesPlayVirtually) {
    const int sounds = GetParam();
    const std::string stem = "crowd" + std::to_string(sounds);
    test::write_crowd_level(dir.path(), stem, sounds, SAMPLE);
    const test::SimTrace trace = run(stem, 1.5);
    ASSERT_EQ(trace.code, 0) << trace.err;
    EXPECT_EQ(trace.err, "");
    EXPECT_EQ(count(trace, "sound", "play"), static_cast<std::size_t>(sounds));
    const std::size_t went_virtual = count(trace, "voice", "virtual");
    const std::size_t came_back = count(trace, "voice", "real");
    // At the end as many are heard as there are voices; every other one plays on virtually.
    EXPECT_EQ(went_virtual - came_back, static_cast<std::size_t>(sounds - DEFAULT_VOICES));
    for (const Json& r : trace.records) {
        ASSERT_FALSE(r.contains("note")) << r.dump();
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, CrowdSizes, ::testing::Values(300, 2000, 10000));

TEST_F(CrowdTest, TheVoiceTraceIsTheSameFromRunToRun) {
    test::write_crowd_level(dir.path(), "crowd", 300, SAMPLE);
    const test::SimTrace first = run("crowd", 4, "a");
    const test::SimTrace second = run("crowd", 4, "b");
    ASSERT_EQ(first.code, 0) << first.err;
    EXPECT_EQ(first.out, second.out);
    // The player's walk brings sounds back: the trace has both kinds of change, named.
    std::set<std::string> kinds;
    for (const Json& r : first.records) {
        if (!r.contains("voice")) continue;
        kinds.insert(r["voice"].get<std::string>());
        EXPECT_TRUE(r["name"].get<std::string>().starts_with("crowd_")) << r.dump();
    }
    EXPECT_EQ(kinds, (std::set<std::string>{"real", "virtual"}));
}

}  // namespace
}  // namespace moravel
